/*
 * Carries an effect's answers into the out set of the running action. Per-clip values go to a
 * property whose name is a fixed prefix followed by the clip's name. Each call also sets
 * _didSomething, from which the dispatcher chooses between kOfxStatOK and kOfxStatReplyDefault.
 */
#include "ofxsImageEffectArgs.h"

#include "ofxImageEffect.h"
#include "ofxsClip.h"

namespace OFX {

void RegionOfInterestSetter::setRegionOfInterest(const Clip& clip, const OfxRectD& roi) {
  const std::string property = kOfxImageClipPropRoI_ + clip.name();
  _outArgs.propSetDouble(property.c_str(), roi.x1, 0);
  _outArgs.propSetDouble(property.c_str(), roi.y1, 1);
  _outArgs.propSetDouble(property.c_str(), roi.x2, 2);
  _outArgs.propSetDouble(property.c_str(), roi.y2, 3);
  // Set after the writes, so a write that throws does not count as an answer.
  _didSomething = true;
}

// The range always goes to indices 0 and 1, so a second call for the same clip replaces the first
// range.
void FramesNeededSetter::setFramesNeeded(const Clip& clip, const OfxRangeD& range) {
  const std::string property = kOfxImageClipPropFrameRange_ + clip.name();
  _outArgs.propSetDouble(property.c_str(), range.min, 0);
  _outArgs.propSetDouble(property.c_str(), range.max, 1);
  _didSomething = true;
}

void ClipPreferencesSetter::setClipComponents(const Clip& clip, PixelComponentEnum components) {
  const std::string property = kOfxImageClipPropComponents_ + clip.name();
  _outArgs.propSetString(property.c_str(), mapPixelComponentEnumToString(components));
  _didSomething = true;
}

void ClipPreferencesSetter::setClipBitDepth(const Clip& clip, BitDepthEnum depth) {
  const std::string property = kOfxImageClipPropDepth_ + clip.name();
  _outArgs.propSetString(property.c_str(), mapBitDepthEnumToString(depth));
  _didSomething = true;
}

void ClipPreferencesSetter::setPixelAspectRatio(const Clip& clip, double par) {
  const std::string property = kOfxImageClipPropPAR_ + clip.name();
  _outArgs.propSetDouble(property.c_str(), par);
  _didSomething = true;
}

// Describes the output as a whole, so the property name has no clip part.
void ClipPreferencesSetter::setOutputFrameVarying(bool v) {
  _outArgs.propSetInt(kOfxImageEffectFrameVarying, v);
  _didSomething = true;
}

}  // namespace OFX
