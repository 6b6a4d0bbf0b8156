#ifndef OFXS_EFFECT_INSTANCE_H
#define OFXS_EFFECT_INSTANCE_H
// The base of an effect instance. It records itself in the handle's "OfxPropInstanceData" when
// it is constructed and clears that record when it is destroyed, also when the construction of
// a derived class fails part way. Clips and parameters fetched by name belong to it.
// Every overridable operation below says what its default does; actions whose default does
// nothing answer kOfxStatReplyDefault, so the host applies the OpenFX defaults.

#include <map>
#include <string>

#include "ofxImageEffect.h"
#include "ofxsClip.h"
#include "ofxsEnums.h"
#include "ofxsImageEffectArgs.h"
#include "ofxsParams.h"
#include "ofxsPropertySet.h"

namespace OFX {

class ImageEffect : public ParamSet {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  ~ImageEffect() override;

  OfxImageEffectHandle getHandle() const { return _effectHandle; }
  const PropertySet& getPropertySet() const { return _effectProps; }
  ContextEnum getContext() const { return _context; }

  // The clip of that name, fetched once and owned here; a host failure throws its status.
  Clip* fetchClip(const std::string& name);

  // True when the host wants the current render stopped.
  bool abort() const;

  // Drops caches; default: nothing.
  virtual void purgeCaches();
  // Writes private data into parameters; default: nothing.
  virtual void syncPrivateData();
  // Renders args.renderWindow (pixels) at args.time.
  virtual void render(const RenderArguments& args) = 0;
  // Default: nothing.
  virtual void beginSequenceRender(const BeginSequenceRenderArguments& args);
  // Default: nothing.
  virtual void endSequenceRender(const EndSequenceRenderArguments& args);
  // True to pass a clip through unchanged (identityClip at identityTime); default: false.
  virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip,
                          double& identityTime);
  // True when rod (canonical) was set; default: false, the host's default region.
  virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
  // Sets the regions (canonical) needed from the inputs; default: none set.
  virtual void getRegionsOfInterest(const RegionsOfInterestArguments& args,
                                    RegionOfInterestSetter& rois);
  // Sets the frames needed from the inputs; default: none set.
  virtual void getFramesNeeded(const FramesNeededArguments& args, FramesNeededSetter& frames);
  // Sets clip preferences; default: none set.
  virtual void getClipPreferences(ClipPreferencesSetter& clipPreferences);
  // Default: nothing.
  virtual void beginEdit();
  // Default: nothing.
  virtual void endEdit();
  // Default: nothing.
  virtual void beginChanged(InstanceChangeReason reason);
  // Default: nothing.
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  // Default: nothing.
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  // Default: nothing.
  virtual void endChanged(InstanceChangeReason reason);
  // True when keyframes were converted; default: false.
  virtual bool upliftVegasKeyframes(const std::string& keyframeParameter);
  // True when the effect showed its about box; default: false.
  virtual bool invokeAbout();
  // True when the effect showed its help; default: false.
  virtual bool invokeHelp();
  // True when planes were set per clip; default: false.
  virtual bool getClipComponents(const ClipComponentsArguments& args,
                                 std::map<std::string, std::list<std::string>>& planesByClip);
  // True when views were set per clip; default: false.
  virtual bool getFrameViewsNeeded(const FrameViewsNeededArguments& args,
                                   std::map<std::string, std::list<int>>& viewsByClip);
  // True when a 3x3 transform (pixels) of transformClip was set; default: false.
  virtual bool getTransform(const TransformArguments& args, Clip*& transformClip,
                            double transformMatrix[9]);
  // True when a distortion of distortionClip was set; default: false.
  virtual bool getInverseDistortion(const InverseDistortionArguments& args, Clip*& distortionClip);
  // Interpolates a custom parameter; default: the first value.
  virtual void interpolateCustomParam(const InterpolateCustomArgs& args,
                                      std::string& interpolatedValue);
  // True when range (frames) was set; default: false, the host's default domain.
  virtual bool getTimeDomain(OfxRangeD& range);
  // An OpenGL context was attached; default: nothing.
  virtual void contextAttached();
  // The OpenGL context is going; default: nothing.
  virtual void contextDetached();

 private:
  OfxImageEffectHandle _effectHandle;
  PropertySet _effectProps;
  ContextEnum _context = eContextNone;
  std::map<std::string, Clip*> _fetchedClips;
};

namespace Private {
// The instance recorded on an effect handle, or null when none is.
ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle);
}  // namespace Private

}  // namespace OFX

#endif
