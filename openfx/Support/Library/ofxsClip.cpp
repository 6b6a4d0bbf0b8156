/*
 * Gives C++ access to a clip through its handle and property set. Depth, components and connection
 * are read from the properties on each call, while images and regions of definition are requested
 * from the effect suite for a given time, with failures raised as exceptions.
 */
#include "ofxsClip.h"

#include <cmath>

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {

Clip::Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : _name(name), _handle(handle), _props(props) {}

BitDepthEnum Clip::getPixelDepth() const {
  return mapStringToBitDepthEnum(_props.propGetString(kOfxImageEffectPropPixelDepth));
}

PixelComponentEnum Clip::getPixelComponents() const {
  return mapStringToPixelComponentEnum(_props.propGetString(kOfxImageEffectPropComponents));
}

Image* Clip::fetchImage(double t) const {
  if (std::isnan(t)) throw Exception::Suite(kOfxStatErrValue);
  const OfxImageEffectSuiteV1& suite = Private::effectSuite();
  OfxPropertySetHandle imageHandle = nullptr;
  const OfxStatus status = suite.clipGetImage(_handle, t, nullptr, &imageHandle);
  // Tested before the throwing helper, so this status yields null, which callers must check for.
  if (status == kOfxStatFailed) return nullptr;
  throwSuiteStatusException(status);
  if (!imageHandle) return nullptr;
  try {
    // The caller owns the returned Image and must delete it.
    return new Image(imageHandle);
  } catch (...) {
    // Not wrapped, so no destructor will give it back.
    suite.clipReleaseImage(imageHandle);
    throw;
  }
}

bool Clip::isConnected() const { return _props.propGetInt(kOfxImageClipPropConnected) != 0; }

OfxRectD Clip::getRegionOfDefinition(double t) const {
  if (std::isnan(t)) throw Exception::Suite(kOfxStatErrValue);
  OfxRectD rod = {0.0, 0.0, 0.0, 0.0};
  throwSuiteStatusException(Private::effectSuite().clipGetRegionOfDefinition(_handle, t, &rod));
  return rod;
}

}  // namespace OFX
