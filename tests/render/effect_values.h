#ifndef RECURVA_TESTS_RENDER_EFFECT_VALUES_H
#define RECURVA_TESTS_RENDER_EFFECT_VALUES_H

#include "ofxCore.h"

namespace render_test {

// The eleven parameter values of one render, initialised to the declared defaults. Tests change
// the few that a case is about; the harness hands all eleven to the host and to the reference.
struct EffectValues {
  int layering = 0;
  int spin = 1;
  double radius = 500.0;
  double ratio = 0.5;
  OfxPointD center{0.0, 0.0};
  OfxPointD position{0.0, 0.0};
  double zoom = 0.0;
  double rotation = 0.0;
  double evolution = 0.0;
  int minDepth = -2;
  int maxDepth = 2;
};

// The framed start of most cases: a radius that fits the 64 x 48 test card, the vanishing point
// in the middle of the card and of the 80 x 60 output, so that every level shows some of it.
inline EffectValues framedValues() {
  EffectValues v;
  v.radius = 40.0;
  v.center = {32.0, 24.0};
  v.position = {40.0, 30.0};
  return v;
}

}  // namespace render_test

#endif
