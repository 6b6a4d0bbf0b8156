#ifndef RECURVA_RECURVA_H
#define RECURVA_RECURVA_H
// The pure arithmetic of the Recurva effect: complex helpers, the spiral mapping split where the
// level enters, which levels can reach the source, the "over" operator and the write-out of a
// working colour into a pixel sample. Every result depends only on the arguments, and the order
// of operations is part of the contract: the output must be the same bits on every machine, so
// nothing here may be "simplified". Where steps run in vector lanes, each lane does the scalar
// operations in the scalar order.
//
// Complex numbers are OfxPointD read as x = real part, y = imaginary part.
// Working colours are four floats: colour in 0..2, alpha in 3, straight (not premultiplied).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ofxCore.h"
#include "ofxsMath.h"

// The "layering" choice: which of two neighbouring generations lies on top. The option index
// the host stores is the enumerator's value. Any int a host hands over is handed on as it is, so
// the type is fixed to int: without it, values other than 0 and 1 would be out of its range.
enum LayeringEnum : int {
  eLayeringOnFront = 0,
  eLayeringOnBack = 1,
};

inline OfxPointD cAdd(OfxPointD a, OfxPointD b) { return {a.x + b.x, a.y + b.y}; }

inline OfxPointD cSub(OfxPointD a, OfxPointD b) { return {a.x - b.x, a.y - b.y}; }

inline OfxPointD cMulS(OfxPointD a, double s) { return {a.x * s, a.y * s}; }

inline OfxPointD cDivS(OfxPointD a, double s) { return {a.x / s, a.y / s}; }

// a / b by the textbook formula over |b|^2 (no scaling against overflow).
inline OfxPointD cDiv(OfxPointD a, OfxPointD b) {
  const double d = b.x * b.x + b.y * b.y;
  return {(a.x * b.x + a.y * b.y) / d, (a.y * b.x - a.x * b.y) / d};
}

inline OfxPointD cExp(OfxPointD z) {
  const double m = std::exp(z.x);
  return {m * std::cos(z.y), m * std::sin(z.y)};
}

// The modulus is the square root of the sum of squares, not a hypotenuse function: the two
// round differently, and the result must be reproducible from this formula alone.
inline OfxPointD cLog(OfxPointD z) {
  return {std::log(std::sqrt(z.x * z.x + z.y * z.y)), std::atan2(z.y, z.x)};
}

// ---- The spiral mapping, split where the level enters ----
//
// Of the mapping's steps only the last few depend on the level, so a pixel runs the others
// once: the log-polar point, its wrap by the period and the sine and cosine of its angle. Every
// term is formed exactly as the step-by-step mapping forms it (a product hoisted out of the
// loop is still the same product), so the split changes no bit.

// What the mapping of every pixel shares: the parameter values and what depends only on them.
struct SpiralConstants {
  double tau;             // 2 pi
  double r2;              // second radius, r1 * ratio
  double period;          // ln(r1 / r2): the log-scale distance between two levels
  double cosAlpha;        // cosine of the spiral angle atan2(spin * period, tau)
  OfxPointD turn;         // e^(i alpha)
  double zoomShift;       // period * zoom
  double rotationShift;   // tau * fmod(rotation, 1)
  double evolutionShift;  // period * fmod(evolution, 1)
  OfxPointD center;       // vanishing point in the source, canonical
  OfxPointD position;     // vanishing point in the output, canonical
};

inline SpiralConstants spiralConstants(int spin, double radius, double ratio, OfxPointD center,
                                       OfxPointD position, double zoom, double rotation,
                                       double evolution) {
  SpiralConstants k;
  k.tau = 2 * OFX::ofxsPi();
  const double r1 = radius;
  k.r2 = r1 * ratio;
  k.period = std::log(r1 / k.r2);
  const double alpha = std::atan2(static_cast<double>(spin) * k.period, k.tau);
  k.cosAlpha = std::cos(alpha);
  k.turn = cExp({0.0, alpha});
  k.zoomShift = k.period * zoom;
  k.rotationShift = k.tau * std::fmod(rotation, 1.0);
  k.evolutionShift = k.period * std::fmod(evolution, 1.0);
  k.center = center;
  k.position = position;
  return k;
}

// A pixel's point in the log-polar plane before its level is added: the real part wrapped by
// the period, the angle as its cosine and sine.
struct SpiralPoint {
  double wrapped;
  double cosAngle;
  double sinAngle;
};

