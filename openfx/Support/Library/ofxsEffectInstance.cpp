/*
 * Ties an effect object to the host's handle and supplies the default behaviour of every hook the
 * dispatcher can call. Construction fetches the parameter and property sets and ends by storing
 * the object's address on the handle; retrieveImageEffectPointer reads it back for later actions,
 * and the destructor clears it. Clips are fetched on demand and owned by the instance. An effect
 * overrides the hooks it needs, and the rest answer in a way that becomes kOfxStatReplyDefault.
 */
#include "ofxsEffectInstance.h"

#include <memory>

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {
namespace {

// A free function because its result goes to the ParamSet base, which is built before any member
// of ImageEffect exists.
OfxParamSetHandle paramSetOf(OfxImageEffectHandle handle) {
  OfxParamSetHandle paramSet = nullptr;
  throwSuiteStatusException(Private::effectSuite().getParamSet(handle, &paramSet));
  return paramSet;
}

OfxPropertySetHandle propertySetOf(OfxImageEffectHandle handle) {
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(Private::effectSuite().getPropertySet(handle, &props));
  return props;
}

}  // namespace

ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : ParamSet(paramSetOf(handle)), _effectHandle(handle), _effectProps(propertySetOf(handle)) {
  // Read without throwing: construction goes on if the property cannot be had, and a name outside
  // the table gives the context of value 0.
  _context =
      mapStringToContextEnum(_effectProps.propGetString(kOfxImageEffectPropContext, 0, false));
  // Last, so that a failure above leaves no record of a half-built instance on the handle.
  _effectProps.propSetPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() {
  // Also runs when a derived constructor throws: the handle must not point at freed storage.
  try {
    // Does not throw on failure, and the catch around it stops anything else, since an exception
    // escaping a destructor ends the program.
    _effectProps.propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
  } catch (...) {
  }
  for (auto& entry : _fetchedClips) delete entry.second;
}

// Asks the host only once per name; later calls return the same object. The map owns the clip and
// the destructor deletes it, so callers must neither delete the pointer nor keep it beyond the
// instance.
Clip* ImageEffect::fetchClip(const std::string& name) {
  auto found = _fetchedClips.find(name);
  if (found != _fetchedClips.end()) return found->second;
  OfxImageClipHandle clipHandle = nullptr;
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(
      Private::effectSuite().clipGetHandle(_effectHandle, name.c_str(), &clipHandle, &props));
  auto clip = std::make_unique<Clip>(name, clipHandle, props);
  Clip* result = clip.get();
  _fetchedClips[name] = clip.release();
  return result;
}

bool ImageEffect::abort() const { return Private::effectSuite().abort(_effectHandle) != 0; }

// The void hooks do nothing by default, so an effect overrides only what it cares about.
void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
// The false defaults here and below mean "no answer of my own"; the output arguments are left as
// the caller set them.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) {
  return false;
}
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments&, RegionOfInterestSetter&) {
}
void ImageEffect::getFramesNeeded(const FramesNeededArguments&, FramesNeededSetter&) {}
void ImageEffect::getClipPreferences(ClipPreferencesSetter&) {}
void ImageEffect::beginEdit() {}
void ImageEffect::endEdit() {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::endChanged(InstanceChangeReason) {}
bool ImageEffect::upliftVegasKeyframes(const std::string&) { return false; }
bool ImageEffect::invokeAbout() { return false; }
bool ImageEffect::invokeHelp() { return false; }
bool ImageEffect::getClipComponents(const ClipComponentsArguments&,
                                    std::map<std::string, std::list<std::string>>&) {
  return false;
}
bool ImageEffect::getFrameViewsNeeded(const FrameViewsNeededArguments&,
                                      std::map<std::string, std::list<int>>&) {
  return false;
}
bool ImageEffect::getTransform(const TransformArguments&, Clip*&, double[9]) { return false; }
bool ImageEffect::getInverseDistortion(const InverseDistortionArguments&, Clip*&) { return false; }
void ImageEffect::interpolateCustomParam(const InterpolateCustomArgs& args,
                                         std::string& interpolatedValue) {
  // Holds the first key's value over the whole interval. A custom value is an opaque string, so
  // only an effect that knows its format can blend two of them.
  interpolatedValue = args.value1;
}
bool ImageEffect::getTimeDomain(OfxRangeD&) { return false; }
void ImageEffect::contextAttached() {}
void ImageEffect::contextDetached() {}

namespace Private {

ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle) {
  // The constructor stores an ImageEffect*, so the cast from void* must name that same type.
  // Casting to a derived class here could give a wrong address if that class has several bases.
  return static_cast<ImageEffect*>(
      PropertySet(propertySetOf(handle)).propGetPointer(kOfxPropInstanceData));
}

}  // namespace Private
}  // namespace OFX
