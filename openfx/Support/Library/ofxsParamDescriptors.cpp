/*
 * Describes parameters to the host: each define call creates the parameter through the suite and
 * wraps the property set it returns, and the descriptor's setters write to that set.
 * ParamSetDescriptor owns the descriptors and finds them again by name. Choice options are the one
 * case where several properties must stay in step, index by index.
 */
#include "ofxsParamDescriptors.h"

#include <memory>

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {

const char* mapDoubleTypeEnumToString(DoubleTypeEnum type) {
  static const char* const kNames[] = {
      kOfxParamDoubleTypePlain,        kOfxParamDoubleTypeAngle,
      kOfxParamDoubleTypeScale,        kOfxParamDoubleTypeTime,
      kOfxParamDoubleTypeAbsoluteTime, kOfxParamDoubleTypeX,
      kOfxParamDoubleTypeXAbsolute,    kOfxParamDoubleTypeY,
      kOfxParamDoubleTypeYAbsolute,    kOfxParamDoubleTypeXY,
      kOfxParamDoubleTypeXYAbsolute,
  };
  const int i = static_cast<int>(type);
  // The table follows the enumeration's order, and eDoubleTypeXYAbsolute must remain its last
  // entry for this bound to hold. Other values are treated as plain.
  return i >= 0 && i <= eDoubleTypeXYAbsolute ? kNames[i] : kOfxParamDoubleTypePlain;
}

ParamDescriptor::ParamDescriptor(const std::string& name, const char* paramType,
                                 OfxPropertySetHandle props)
    : _name(name), _paramType(paramType), _props(props) {}

void ParamDescriptor::setLabel(const std::string& label) {
  _props.propSetString(kOfxPropLabel, label);
}

void ParamDescriptor::setHint(const std::string& hint) {
  // A hint is only help text, so a host that refuses it does not fail the description.
  _props.propSetString(kOfxParamPropHint, hint, 0, false);
}

IntParamDescriptor::IntParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, kOfxParamTypeInteger, props) {}

void IntParamDescriptor::setDefault(int v) { _props.propSetInt(kOfxParamPropDefault, v); }

void IntParamDescriptor::setDisplayRange(int min, int max) {
  _props.propSetInt(kOfxParamPropDisplayMin, min);
  _props.propSetInt(kOfxParamPropDisplayMax, max);
}

ChoiceParamDescriptor::ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : ParamDescriptor(name, kOfxParamTypeChoice, props) {}

void ChoiceParamDescriptor::setDefault(int v) { _props.propSetInt(kOfxParamPropDefault, v); }

int ChoiceParamDescriptor::getNOptions() {
  return _props.propGetDimension(kOfxParamPropChoiceOption);
}

// Adds one option by writing its label, enum name and text at the same index. On hosts without
// option labels it extends the hint, so setHint has to be called before the options, or it would
// overwrite their lines.
void ChoiceParamDescriptor::appendOption(const std::string& option, const std::string& label,
                                         const std::string& enumName) {
  // Counted once, before any write, so that all the properties of this option share one index. The
  // first option gets 0.
  const int n = getNOptions();
  if (!label.empty()) {
    // A failing dimension get is how a host says it lacks an extension property.
    if (_props.propExists(kOfxParamPropChoiceLabelOption)) {
      _props.propSetString(kOfxParamPropChoiceLabelOption, label, n);
    } else {
      // Without option labels the hint carries them, one line per option, after an empty line.
      std::string hint = _props.propGetString(kOfxParamPropHint);
      if (!hint.empty()) {
        hint += '\n';
        // With the hint "Mode", adding A labelled "first" gives "Mode", an empty line and "A:
        // first"; adding B then puts "B: ..." directly on the next line. An empty hint gets no
        // leading breaks.
        if (n == 0) hint += '\n';
      }
      hint += option + ": " + label;
      _props.propSetString(kOfxParamPropHint, hint);
    }
  }
  if (_props.propExists(kOfxParamPropChoiceEnum)) {
    // Without an enum name the option's text takes its place, so each index has an entry.
    _props.propSetString(kOfxParamPropChoiceEnum, enumName.empty() ? option : enumName, n);
  }
  // Written last; this is the property getNOptions counts, so the next call gets n + 1.
  _props.propSetString(kOfxParamPropChoiceOption, option, n);
}

BaseDoubleParamDescriptor::BaseDoubleParamDescriptor(const std::string& name, const char* paramType,
                                                     OfxPropertySetHandle props)
    : ParamDescriptor(name, paramType, props) {}

void BaseDoubleParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  _props.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}

DoubleParamDescriptor::DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props)
    : BaseDoubleParamDescriptor(name, kOfxParamTypeDouble, props) {}

void DoubleParamDescriptor::setDefault(double v) { _props.propSetDouble(kOfxParamPropDefault, v); }

void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropDisplayMin, min);
  _props.propSetDouble(kOfxParamPropDisplayMax, max);
}

Double2DParamDescriptor::Double2DParamDescriptor(const std::string& name,
                                                 OfxPropertySetHandle props)
    : BaseDoubleParamDescriptor(name, kOfxParamTypeDouble2D, props) {}

ParamSetDescriptor::~ParamSetDescriptor() {
  // Pointers handed out by the define methods end here, as the map owns the descriptors.
  for (auto& entry : _definedParams) delete entry.second;
}

// Common path of the typed define methods. The paramType given here must be the one T's
// constructor passes to its base, since a repeated definition is compared against that.
template <class T>
T* ParamSetDescriptor::defineParam(const std::string& name, const char* paramType) {
  auto found = _definedParams.find(name);
  if (found != _definedParams.end()) {
    // Guards the static_cast below: the map stores base pointers, and the same name under another
    // type would be cast to the wrong class. A repeated definition with the same type returns the
    // existing descriptor.
    if (found->second->getParamType() != paramType) throw Exception::Suite(kOfxStatErrExists);
    return static_cast<T*>(found->second);
  }
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(
      Private::paramSuite().paramDefine(_paramSetHandle, paramType, name.c_str(), &props));
  auto param = std::make_unique<T>(name, props);
  T* result = param.get();
  _definedParams[name] = param.release();
  return result;
}

IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& name) {
  return defineParam<IntParamDescriptor>(name, kOfxParamTypeInteger);
}

ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& name) {
  return defineParam<ChoiceParamDescriptor>(name, kOfxParamTypeChoice);
}

DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& name) {
  return defineParam<DoubleParamDescriptor>(name, kOfxParamTypeDouble);
}

Double2DParamDescriptor* ParamSetDescriptor::defineDouble2DParam(const std::string& name) {
  return defineParam<Double2DParamDescriptor>(name, kOfxParamTypeDouble2D);
}

}  // namespace OFX