// The level-independent steps for the canonical point q.
inline SpiralPoint spiralPoint(OfxPointD q, const SpiralConstants& k) {
  OfxPointD w = cLog(cSub(q, k.position));
  w.x = w.x - k.zoomShift;
  w = cDivS(w, k.cosAlpha);
  w = cDiv(w, k.turn);
  w.y = w.y - k.rotationShift;
  w.x = w.x - k.evolutionShift;
  return {std::fmod(w.x, k.period), std::cos(w.y), std::sin(w.y)};
}

// The canonical source position that level n samples for the point p: cExp of
// (period * n + wrapped, angle), scaled by r2 and moved to the source's vanishing point.
inline OfxPointD spiralLevelPosition(const SpiralPoint& p, int n, const SpiralConstants& k) {
  const double m = std::exp(k.period * static_cast<double>(n) + p.wrapped);
  const OfxPointD s = {m * p.cosAngle, m * p.sinAngle};
  return cAdd(cMulS(s, k.r2), k.center);
}

// ---- Which levels can reach the source ----
//
// Level n of a pixel samples at center + r2 * e^(period * n + wrapped) * (cos angle, sin angle):
// on one ray from the source's vanishing point, at a distance that grows with n when the period
// is positive and shrinks when it is negative. Only the levels whose distance falls where the
// ray crosses the source can sample anything but zeros. The crossing is widened by margins far
// above every rounding of the mapping (two pixels, a millionth of the distance, a thousandth of
// a level), so a level left out is certain to sample zeros. It is found in logarithms, with a
// coarse logarithm whose error bound is part of the margin: cheaper than the exponentials of the
// levels it saves.

// The sampler's test of a position, in source pixels less one half: a sample can differ from
// zero only where lowX <= vx < highX and lowY <= vy < highY.
struct SampleBox {
  double lowX, highX, lowY, highY;
};

// Levels first ... last, in the order of their numbers n (not of their stacking).
struct LevelSpan {
  std::int64_t first;
  std::int64_t last;
  bool empty() const { return first > last; }
};

namespace spiral_private {

// The natural logarithm of v > 0, or minus infinity for v <= 0 (a bound that does not bound).
inline double logOrLowest(double v) { return v > 0 ? std::log(v) : -HUGE_VAL; }

// ln x for a normal x > 0, to within [-kCoarseLogError, 0]: the exponent plus the mantissa less
// one, in base 2. log2(1 + f) - f lies in [0, 0.0861) for f in [0, 1).
constexpr double kCoarseLogError = 0.0861 * 0.69314718055994531;
inline double coarseLog(double x) {
  std::uint64_t bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  const double exponent = static_cast<double>(static_cast<int>(bits >> 52) - 1023);
  bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
  double mantissa;
  __builtin_memcpy(&mantissa, &bits, sizeof mantissa);
  return (exponent + (mantissa - 1.0)) * 0.69314718055994531;
}

// The smallest whole number at least v, and the largest at most v, for v within the int range
// widened by one.
inline std::int64_t ceilToInt(double v) {
  const std::int64_t t = static_cast<std::int64_t>(v);
  return static_cast<double>(t) < v ? t + 1 : t;
}
inline std::int64_t floorToInt(double v) {
  const std::int64_t t = static_cast<std::int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}

// One axis of the box, relative to the vanishing point's own pixel position: dir * m must lie
// in [low, high]. The logarithms of the bounds that a distance can meet, for either sign of dir.
struct ReachAxis {
  double low, high;
  double lnUpperIfRising, lnLowerIfRising;    // ln high, ln low (minus infinity if not > 0)
  double lnUpperIfFalling, lnLowerIfFalling;  // ln -low, ln -high
};

inline ReachAxis reachAxis(double low, double high) {
  return {low, high, logOrLowest(high), logOrLowest(low), logOrLowest(-low), logOrLowest(-high)};
}

// Narrows [*lnLo, *lnHi], bounds of ln m, to the distances m > 0 at which dir * m can lie in the
// axis; an empty axis makes *lnHi minus infinity.
inline void clipToAxis(double dir, const ReachAxis& a, double* lnLo, double* lnHi) {
  if (dir == 0) {
    if (!(a.low <= 0 && 0 <= a.high)) *lnHi = -HUGE_VAL;
    return;
  }
  const bool rising = dir > 0;
  const double lnDir = coarseLog(std::fabs(dir));  // ln |dir| is in [lnDir, lnDir + error]
  const double upper = rising ? a.lnUpperIfRising : a.lnUpperIfFalling;
  const double lower = rising ? a.lnLowerIfRising : a.lnLowerIfFalling;
  *lnHi = std::min(*lnHi, upper - lnDir + 1e-6);
  *lnLo = std::max(*lnLo, lower - lnDir - kCoarseLogError - 1e-6);
}

}  // namespace spiral_private

