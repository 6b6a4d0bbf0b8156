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

#include "ofxsFilterSteps.h"
#include "ofxsImage.h"

namespace OFX {

enum FilterEnum {
  eFilterImpulse = 0,
  eFilterBox = 1,
  eFilterBilinear = 2,
  eFilterCubic = 3,
};

// Component c of the pixel at p; 0 for a pixel without an address.
template <class PIX>
inline PIX ofxsGetPixComp(const PIX* p, int c) {
  return p ? p[c] : PIX(0);
}

// An image's pixels as the sampler reads them, taken from the image once so that a band does
// not ask the image object for every neighbour. data is null when there is nothing to read (no
// image, no pixel data, or a pixel size of 0); addresses follow Image::getPixelAddress.
struct FilterSource {
  const unsigned char* data = nullptr;  // pixel (bounds.x1, bounds.y1)
  OfxRectI bounds = {0, 0, 0, 0};
  std::ptrdiff_t rowBytes = 0;
  std::ptrdiff_t pixelBytes = 0;
  // A position whose x - 0.5 is not in [lowX, highX), or y - 0.5 not in [lowY, highY), has no
  // neighbour inside (or a floor that does not fit an int). Not a number fails both tests.
  double lowX = 0, highX = 0, lowY = 0, highY = 0;
};

inline FilterSource ofxsFilterSource(const Image* img) {
  FilterSource s;
  if (!img || !img->getPixelData() || img->getPixelBytes() == 0) return s;
  s.data = static_cast<const unsigned char*>(img->getPixelData());
  s.bounds = img->getBounds();
  s.rowBytes = img->getRowBytes();
  s.pixelBytes = img->getPixelBytes();
  // floor(v) + 1 < x1 exactly when v < x1 - 1, and floor(v) >= x2 exactly when v >= x2, so the
  // tests need no floor. The limits also keep floor(v) and floor(v) + 1 inside the int range.
  s.lowX = std::max(static_cast<double>(s.bounds.x1) - 1.0, static_cast<double>(INT_MIN));
  s.highX = std::min(static_cast<double>(s.bounds.x2), static_cast<double>(INT_MAX));
  s.lowY = std::max(static_cast<double>(s.bounds.y1) - 1.0, static_cast<double>(INT_MIN));
  s.highY = std::min(static_cast<double>(s.bounds.y2), static_cast<double>(INT_MAX));
  return s;
}

namespace FilterPrivate {

// Address of pixel (x, y), known to be inside the bounds; widened before any arithmetic, as
// Image::getPixelAddress does.
inline const unsigned char* pixelAt(const FilterSource& s, int x, int y) {
  return s.data + (static_cast<std::ptrdiff_t>(y) - s.bounds.y1) * s.rowBytes +
         (static_cast<std::ptrdiff_t>(x) - s.bounds.x1) * s.pixelBytes;
}

template <class PIX>
inline const PIX* pixelAt(const FilterSource& s, int x, int y) {
  return reinterpret_cast<const PIX*>(pixelAt(s, x, y));
}

inline bool inside(const FilterSource& s, int x, int y) {
  return s.bounds.x1 <= x && x < s.bounds.x2 && s.bounds.y1 <= y && y < s.bounds.y2;
}

}  // namespace FilterPrivate

// Samples src at (x, y) from the 2 x 2 pixels whose centres surround it and writes nComponents
// floats to out; pixels outside the bounds read as zero. Returns false, with out all zero, when
// src has no data or none of the four neighbours is inside.
template <class PIX, int nComponents, bool clamp>
__attribute__((always_inline)) inline bool ofxsFilterCubic2D(const FilterSource& src, double x,
                                                             double y, float* out) {
  // Pixel centres at whole numbers: the neighbours are floor(v) and floor(v) + 1.
  const double vx = x - 0.5;
  const double vy = y - 0.5;
  if (!(vx >= src.lowX && vx < src.highX && vy >= src.lowY && vy < src.highY)) {
    std::fill(out, out + nComponents, 0.0f);
    return false;
  }
  const int x0 = FilterPrivate::floorToInt(vx);
  const int y0 = FilterPrivate::floorToInt(vy);
  const int x1 = x0 + 1;
  const int y1 = y0 + 1;
  // v - floor(v) is in [0, 1) before rounding, so it is in [0, 1] after: the fractions need no
  // limiting to [0, 1].
  const double dx = vx - x0;
  const double dy = vy - y0;

  const OfxRectI& b = src.bounds;
  const PIX* p00;
  const PIX* p10;
  const PIX* p01;
  const PIX* p11;
  if (b.x1 <= x0 && x1 < b.x2 && b.y1 <= y0 && y1 < b.y2) {
    // All four inside, the common case: no neighbour needs a check of its own.
    const unsigned char* p = FilterPrivate::pixelAt(src, x0, y0);
    p00 = reinterpret_cast<const PIX*>(p);
    p10 = reinterpret_cast<const PIX*>(p + src.pixelBytes);
    p01 = reinterpret_cast<const PIX*>(p + src.rowBytes);
    p11 = reinterpret_cast<const PIX*>(p + src.rowBytes + src.pixelBytes);
  } else {
    // A neighbour outside reads as zero: it is given a pixel of zeros.
    const PIX* zero = FilterPrivate::ZeroPixel<PIX>::samples;
    p00 = FilterPrivate::inside(src, x0, y0) ? FilterPrivate::pixelAt<PIX>(src, x0, y0) : zero;
    p10 = FilterPrivate::inside(src, x1, y0) ? FilterPrivate::pixelAt<PIX>(src, x1, y0) : zero;
    p01 = FilterPrivate::inside(src, x0, y1) ? FilterPrivate::pixelAt<PIX>(src, x0, y1) : zero;
    p11 = FilterPrivate::inside(src, x1, y1) ? FilterPrivate::pixelAt<PIX>(src, x1, y1) : zero;
    if (p00 == zero && p10 == zero && p01 == zero && p11 == zero) {
      std::fill(out, out + nComponents, 0.0f);
      return false;
    }
  }
  FilterPrivate::cubic2x2<PIX, nComponents, clamp>(p00, p10, p01, p11, dx, dy, out);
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
