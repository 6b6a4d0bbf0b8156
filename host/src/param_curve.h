// The value of one parameter instance over time: a constant, or keyframes. Double types are
// linear between keys, the others stepped (the value of the last key at or before t); before
// the first key the first key's value holds, after the last the last one's.
#ifndef RECURVA_HOST_SRC_PARAM_CURVE_H
#define RECURVA_HOST_SRC_PARAM_CURVE_H

#include <cstddef>
#include <optional>
#include <vector>

#include "recurva/host/param_value.h"

namespace recurva::host {

class ParamCurve {
 public:
  ParamCurve(bool interpolates, ParamValue constant);

  bool interpolates() const { return interpolates_; }
  void setConstant(ParamValue value);        // and forget every key
  void setKeys(std::vector<Keyframe> keys);  // sorted by time; the later of equal times wins
  void setKey(OfxTime time, ParamValue value);

  ParamValue valueAt(OfxTime time) const;
  // Linear types only: the slope at t (right-hand at a key, 0 outside the keys) and the exact
  // integral of the curve from t1 to t2.
  double derivativeAt(OfxTime time, std::size_t component) const;
  double integral(OfxTime t1, OfxTime t2, std::size_t component) const;

  std::size_t keyCount() const { return keys_.size(); }
  OfxTime keyTime(std::size_t index) const { return keys_[index].time; }
  // The key at exactly t (direction 0), the last before t (< 0) or the first after t (> 0).
  std::optional<std::size_t> keyIndex(OfxTime time, int direction) const;
  bool deleteKey(OfxTime time);
  void deleteAllKeys();
  const std::vector<Keyframe>& keys() const { return keys_; }

 private:
  double componentAt(OfxTime time, std::size_t component) const;

  bool interpolates_;
  ParamValue constant_;
  std::vector<Keyframe> keys_;
};

}  // namespace recurva::host

#endif
