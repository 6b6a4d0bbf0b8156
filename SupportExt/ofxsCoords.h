#ifndef OFXS_COORDS_H
#define OFXS_COORDS_H
// Conversions between pixel coordinates (at a render scale, x stretched by the pixel aspect
// ratio) and canonical coordinates. Pixel (X, Y) stands for its centre (X + 0.5, Y + 0.5).
// The ratio must not be 0; callers make sure of that, the assertion only documents it.

#include <cassert>

#include "ofxCore.h"

namespace OFX {
namespace Coords {

// c = ((p.x + 0.5) * par / sx, (p.y + 0.5) / sy): the canonical centre of pixel p.
inline void toCanonicalSub(const OfxPointD& p, const OfxPointD& renderScale, double par,
                           OfxPointD* c) {
  assert(par);
  c->x = (p.x + 0.5) * par / renderScale.x;
  c->y = (p.y + 0.5) / renderScale.y;
}

// p = (c.x * sx / par - 0.5, c.y * sy - 0.5): pixel centres land on whole numbers.
inline void toPixelSub(const OfxPointD& c, const OfxPointD& renderScale, double par, OfxPointD* p) {
  assert(par);
  p->x = c.x * renderScale.x / par - 0.5;
  p->y = c.y * renderScale.y - 0.5;
}

}  // namespace Coords
}  // namespace OFX

#endif
