#ifndef OFXS_CLIP_H
#define OFXS_CLIP_H
// A clip of an instance, fetched by name. Its depth and components are read from the host on
// every call (they may change between actions).

#include <string>

#include "ofxImageEffect.h"
#include "ofxsEnums.h"
#include "ofxsImage.h"
#include "ofxsPropertySet.h"

namespace OFX {

class Clip {
 public:
  Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  const std::string& name() const { return _name; }
  OfxImageClipHandle getHandle() const { return _handle; }
  const PropertySet& getPropertySet() const { return _props; }

  // "OfxImageEffectPropPixelDepth" and "OfxImageEffectPropComponents" as the host reports them.
  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;

  // The image at time t, owned by the caller: null when the host answers kOfxStatFailed (no
  // image, as for an unconnected clip). Other failures throw their status; a t that is not a
  // number throws Exception::Suite(kOfxStatErrValue) without asking the host.
  Image* fetchImage(double t) const;

  // "OfxImageClipPropConnected" as the host reports it.
  bool isConnected() const;

  // The clip's region of definition at time t, canonical. A host failure throws its status; a t
  // that is not a number throws Exception::Suite(kOfxStatErrValue) without asking the host.
  OfxRectD getRegionOfDefinition(double t) const;

 private:
  std::string _name;
  OfxImageClipHandle _handle;
  PropertySet _props;
};

}  // namespace OFX

#endif
