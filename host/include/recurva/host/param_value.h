// A parameter value as the host stores it: numbers for every numeric type (integers, booleans
// and choice indices included, one number per dimension, x first), text for string and custom
// parameters.
#ifndef RECURVA_HOST_PARAM_VALUE_H
#define RECURVA_HOST_PARAM_VALUE_H

#include <initializer_list>
#include <string>
#include <vector>

#include "ofxCore.h"

namespace recurva::host {

struct ParamValue {
  ParamValue() = default;
  ParamValue(int value) : numbers{double(value)} {}
  ParamValue(bool value) : numbers{value ? 1.0 : 0.0} {}
  ParamValue(double value) : numbers{value} {}
  ParamValue(OfxPointD value) : numbers{value.x, value.y} {}
  ParamValue(std::initializer_list<double> values) : numbers(values) {}
  ParamValue(const char* value) : text(value) {}
  ParamValue(std::string value) : text(std::move(value)) {}

  bool operator==(const ParamValue& other) const {
    return numbers == other.numbers && text == other.text;
  }

  std::vector<double> numbers;
  std::string text;
};

struct Keyframe {
  OfxTime time;
  ParamValue value;
};

}  // namespace recurva::host

#endif
