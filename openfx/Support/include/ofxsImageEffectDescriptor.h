#ifndef OFXS_IMAGE_EFFECT_DESCRIPTOR_H
#define OFXS_IMAGE_EFFECT_DESCRIPTOR_H
// Describe-time objects of an effect: the effect descriptor (which is also the parameter-set
// descriptor) and its clip descriptors. Nothing is written when they are created; setters
// must succeed unless their comment says the write may fail.

#include <map>
#include <string>

#include "ofxImageEffect.h"
#include "ofxsEnums.h"
#include "ofxsParamDescriptors.h"
#include "ofxsPropertySet.h"

namespace OFX {

class ClipDescriptor {
 public:
  ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
  ClipDescriptor(const ClipDescriptor&) = delete;
  ClipDescriptor& operator=(const ClipDescriptor&) = delete;

  const std::string& getName() const { return _name; }
  const PropertySet& getProps() const { return _props; }

  // Appended to "OfxImageEffectPropSupportedComponents" at its current length.
  void addSupportedComponent(PixelComponentEnum components);
  void setTemporalClipAccess(bool v);
  void setSupportsTiles(bool v);
  void setIsMask(bool v);

 private:
  std::string _name;
  PropertySet _props;
};

class ImageEffectDescriptor : public ParamSetDescriptor {
 public:
  // Takes the descriptor's property set and parameter set from the host; writes nothing.
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor() override;

  OfxImageEffectHandle getHandle() const { return _handle; }
  const PropertySet& getProps() const { return _props; }

  // "OfxPropLabel" must succeed; "OfxPropShortLabel" and "OfxPropLongLabel" may fail.
  void setLabels(const std::string& label, const std::string& shortLabel,
                 const std::string& longLabel);
  void setPluginGrouping(const std::string& group);
  // Appended to "OfxImageEffectPropSupportedContexts" at its current length.
  void addSupportedContext(ContextEnum context);
  // Appended to "OfxImageEffectPropSupportedPixelDepths" at its current length.
  void addSupportedBitDepth(BitDepthEnum depth);
  void setSingleInstance(bool v);
  void setHostFrameThreading(bool v);
  void setSupportsMultiResolution(bool v);
  void setSupportsTiles(bool v);
  void setTemporalClipAccess(bool v);
  void setRenderTwiceAlways(bool v);
  void setSupportsMultipleClipPARs(bool v);

  // The clip of that name: the one already defined here, or a new one the host defines.
  ClipDescriptor* defineClip(const std::string& name);

 private:
  OfxImageEffectHandle _handle;
  PropertySet _props;
  std::map<std::string, ClipDescriptor*> _definedClips;
};

}  // namespace OFX

#endif
