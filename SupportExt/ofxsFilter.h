#ifndef OFXS_FILTER_H
#define OFXS_FILTER_H
// Filtered sampling of an image at a continuous position. Positions are in pixel units of the
// image with pixel centres at whole numbers plus one half: pixel (i, j) covers
// [i, i + 1) x [j, j + 1) and its centre is (i + 0.5, j + 0.5). Values come out in the
// image's own sample units (0..255, 0..65535, or floats as stored), never scaled.

#include <algorithm>
#include <climits>
#include <cmath>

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

// Samples srcImg at (x, y) from the 2 x 2 pixels whose centres surround it and writes
// nComponents floats to out. Pixels outside the bounds read as zero when blackOutside is set
// (it must be: edge extension is not offered). Returns false, with out all zero, when srcImg
// is null or none of the four neighbours is inside.
template <class PIX, int nComponents, FilterEnum filter, bool clamp>
inline bool ofxsFilterInterpolate2D(double x, double y, const Image* srcImg, bool blackOutside,
                                    float* out) {
  static_assert(filter == eFilterCubic, "only the cubic filter is provided");
  (void)blackOutside;
  int x0 = 0, y0 = 0;
  if (!srcImg || !FilterPrivate::neighbourIndex(x, &x0) || !FilterPrivate::neighbourIndex(y, &y0)) {
    std::fill(out, out + nComponents, 0.0f);
    return false;
  }
  const int x1 = x0 + 1;
  const int y1 = y0 + 1;
  const double dx = std::max(std::min((x - 0.5) - x0, 1.0), 0.0);
  const double dy = std::max(std::min((y - 0.5) - y0, 1.0), 0.0);

  const PIX* p00 = static_cast<const PIX*>(srcImg->getPixelAddress(x0, y0));
  const PIX* p10 = static_cast<const PIX*>(srcImg->getPixelAddress(x1, y0));
  const PIX* p01 = static_cast<const PIX*>(srcImg->getPixelAddress(x0, y1));
  const PIX* p11 = static_cast<const PIX*>(srcImg->getPixelAddress(x1, y1));
  if (!p00 && !p10 && !p01 && !p11) {
    std::fill(out, out + nComponents, 0.0f);
    return false;
  }
  for (int c = 0; c < nComponents; ++c) {
    const double s00 = ofxsGetPixComp(p00, c);
    const double s10 = ofxsGetPixComp(p10, c);
    const double s01 = ofxsGetPixComp(p01, c);
    const double s11 = ofxsGetPixComp(p11, c);
    const double r0 = ofxsFilterCubic(s00, s10, dx, clamp);
    const double r1 = ofxsFilterCubic(s01, s11, dx, clamp);
    out[c] = static_cast<float>(ofxsFilterCubic(r0, r1, dy, clamp));
  }
  return true;
}

}  // namespace OFX

#endif
