#ifndef OFXS_PARAM_DESCRIPTORS_H
#define OFXS_PARAM_DESCRIPTORS_H
// Describe-time parameter objects. A descriptor writes nothing when it is created; each setter
// writes exactly the property it names. Setters must succeed (a refusal throws, see
// ofxsPropertySet.h) unless their comment says the write may fail.

#include <map>
#include <string>

#include "ofxParam.h"
#include "ofxsPropertySet.h"

namespace OFX {

// The OpenFX double types, in the standard's order.
enum DoubleTypeEnum {
  eDoubleTypePlain = 0,
  eDoubleTypeAngle = 1,
  eDoubleTypeScale = 2,
  eDoubleTypeTime = 3,
  eDoubleTypeAbsoluteTime = 4,
  eDoubleTypeX = 5,
  eDoubleTypeXAbsolute = 6,
  eDoubleTypeY = 7,
  eDoubleTypeYAbsolute = 8,
  eDoubleTypeXY = 9,
  eDoubleTypeXYAbsolute = 10,
};

const char* mapDoubleTypeEnumToString(DoubleTypeEnum type);

class ParamDescriptor {
 public:
  ParamDescriptor(const std::string& name, const char* paramType, OfxPropertySetHandle props);
  virtual ~ParamDescriptor() = default;
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;

  const std::string& getName() const { return _name; }
  const std::string& getParamType() const { return _paramType; }
  const PropertySet& getProps() const { return _props; }

  // "OfxPropLabel".
  void setLabel(const std::string& label);
  // "OfxParamPropHint"; may fail.
  void setHint(const std::string& hint);

 protected:
  std::string _name;
  std::string _paramType;
  PropertySet _props;
};

class IntParamDescriptor : public ParamDescriptor {
 public:
  IntParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(int v);
  // "OfxParamPropDisplayMin", then "OfxParamPropDisplayMax" (slider range only).
  void setDisplayRange(int min, int max);
};

class ChoiceParamDescriptor : public ParamDescriptor {
 public:
  ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(int v);
  // Number of options so far: the dimension of "OfxParamPropChoiceOption".
  int getNOptions();
  // Appends an option. A non-empty label goes to "OfxParamPropChoiceLabelOption" where the host
  // has it, otherwise it is added to the hint as a line "option: label"; the enumeration name
  // (the option itself when empty) goes to "OfxParamPropChoiceEnum" where the host has it.
  void appendOption(const std::string& option, const std::string& label = "",
                    const std::string& enumName = "");
};

// What the double descriptors share: the double type.
class BaseDoubleParamDescriptor : public ParamDescriptor {
 public:
  BaseDoubleParamDescriptor(const std::string& name, const char* paramType,
                            OfxPropertySetHandle props);
  // "OfxParamPropDoubleType" only.
  void setDoubleType(DoubleTypeEnum type);
};

class DoubleParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(double v);
  void setDisplayRange(double min, double max);
};

class Double2DParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  // The default stays the host's (0, 0), which the effect declares by setting nothing.
  Double2DParamDescriptor(const std::string& name, OfxPropertySetHandle props);
};

// The parameter definitions of one effect descriptor. It owns the descriptors it hands out.
class ParamSetDescriptor {
 public:
  ParamSetDescriptor() = default;
  virtual ~ParamSetDescriptor();
  ParamSetDescriptor(const ParamSetDescriptor&) = delete;
  ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;

  // Each defines a parameter of its type at top level. A name already defined here with the
  // same type returns the existing descriptor; with another type it throws
  // Exception::Suite(kOfxStatErrExists), as the host would. A host refusal throws its status.
  IntParamDescriptor* defineIntParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  Double2DParamDescriptor* defineDouble2DParam(const std::string& name);

 protected:
  void setParamSetHandle(OfxParamSetHandle handle) { _paramSetHandle = handle; }

 private:
  template <class T>
  T* defineParam(const std::string& name, const char* paramType);

  OfxParamSetHandle _paramSetHandle = nullptr;
  std::map<std::string, ParamDescriptor*> _definedParams;
};

}  // namespace OFX

#endif
