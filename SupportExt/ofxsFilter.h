#ifndef OFXS_FILTER_H
#define OFXS_FILTER_H
// Filtered sampling of an image at a continuous position. Positions are in pixel units of the
// image with pixel centres at whole numbers plus one half: pixel (i, j) covers
// [i, i + 1) x [j, j + 1) and its centre is (i + 0.5, j + 0.5). Values come out in the
// image's own sample units (0..255, 0..65535, or floats as stored), never scaled.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

#include "ofxsImage.h"

namespace OFX {

enum FilterEnum {
  eFilterImpulse = 0,
  eFilterBox = 1,
  eFilterBilinear = 2,
  eFilterCubic = 3,
};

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

// Component c of the pixel at p; 0 for a pixel without an address.
template <class PIX>
inline PIX ofxsGetPixComp(const PIX* p, int c) {
  return p ? p[c] : PIX(0);
}

namespace FilterPrivate {

// floor(v - 0.5) as an int, or false when v is not finite or the floor (and the neighbour
// after it) would not fit an int: such positions lie outside every image.
inline bool neighbourIndex(double v, int* i) {
  if (!std::isfinite(v)) return false;
  const double f = std::floor(v - 0.5);
  if (!(f >= static_cast<double>(INT_MIN) && f < static_cast<double>(INT_MAX))) return false;
  *i = static_cast<int>(f);
  return true;
}

}  // namespace FilterPrivate

// An image's pixels as the sampler reads them, taken from the image once so that a band does
// not ask the image object for every neighbour. data is null when there is nothing to read (no
// image, no pixel data, or a pixel size of 0); addresses follow Image::getPixelAddress.
struct FilterSource {
  const unsigned char* data = nullptr;  // pixel (bounds.x1, bounds.y1)
  OfxRectI bounds = {0, 0, 0, 0};
  std::ptrdiff_t rowBytes = 0;
  std::ptrdiff_t pixelBytes = 0;
};

inline FilterSource ofxsFilterSource(const Image* img) {
  FilterSource s;
  if (!img || !img->getPixelData() || img->getPixelBytes() == 0) return s;
  s.data = static_cast<const unsigned char*>(img->getPixelData());
  s.bounds = img->getBounds();
  s.rowBytes = img->getRowBytes();
  s.pixelBytes = img->getPixelBytes();
  return s;
}

namespace FilterPrivate {

// Address of pixel (x, y), known to be inside the bounds; widened before any arithmetic, as
// Image::getPixelAddress does.
inline const unsigned char* pixelAt(const FilterSource& s, int x, int y) {
  return s.data + (static_cast<std::ptrdiff_t>(y) - s.bounds.y1) * s.rowBytes +
         (static_cast<std::ptrdiff_t>(x) - s.bounds.x1) * s.pixelBytes;
}

inline bool inside(const FilterSource& s, int x, int y) {
  return s.bounds.x1 <= x && x < s.bounds.x2 && s.bounds.y1 <= y && y < s.bounds.y2;
}

// Two channels side by side. Each lane runs exactly the scalar steps, operation for
// operation, so a result does not depend on whether it came from a lane or a scalar.
typedef double Double2 __attribute__((vector_size(16)));

// ofxsFilterCubic without the clamp, on two channels at once.
inline Double2 cubicLanes(Double2 Ip, Double2 In, double d) {
  return Ip + d * d * ((3 * In - 3 * Ip) + d * (2 * Ip - 2 * In));
}

// The 2 x 2 step of channels c and c + 1: the two rows in dx, then the column in dy.
inline void cubic2x2Lanes(Double2 s00, Double2 s10, Double2 s01, Double2 s11, double dx, double dy,
                          float* out) {
  const Double2 r0 = cubicLanes(s00, s10, dx);
  const Double2 r1 = cubicLanes(s01, s11, dx);
  const Double2 v = cubicLanes(r0, r1, dy);
  out[0] = static_cast<float>(v[0]);
  out[1] = static_cast<float>(v[1]);
}

// The two row steps in dx, then the column step in dy, channel by channel.
template <int nComponents, bool clamp>
inline void cubic2x2(const double (&s00)[nComponents], const double (&s10)[nComponents],
                     const double (&s01)[nComponents], const double (&s11)[nComponents], double dx,
                     double dy, float* out) {
  if constexpr (nComponents % 2 == 0 && !clamp) {
    for (int c = 0; c < nComponents; c += 2) {
      cubic2x2Lanes(Double2{s00[c], s00[c + 1]}, Double2{s10[c], s10[c + 1]},
                    Double2{s01[c], s01[c + 1]}, Double2{s11[c], s11[c + 1]}, dx, dy, out + c);
    }
  } else {
    for (int c = 0; c < nComponents; ++c) {
      const double r0 = ofxsFilterCubic(s00[c], s10[c], dx, clamp);
      const double r1 = ofxsFilterCubic(s01[c], s11[c], dx, clamp);
      out[c] = static_cast<float>(ofxsFilterCubic(r0, r1, dy, clamp));
    }
  }
}

}  // namespace FilterPrivate

// Samples src at (x, y) from the 2 x 2 pixels whose centres surround it and writes nComponents
// floats to out; pixels outside the bounds read as zero. Returns false, with out all zero, when
// src has no data or none of the four neighbours is inside.
template <class PIX, int nComponents, bool clamp>
inline bool ofxsFilterCubic2D(const FilterSource& src, double x, double y, float* out) {
  int x0 = 0, y0 = 0;
  if (!src.data || !FilterPrivate::neighbourIndex(x, &x0) ||
      !FilterPrivate::neighbourIndex(y, &y0)) {
    std::fill(out, out + nComponents, 0.0f);
    return false;
  }
  // neighbourIndex keeps x0 and y0 below INT_MAX: the next index still fits.
  const int x1 = x0 + 1;
  const int y1 = y0 + 1;
  const double dx = std::max(std::min((x - 0.5) - x0, 1.0), 0.0);
  const double dy = std::max(std::min((y - 0.5) - y0, 1.0), 0.0);

  double s00[nComponents], s10[nComponents], s01[nComponents], s11[nComponents];
  const OfxRectI& b = src.bounds;
  if (b.x1 <= x0 && x1 < b.x2 && b.y1 <= y0 && y1 < b.y2) {
    // All four inside, the common case: no neighbour needs a check of its own.
    const PIX* p00 = reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x0, y0));
    const PIX* p10 =
        reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x0, y0) + src.pixelBytes);
    const PIX* p01 =
        reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x0, y0) + src.rowBytes);
    const PIX* p11 = reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x0, y0) +
                                                  src.rowBytes + src.pixelBytes);
    for (int c = 0; c < nComponents; ++c) {
      s00[c] = p00[c];
      s10[c] = p10[c];
      s01[c] = p01[c];
      s11[c] = p11[c];
    }
  } else {
    const PIX* p00 = FilterPrivate::inside(src, x0, y0)
                         ? reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x0, y0))
                         : nullptr;
    const PIX* p10 = FilterPrivate::inside(src, x1, y0)
                         ? reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x1, y0))
                         : nullptr;
    const PIX* p01 = FilterPrivate::inside(src, x0, y1)
                         ? reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x0, y1))
                         : nullptr;
    const PIX* p11 = FilterPrivate::inside(src, x1, y1)
                         ? reinterpret_cast<const PIX*>(FilterPrivate::pixelAt(src, x1, y1))
                         : nullptr;
    if (!p00 && !p10 && !p01 && !p11) {
      std::fill(out, out + nComponents, 0.0f);
      return false;
    }
    for (int c = 0; c < nComponents; ++c) {
      s00[c] = ofxsGetPixComp(p00, c);
      s10[c] = ofxsGetPixComp(p10, c);
      s01[c] = ofxsGetPixComp(p01, c);
      s11[c] = ofxsGetPixComp(p11, c);
    }
  }
  FilterPrivate::cubic2x2<nComponents, clamp>(s00, s10, s01, s11, dx, dy, out);
  return true;
}

// Samples srcImg at (x, y) from the 2 x 2 pixels whose centres surround it and writes
// nComponents floats to out. Pixels outside the bounds read as zero when blackOutside is set
// (it must be: edge extension is not offered). Returns false, with out all zero, when srcImg
// is null or none of the four neighbours is inside.
template <class PIX, int nComponents, FilterEnum filter, bool clamp>
inline bool ofxsFilterInterpolate2D(double x, double y, const Image* srcImg, bool blackOutside,
                                    float* out) {
  static_assert(filter == eFilterCubic, "only the cubic filter is provided");
  (void)blackOutside;
  return ofxsFilterCubic2D<PIX, nComponents, clamp>(ofxsFilterSource(srcImg), x, y, out);
}

}  // namespace OFX

#endif
