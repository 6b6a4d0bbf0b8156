// The eleven parameter values of a render handed to a host instance, from any record with the
// parameters' names as members (the tests' EffectValues, the reference renderer's Params).
#ifndef RECURVA_TESTS_RENDER_INSTANCE_VALUES_H
#define RECURVA_TESTS_RENDER_INSTANCE_VALUES_H

#include "recurva/host/instance.h"

namespace render_test {

template <class Values>
void setInstanceValues(recurva::host::Instance& instance, const Values& v) {
  instance.setParam("layering", v.layering);
  instance.setParam("spin", v.spin);
  instance.setParam("radius", v.radius);
  instance.setParam("ratio", v.ratio);
  instance.setParam("center", v.center);
  instance.setParam("position", v.position);
  instance.setParam("zoom", v.zoom);
  instance.setParam("rotation", v.rotation);
  instance.setParam("evolution", v.evolution);
  instance.setParam("minDepth", v.minDepth);
  instance.setParam("maxDepth", v.maxDepth);
}

}  // namespace render_test

#endif