// What levelsReaching needs of the parameters, the destination's scale and the box, once per
// band. The pixel position less one half of level n is base + dir * m, with the distance
// m = e^(period * n + wrapped) and dir = r2 * (cos angle * sx / par, sin angle * sy).
struct ReachConstants {
  bool usable;  // false: every level is taken to reach the source
  spiral_private::ReachAxis x, y;
  double r2x, r2y;  // r2 * sx / par and r2 * sy
  double inversePeriod;
  // ln of the largest distance m at which a level can touch the box in any direction: the
  // farthest corner over the shortest step of dir per unit of m.
  double lnFarthest;
};

inline ReachConstants reachConstants(const SpiralConstants& k, OfxPointD renderScale, double par,
                                     const SampleBox& box) {
  ReachConstants r;
  const double baseX = k.center.x * renderScale.x / par - 1.0;
  const double baseY = k.center.y * renderScale.y - 1.0;
  const double marginX = 2.0 + 1e-9 * std::fabs(baseX);
  const double marginY = 2.0 + 1e-9 * std::fabs(baseY);
  const double lowX = box.lowX - marginX - baseX;
  const double highX = box.highX + marginX - baseX;
  const double lowY = box.lowY - marginY - baseY;
  const double highY = box.highY + marginY - baseY;
  r.x = spiral_private::reachAxis(lowX, highX);
  r.y = spiral_private::reachAxis(lowY, highY);
  r.r2x = k.r2 * renderScale.x / par;
  r.r2y = k.r2 * renderScale.y;
  r.inversePeriod = 1.0 / k.period;
  const double farthestX = std::max(std::fabs(lowX), std::fabs(highX));
  const double farthestY = std::max(std::fabs(lowY), std::fabs(highY));
  const double shortestStep = std::min(std::fabs(r.r2x), std::fabs(r.r2y));
  r.lnFarthest = std::log(std::sqrt(farthestX * farthestX + farthestY * farthestY)) -
                 std::log(shortestStep) + 1e-6;
  r.usable = std::isfinite(lowX) && std::isfinite(highX) && std::isfinite(lowY) &&
             std::isfinite(highY) && std::isfinite(r.r2x) && std::isfinite(r.r2y) &&
             std::isfinite(k.period) && std::fabs(k.period) >= 1e-6 && std::isfinite(r.lnFarthest);
  return r;
}

namespace spiral_private {

// The levels of [minDepth, maxDepth] whose n is not excluded by period * n + wrapped lying
// below lnLo or above lnHi, widened by a thousandth of a level. Not a number keeps the whole
// range.
inline LevelSpan levelsBetween(double lnLo, double lnHi, double wrapped, double inversePeriod,
                               int minDepth, int maxDepth) {
  const double nA = (lnLo - wrapped) * inversePeriod;
  const double nB = (lnHi - wrapped) * inversePeriod;
  const double lowest = std::min(nA, nB) - 1e-3;
  const double highest = std::max(nA, nB) + 1e-3;
  LevelSpan span = {minDepth, maxDepth};
  if (lowest > minDepth) span.first = ceilToInt(std::min(lowest, maxDepth + 1.0));
  if (highest < maxDepth) span.last = floorToInt(std::max(highest, minDepth - 1.0));
  return span;
}

}  // namespace spiral_private

// The levels of [minDepth, maxDepth] that are not too far from the source's vanishing point to
// touch the box in any direction: a test of the distance alone, which needs no angle.
inline LevelSpan levelsNearEnough(double wrapped, const ReachConstants& r, int minDepth,
                                  int maxDepth) {
  LevelSpan span = {minDepth, maxDepth};
  if (!r.usable) return span;
  // The farthest level as a real number: the levels beyond it (above it for a positive period,
  // below it for a negative one) are too far. Not a number keeps the whole range.
  const double farthest = (r.lnFarthest - wrapped) * r.inversePeriod;
  if (r.inversePeriod > 0) {
    const double highest = farthest + 1e-3;
    if (highest < maxDepth) {
      span.last = spiral_private::floorToInt(std::max(highest, minDepth - 1.0));
    }
  } else {
    const double lowest = farthest - 1e-3;
    if (lowest > minDepth) {
      span.first = spiral_private::ceilToInt(std::min(lowest, maxDepth + 1.0));
    }
  }
  return span;
}

