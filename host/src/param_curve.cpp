/*
 * Evaluates a parameter over time from a constant and a list of keys kept in strictly rising time
 * order. The binary searches depend on that order, which holds because keys enter through setKey
 * alone and their times must not be NaN. Once there is a key the constant is no longer read, but
 * deleting the last keys writes a key's value back into it. Nothing is locked here, so callers
 * must guard a curve that threads share.
 */
#include "param_curve.h"

#include <algorithm>

namespace recurva::host {

ParamCurve::ParamCurve(bool interpolates, ParamValue constant)
    : interpolates_(interpolates), constant_(std::move(constant)) {}

void ParamCurve::setConstant(ParamValue value) {
  constant_ = std::move(value);
  keys_.clear();
}

void ParamCurve::setKeys(std::vector<Keyframe> keys) {
  keys_.clear();
  // Going through setKey sorts and removes duplicates: times 5, 2, 5 end as 2, 5, with the last
  // value given for 5.
  for (Keyframe& key : keys) setKey(key.time, std::move(key.value));
}

void ParamCurve::setKey(OfxTime time, ParamValue value) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                             [](const Keyframe& key, OfxTime t) { return key.time < t; });
  if (at != keys_.end() && at->time == time) {
    at->value = std::move(value);
  } else {
    keys_.insert(at, Keyframe{time, std::move(value)});
  }
}

ParamValue ParamCurve::valueAt(OfxTime time) const {
  if (keys_.empty()) return constant_;
  // These two returns leave a time strictly between the first and last key, so the search below
  // has a key on both sides.
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The segment [k, k + 1) that holds t.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](OfxTime t, const Keyframe& key) { return t < key.time; });
  const Keyframe& before = *(next - 1);
  if (!interpolates_ || before.time == time) return before.value;
  const Keyframe& after = *next;
  // With value 2 at time 0 and 6 at time 10, time 2.5 gives u = 0.25 and the value 3.
  const double u = (time - before.time) / (after.time - before.time);
  ParamValue value = before.value;
  for (std::size_t i = 0; i < value.numbers.size() && i < after.value.numbers.size(); ++i) {
    value.numbers[i] =
        before.value.numbers[i] + (after.value.numbers[i] - before.value.numbers[i]) * u;
  }
  return value;
}

double ParamCurve::componentAt(OfxTime time, std::size_t component) const {
  ParamValue value = valueAt(time);
  return component < value.numbers.size() ? value.numbers[component] : 0.0;
}

double ParamCurve::derivativeAt(OfxTime time, std::size_t component) const {
  // The last key is excluded since no segment starts there; the first key does start one, so its
  // slope counts.
  if (keys_.size() < 2 || time < keys_.front().time || time >= keys_.back().time) return 0.0;
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](OfxTime t, const Keyframe& key) { return t < key.time; });
  const Keyframe& before = *(next - 1);
  const Keyframe& after = *next;
  if (component >= before.value.numbers.size() || component >= after.value.numbers.size()) {
    return 0.0;
  }
  return (after.value.numbers[component] - before.value.numbers[component]) /
         (after.time - before.time);
}

double ParamCurve::integral(OfxTime t1, OfxTime t2, std::size_t component) const {
  const double sign = t2 < t1 ? -1.0 : 1.0;
  const OfxTime from = std::min(t1, t2), to = std::max(t1, t2);
  // The curve is linear between consecutive break points, so trapezoids are exact.
  std::vector<OfxTime> points{from};
  for (const Keyframe& key : keys_) {
    if (key.time > from && key.time < to) points.push_back(key.time);
  }
  points.push_back(to);
  double sum = 0.0;
  // A curve rising from 0 at time 0 to 10 at time 10, taken from -5 to 5, is cut at -5, 0 and 5: 0
  // + 12.5 = 12.5. Swapped limits give -12.5.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    sum += (points[i + 1] - points[i]) *
           (componentAt(points[i], component) + componentAt(points[i + 1], component)) / 2.0;
  }
  return sign * sum;
}

std::optional<std::size_t> ParamCurve::keyIndex(OfxTime time, int direction) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    // For a negative direction the scan runs from the back, so the first hit is the nearest
    // earlier key.
    const std::size_t k = direction < 0 ? keys_.size() - 1 - i : i;
    const OfxTime t = keys_[k].time;
    if ((direction == 0 && t == time) || (direction < 0 && t < time) ||
        (direction > 0 && t > time)) {
      return k;
    }
  }
  return std::nullopt;
}

bool ParamCurve::deleteKey(OfxTime time) {
  auto found = std::find_if(keys_.begin(), keys_.end(),
                            [&](const Keyframe& key) { return key.time == time; });
  if (found == keys_.end()) return false;
  // The last key's value stays as the constant, so the parameter keeps a value.
  if (keys_.size() == 1) constant_ = found->value;
  keys_.erase(found);
  return true;
}

void ParamCurve::deleteAllKeys() {
  // The first key's value becomes the constant.
  if (!keys_.empty()) constant_ = valueAt(keys_.front().time);
  keys_.clear();
}

}  // namespace recurva::host
