#ifndef OFXS_FILTER_STEPS_H
#define OFXS_FILTER_STEPS_H
// The pieces of the 2 x 2 sampler in ofxsFilter.h: the cubic step, the floor of a position,
// and the steps over the four neighbours. Every step is the scalar formula; where
// channels run side by side in vector lanes, each lane does the same operations in the same
// order, so the bits do not depend on the layout.

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OFX {

// The value held between the smaller and the larger of the two bounds.
inline double ofxsFilterClampVal(double v, double bound1, double bound2) {
  const double lo = std::min(bound1, bound2);
  const double hi = std::max(bound1, bound2);
  return std::max(lo, std::min(v, hi));
}

// Cubic Hermite step with zero slope at both ends: Ip at d = 0, In at d = 1. For d in [0, 1]
// it stays between Ip and In; clamp holds it there for any d.
inline double ofxsFilterCubic(double Ip, double In, double d, bool clamp) {
  const double v = Ip + d * d * ((3 * In - 3 * Ip) + d * (2 * Ip - 2 * In));
  return clamp ? ofxsFilterClampVal(v, Ip, In) : v;
}

namespace FilterPrivate {

// floor(v) for v in [INT_MIN, INT_MAX): truncation, one less for a negative non-integer.
inline int floorToInt(double v) {
  const int t = static_cast<int>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}

// Samples of a neighbour outside the source: as many zeros as any pixel has samples.
template <class PIX>
struct ZeroPixel {
  static constexpr PIX samples[4] = {};
};

// The four neighbours' samples, pixel p00 = (x0, y0), p10 = (x0 + 1, y0), p01 = (x0, y0 + 1),
// p11 = (x0 + 1, y0 + 1): the two rows stepped in dx, then the column in dy.
template <class PIX, int nComponents, bool clamp>
inline void cubic2x2Scalar(const PIX* p00, const PIX* p10, const PIX* p01, const PIX* p11,
                           double dx, double dy, float* out) {
  for (int c = 0; c < nComponents; ++c) {
    const double r0 = ofxsFilterCubic(p00[c], p10[c], dx, clamp);
    const double r1 = ofxsFilterCubic(p01[c], p11[c], dx, clamp);
    out[c] = static_cast<float>(ofxsFilterCubic(r0, r1, dy, clamp));
  }
}

#if defined(__SSE2__)

// Channels 0-1 and 2-3 of a four-sample pixel, each pair as two doubles (exact conversions).
struct ChannelPairs {
  __m128d c01;
  __m128d c23;
};

inline ChannelPairs loadPairs(const unsigned char* p) {
  int bytes;
  __builtin_memcpy(&bytes, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
  const __m128i ints = _mm_unpacklo_epi16(words, zero);
  return {_mm_cvtepi32_pd(ints), _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0x0E))};
}

inline ChannelPairs loadPairs(const unsigned short* p) {
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i ints = _mm_unpacklo_epi16(words, _mm_setzero_si128());
  return {_mm_cvtepi32_pd(ints), _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0x0E))};
}

inline ChannelPairs loadPairs(const float* p) {
  const __m128 floats = _mm_loadu_ps(p);
  return {_mm_cvtps_pd(floats), _mm_cvtps_pd(_mm_movehl_ps(floats, floats))};
}

// ofxsFilterCubic without the clamp on two channels: Ip + d*d*((3*In - 3*Ip) + d*(2*Ip - 2*In)),
// with dd = d*d.
inline __m128d cubicPair(__m128d ip, __m128d in, __m128d d, __m128d dd) {
  const __m128d three = _mm_set1_pd(3.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d rise = _mm_sub_pd(_mm_mul_pd(three, in), _mm_mul_pd(three, ip));
  const __m128d bend = _mm_sub_pd(_mm_mul_pd(two, ip), _mm_mul_pd(two, in));
  return _mm_add_pd(ip, _mm_mul_pd(dd, _mm_add_pd(rise, _mm_mul_pd(d, bend))));
}

// The same step for whole-number samples below 2^51 (8-bit and 16-bit pixels): with
// delta = In - Ip, 3*In - 3*Ip is 3*delta and 2*Ip - 2*In is -2*delta, every one of them exact, so
// the step is formed from the same values with fewer operations. (For delta = 0 the second is
// -0 instead of +0, and (+0) + d*(-0) is +0 all the same.)
inline __m128d cubicPairWhole(__m128d ip, __m128d in, __m128d d, __m128d dd) {
  const __m128d delta = _mm_sub_pd(in, ip);
  const __m128d rise = _mm_mul_pd(_mm_set1_pd(3.0), delta);
  const __m128d bend = _mm_mul_pd(_mm_set1_pd(-2.0), delta);
  return _mm_add_pd(ip, _mm_mul_pd(dd, _mm_add_pd(rise, _mm_mul_pd(d, bend))));
}

template <class PIX>
inline void cubic2x2Pairs(const PIX* p00, const PIX* p10, const PIX* p01, const PIX* p11, double dx,
                          double dy, float* out) {
  const ChannelPairs s00 = loadPairs(p00);
  const ChannelPairs s10 = loadPairs(p10);
  const ChannelPairs s01 = loadPairs(p01);
  const ChannelPairs s11 = loadPairs(p11);
  const __m128d vdx = _mm_set1_pd(dx);
  const __m128d vdy = _mm_set1_pd(dy);
  const __m128d ddx = _mm_set1_pd(dx * dx);
  const __m128d ddy = _mm_set1_pd(dy * dy);
  // The rows step between samples as stored; the column between the rows' results.
  __m128d r0lo, r0hi, r1lo, r1hi;
  if constexpr (std::is_floating_point<PIX>::value) {
    r0lo = cubicPair(s00.c01, s10.c01, vdx, ddx);
    r0hi = cubicPair(s00.c23, s10.c23, vdx, ddx);
    r1lo = cubicPair(s01.c01, s11.c01, vdx, ddx);
    r1hi = cubicPair(s01.c23, s11.c23, vdx, ddx);
  } else {
    r0lo = cubicPairWhole(s00.c01, s10.c01, vdx, ddx);
    r0hi = cubicPairWhole(s00.c23, s10.c23, vdx, ddx);
    r1lo = cubicPairWhole(s01.c01, s11.c01, vdx, ddx);
    r1hi = cubicPairWhole(s01.c23, s11.c23, vdx, ddx);
  }
  const __m128 lo = _mm_cvtpd_ps(cubicPair(r0lo, r1lo, vdy, ddy));
  const __m128 hi = _mm_cvtpd_ps(cubicPair(r0hi, r1hi, vdy, ddy));
  _mm_storeu_ps(out, _mm_movelh_ps(lo, hi));
}

#endif

template <class PIX, int nComponents, bool clamp>
inline void cubic2x2(const PIX* p00, const PIX* p10, const PIX* p01, const PIX* p11, double dx,
                     double dy, float* out) {
#if defined(__SSE2__)
  if constexpr (nComponents == 4 && !clamp) {
    cubic2x2Pairs(p00, p10, p01, p11, dx, dy, out);
    return;
  }
#endif
  cubic2x2Scalar<PIX, nComponents, clamp>(p00, p10, p01, p11, dx, dy, out);
}

}  // namespace FilterPrivate
}  // namespace OFX

#endif