// The levels of [minDepth, maxDepth] whose position for the point p can lie in the box. The
// whole range when that cannot be told (a value not finite or too small for the coarse
// logarithm, or a period too short to tell levels apart).
inline LevelSpan levelsReaching(const SpiralPoint& p, const ReachConstants& r, int minDepth,
                                int maxDepth) {
  const LevelSpan all = {minDepth, maxDepth};
  const double dirX = p.cosAngle * r.r2x;
  const double dirY = p.sinAngle * r.r2y;
  const auto usableDir = [](double d) { return d == 0 || (std::fabs(d) >= 1e-300 && d - d == 0); };
  if (!r.usable || !usableDir(dirX) || !usableDir(dirY) || !std::isfinite(p.wrapped)) {
    return all;
  }
  double lnLo = -HUGE_VAL;
  double lnHi = HUGE_VAL;
  spiral_private::clipToAxis(dirX, r.x, &lnLo, &lnHi);
  spiral_private::clipToAxis(dirY, r.y, &lnLo, &lnHi);
  if (!(lnLo <= lnHi)) return {1, 0};
  return spiral_private::levelsBetween(lnLo, lnHi, p.wrapped, r.inversePeriod, minDepth, maxDepth);
}

// C = B over A: B the front layer, A the back layer, C a third array. The products B[i]*B[3]
// and A[i]*A[3] are single precision, the rest double; C[3] is stored first and the colour
// division uses that stored float. An opaque result skips the division: dividing by exactly 1
// changes no bit.
inline void over(const float A[4], const float B[4], float C[4]) {
  C[3] = static_cast<float>(B[3] + A[3] * (1.0 - B[3]));
  if (C[3] == 0) {
    C[0] = C[1] = C[2] = 0;
    return;
  }
  const double keep = 1.0 - B[3];
  if (C[3] == 1.0f) {
    for (int i = 0; i < 3; ++i) {
      const float front = B[i] * B[3];
      const float back = A[i] * A[3];
      C[i] = static_cast<float>(front + back * keep);
    }
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const float front = B[i] * B[3];
    const float back = A[i] * A[3];
    C[i] = static_cast<float>((front + back * keep) / C[3]);
  }
}

// The same "over" for a one-component image, whose sample s stands for all four channels: the
// three colour channels then hold one value, and only it and alpha need computing.
inline void overMatte(float* colour, float* alpha, float s) {
  const float c3 = static_cast<float>(s + *alpha * (1.0 - s));
  if (c3 == 0) {
    *colour = 0;
  } else {
    const float front = s * s;
    const float back = *colour * *alpha;
    const double sum = front + back * (1.0 - s);
    *colour = static_cast<float>(c3 == 1.0f ? sum : sum / c3);
  }
  *alpha = c3;
}

// One working-colour element as a sample of type PIX. Integer samples: the single-precision
// product with maxValue, held in [0, maxValue] (not a number gives 0), truncated toward zero.
// Float samples: the element unchanged, not clamped.
template <class PIX, int maxValue>
inline PIX writeOutSample(float v) {
  if constexpr (std::is_floating_point<PIX>::value) {
    return static_cast<PIX>(v);
  } else {
    const float p = v * static_cast<float>(maxValue);
    if (!(p > 0.0f)) return PIX(0);
    if (p >= static_cast<float>(maxValue)) return static_cast<PIX>(maxValue);
    return static_cast<PIX>(p);
  }
}

#if defined(__SSE2__)
// writeOutSample on four elements at once, for integer samples: the same product, held to
// [0, maxValue] by max and min (max with 0 turns not a number into 0, as the scalar test does),
// truncated toward zero.
template <int maxValue>
inline __m128i writeOutLanes(const float accumulator[4]) {
  const __m128 top = _mm_set1_ps(static_cast<float>(maxValue));
  const __m128 p = _mm_mul_ps(_mm_loadu_ps(accumulator), top);
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(p, _mm_setzero_ps()), top));
}
#endif

// Stores the first nComponents elements of the accumulator into the pixel at dst.
template <class PIX, int nComponents, int maxValue>
inline void writeOutPixel(const float accumulator[4], PIX* dst) {
#if defined(__SSE2__)
  if constexpr (nComponents == 4 && std::is_same<PIX, unsigned char>::value) {
    const __m128i ints = writeOutLanes<maxValue>(accumulator);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), _mm_setzero_si128());
    const int packed = _mm_cvtsi128_si32(bytes);
    __builtin_memcpy(dst, &packed, 4);
    return;
  } else if constexpr (nComponents == 4 && std::is_same<PIX, unsigned short>::value) {
    // Signed packing, shifted by half the range so that 0 ... 65535 fits, then shifted back.
    const __m128i ints = _mm_sub_epi32(writeOutLanes<maxValue>(accumulator), _mm_set1_epi32(32768));
    const __m128i words = _mm_xor_si128(_mm_packs_epi32(ints, ints), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), words);
    return;
  }
#endif
  for (int c = 0; c < nComponents; ++c) dst[c] = writeOutSample<PIX, maxValue>(accumulator[c]);
}

#endif
