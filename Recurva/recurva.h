#ifndef RECURVA_RECURVA_H
#define RECURVA_RECURVA_H
// The pure arithmetic of the Recurva effect: complex helpers, the "over" operator and the
// write-out of a working colour into a pixel sample. Every result depends only on the
// arguments, and the order of operations is part of the contract: the output must be the same
// bits on every machine, so nothing here may be "simplified".
//
// Complex numbers are OfxPointD read as x = real part, y = imaginary part.
// Working colours are four floats: colour in 0..2, alpha in 3, straight (not premultiplied).

#include <cmath>
#include <type_traits>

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

// C = B over A: B the front layer, A the back layer, C a third array. The products B[i]*B[3]
// and A[i]*A[3] are single precision, the rest double; C[3] is stored first and the colour
// division uses that stored float.
inline void over(const float A[4], const float B[4], float C[4]) {
  C[3] = static_cast<float>(B[3] + A[3] * (1.0 - B[3]));
  if (C[3] == 0) {
    C[0] = C[1] = C[2] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const float front = B[i] * B[3];
    const float back = A[i] * A[3];
    C[i] = static_cast<float>((front + back * (1.0 - B[3])) / C[3]);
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
    *colour = static_cast<float>((front + back * (1.0 - s)) / c3);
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

// Stores the first nComponents elements of the accumulator into the pixel at dst.
template <class PIX, int nComponents, int maxValue>
inline void writeOutPixel(const float accumulator[4], PIX* dst) {
  for (int c = 0; c < nComponents; ++c) dst[c] = writeOutSample<PIX, maxValue>(accumulator[c]);
}

#endif
