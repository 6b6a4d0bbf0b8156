#ifndef OFXS_PARAMS_H
#define OFXS_PARAMS_H
// Run-time parameter objects of an instance. Values are read at a time; a time that is not a
// number throws Exception::Suite(kOfxStatErrValue) without asking the host, and a host failure
// throws its status.

#include <map>
#include <string>

#include "ofxParam.h"
#include "ofxsPropertySet.h"

namespace OFX {

class Param {
 public:
  Param(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& getName() const { return _name; }
  OfxParamHandle getHandle() const { return _handle; }
  const PropertySet& getProps() const { return _props; }

 protected:
  std::string _name;
  OfxParamHandle _handle;
  PropertySet _props;
};

class IntParam : public Param {
 public:
  using Param::Param;
  static const char* typeName() { return kOfxParamTypeInteger; }
  int getValueAtTime(double t) const;
};

// The value is the index of the option.
class ChoiceParam : public Param {
 public:
  using Param::Param;
  static const char* typeName() { return kOfxParamTypeChoice; }
  int getValueAtTime(double t) const;
};

class DoubleParam : public Param {
 public:
  using Param::Param;
  static const char* typeName() { return kOfxParamTypeDouble; }
  double getValueAtTime(double t) const;
};

class Double2DParam : public Param {
 public:
  using Param::Param;
  static const char* typeName() { return kOfxParamTypeDouble2D; }
  OfxPointD getValueAtTime(double t) const;
};

// The parameters of one instance, fetched by name and owned here for the instance's life.
// Fetching a name twice returns the same object. A parameter whose "OfxParamPropType" differs
// from the one asked for throws Exception::TypeRequest.
class ParamSet {
 public:
  explicit ParamSet(OfxParamSetHandle handle) : _paramSetHandle(handle) {}
  virtual ~ParamSet();
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;

  IntParam* fetchIntParam(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  DoubleParam* fetchDoubleParam(const std::string& name);
  Double2DParam* fetchDouble2DParam(const std::string& name);

 private:
  template <class T>
  T* fetchParam(const std::string& name);

  OfxParamSetHandle _paramSetHandle;
  std::map<std::string, Param*> _fetchedParams;
};

}  // namespace OFX

#endif
