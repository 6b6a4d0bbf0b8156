/*
 * Fetches an effect's parameters by name and reads their values at a given time through the host's
 * parameter suite. A fetch looks in the set's map first, asks the host only on a miss, and checks
 * the type the host declares before wrapping the handle. The set owns the wrappers, so the plain
 * pointers given to callers die with it.
 */
#include "ofxsParams.h"

#include <cmath>
#include <memory>

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {
namespace {

// A time that is not a number never reaches the host.
void checkTime(double t) {
  if (std::isnan(t)) throw Exception::Suite(kOfxStatErrValue);
}

}  // namespace

Param::Param(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : _name(name), _handle(handle), _props(props) {}

int IntParam::getValueAtTime(double t) const {
  checkTime(t);
  int v = 0;
  // The suite call is variadic, so the compiler cannot check the pointer: it must match the
  // parameter's type, here a single int.
  throwSuiteStatusException(Private::paramSuite().paramGetValueAtTime(_handle, t, &v));
  return v;
}

int ChoiceParam::getValueAtTime(double t) const {
  checkTime(t);
  int v = 0;
  throwSuiteStatusException(Private::paramSuite().paramGetValueAtTime(_handle, t, &v));
  return v;
}

double DoubleParam::getValueAtTime(double t) const {
  checkTime(t);
  double v = 0.0;
  throwSuiteStatusException(Private::paramSuite().paramGetValueAtTime(_handle, t, &v));
  return v;
}

OfxPointD Double2DParam::getValueAtTime(double t) const {
  checkTime(t);
  OfxPointD v = {0.0, 0.0};
  throwSuiteStatusException(Private::paramSuite().paramGetValueAtTime(_handle, t, &v.x, &v.y));
  return v;
}

ParamSet::~ParamSet() {
  for (auto& entry : _fetchedParams) delete entry.second;
}

template <class T>
T* ParamSet::fetchParam(const std::string& name) {
  auto found = _fetchedParams.find(name);
  if (found != _fetchedParams.end()) {
    // A name fetched earlier as another type gives null here, so asking for a cached DoubleParam
    // as an IntParam raises TypeRequest.
    T* param = dynamic_cast<T*>(found->second);
    if (!param) throw Exception::TypeRequest(name.c_str());
    return param;
  }
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(
      Private::paramSuite().paramGetHandle(_paramSetHandle, name.c_str(), &handle, &props));
  // Checked before anything is stored: a mismatch leaves the map unchanged and a later fetch asks
  // the host again.
  if (PropertySet(props).propGetString(kOfxParamPropType) != T::typeName()) {
    throw Exception::TypeRequest(name.c_str());
  }
  auto param = std::make_unique<T>(name, handle, props);
  T* result = param.get();
  _fetchedParams[name] = param.release();
  return result;
}

IntParam* ParamSet::fetchIntParam(const std::string& name) { return fetchParam<IntParam>(name); }

ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) {
  return fetchParam<ChoiceParam>(name);
}

DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) {
  return fetchParam<DoubleParam>(name);
}

Double2DParam* ParamSet::fetchDouble2DParam(const std::string& name) {
  return fetchParam<Double2DParam>(name);
}

}  // namespace OFX
