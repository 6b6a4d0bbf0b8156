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

// The "layering" choice: which of two neighbouring generations lies on top. The option index
// the host stores is the enumerator's value.
enum LayeringEnum {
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
