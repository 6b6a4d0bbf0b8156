/*
 * Records what a plugin declares about itself, its clips and its abilities by writing it to the
 * host's property sets. The descriptor is built on the effect handle during a describe action and
 * then passed to the factory, which calls the setters and defines clips and parameters. Setters
 * for single values overwrite, while the addSupported methods append to a list. Clip descriptors
 * belong to the descriptor that defined them.
 */
#include "ofxsImageEffectDescriptor.h"

#include <memory>

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props)
    : _name(name), _props(props) {}

// Appends, so call it once for each component type; a repeated call adds the same name again.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
  _props.propAppendString(kOfxImageEffectPropSupportedComponents,
                          mapPixelComponentEnumToString(components));
}

void ClipDescriptor::setTemporalClipAccess(bool v) {
  _props.propSetInt(kOfxImageEffectPropTemporalClipAccess, v);
}

void ClipDescriptor::setSupportsTiles(bool v) {
  _props.propSetInt(kOfxImageEffectPropSupportsTiles, v);
}

void ClipDescriptor::setIsMask(bool v) { _props.propSetInt(kOfxImageClipPropIsMask, v); }

// Both sets must be obtained before the factory can use the descriptor: the setters write to the
// property set, and the define methods for parameters need the parameter set. If either call
// fails, the constructor throws and no descriptor exists.
ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : _handle(handle) {
  const OfxImageEffectSuiteV1& suite = Private::effectSuite();
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(suite.getPropertySet(handle, &props));
  _props.propSetHandle(props);
  OfxParamSetHandle paramSet = nullptr;
  throwSuiteStatusException(suite.getParamSet(handle, &paramSet));
  setParamSetHandle(paramSet);
}

ImageEffectDescriptor::~ImageEffectDescriptor() {
  // The map holds plain owning pointers, so those returned by defineClip become invalid here.
  for (auto& entry : _definedClips) delete entry.second;
}

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  _props.propSetString(kOfxPropLabel, label);
  // The short and long labels are optional: a host that refuses them does not stop the
  // description, whereas the main label above is written without that leniency.
  _props.propSetString(kOfxPropShortLabel, shortLabel, 0, false);
  _props.propSetString(kOfxPropLongLabel, longLabel, 0, false);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& group) {
  _props.propSetString(kOfxImageEffectPluginPropGrouping, group);
}

// The context is written as the host's string; a value outside the table would be appended as the
// table's first entry.
void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
  _props.propAppendString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
  _props.propAppendString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth));
}

void ImageEffectDescriptor::setSingleInstance(bool v) {
  _props.propSetInt(kOfxImageEffectPluginPropSingleInstance, v);
}

void ImageEffectDescriptor::setHostFrameThreading(bool v) {
  _props.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, v);
}

void ImageEffectDescriptor::setSupportsMultiResolution(bool v) {
  _props.propSetInt(kOfxImageEffectPropSupportsMultiResolution, v);
}

void ImageEffectDescriptor::setSupportsTiles(bool v) {
  _props.propSetInt(kOfxImageEffectPropSupportsTiles, v);
}

void ImageEffectDescriptor::setTemporalClipAccess(bool v) {
  _props.propSetInt(kOfxImageEffectPropTemporalClipAccess, v);
}

void ImageEffectDescriptor::setRenderTwiceAlways(bool v) {
  _props.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, v);
}

void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool v) {
  _props.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, v);
}

// The host is asked to define a clip only once per name. A second call returns the existing
// descriptor, so more settings can be added to the same clip from another place.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  auto found = _definedClips.find(name);
  if (found != _definedClips.end()) return found->second;
  OfxPropertySetHandle props = nullptr;
  // The host fills in the property set of the new clip, through which all later settings travel. A
  // refusal throws before anything is entered in the map.
  throwSuiteStatusException(Private::effectSuite().clipDefine(_handle, name.c_str(), &props));
  auto clip = std::make_unique<ClipDescriptor>(name, props);
  ClipDescriptor* result = clip.get();
  _definedClips[name] = clip.release();
  return result;
}

}  // namespace OFX
