#ifndef OFXS_IMAGE_EFFECT_ARGS_H
#define OFXS_IMAGE_EFFECT_ARGS_H
// The arguments of the instance actions, as the dispatch reads them from inArgs, and the
// setters through which an instance answers into outArgs. Windows are in pixels at the render
// scale; regions of definition and interest in canonical coordinates.

#include <list>
#include <map>
#include <string>

#include "ofxCore.h"
#include "ofxsEnums.h"
#include "ofxsPropertySet.h"

namespace OFX {

class Clip;

struct RenderArguments {
  double time = 0.0;
  OfxPointD renderScale = {1.0, 1.0};
  OfxRectI renderWindow = {0, 0, 0, 0};
  FieldEnum fieldToRender = eFieldNone;
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool renderQualityDraft = false;
  // Image planes to render; empty, since no multi-plane extension is negotiated.
  std::list<std::string> planes;
};

struct SequenceRenderArguments {
  OfxRangeD frameRange = {0.0, 0.0};
  double frameStep = 1.0;
  bool isInteractive = false;
  OfxPointD renderScale = {1.0, 1.0};
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
};
using BeginSequenceRenderArguments = SequenceRenderArguments;
using EndSequenceRenderArguments = SequenceRenderArguments;

struct IsIdentityArguments {
  double time = 0.0;
  FieldEnum fieldToRender = eFieldNone;
  OfxRectI renderWindow = {0, 0, 0, 0};
  OfxPointD renderScale = {1.0, 1.0};
};

struct RegionOfDefinitionArguments {
  double time = 0.0;
  OfxPointD renderScale = {1.0, 1.0};
};

struct RegionsOfInterestArguments {
  double time = 0.0;
  OfxPointD renderScale = {1.0, 1.0};
  OfxRectD regionOfInterest = {0.0, 0.0, 0.0, 0.0};
};

struct FramesNeededArguments {
  double time = 0.0;
};

struct InstanceChangedArgs {
  InstanceChangeReason reason = eChangeUserEdit;
  double time = 0.0;
  OfxPointD renderScale = {1.0, 1.0};
};

// Arguments of operations that hosts reach only through their own extensions.
struct ClipComponentsArguments {
  double time = 0.0;
};
struct FrameViewsNeededArguments {
  double time = 0.0;
  int view = 0;
};
struct TransformArguments {
  double time = 0.0;
  OfxPointD renderScale = {1.0, 1.0};
  FieldEnum fieldToRender = eFieldNone;
};
struct InverseDistortionArguments {
  double time = 0.0;
  OfxPointD renderScale = {1.0, 1.0};
  FieldEnum fieldToRender = eFieldNone;
};
struct InterpolateCustomArgs {
  double time = 0.0;
  std::string value1, value2;
  double amount = 0.0;
};

// Writes "OfxImageClipPropRoI_<clip>" into outArgs; remembers whether anything was written.
class RegionOfInterestSetter {
 public:
  explicit RegionOfInterestSetter(const PropertySet& outArgs) : _outArgs(outArgs) {}
  void setRegionOfInterest(const Clip& clip, const OfxRectD& roi);
  bool didSomething() const { return _didSomething; }

 private:
  PropertySet _outArgs;
  bool _didSomething = false;
};

// Writes "OfxImageClipPropFrameRange_<clip>" into outArgs.
class FramesNeededSetter {
 public:
  explicit FramesNeededSetter(const PropertySet& outArgs) : _outArgs(outArgs) {}
  void setFramesNeeded(const Clip& clip, const OfxRangeD& range);
  bool didSomething() const { return _didSomething; }

 private:
  PropertySet _outArgs;
  bool _didSomething = false;
};

// Writes the clip preferences into outArgs.
class ClipPreferencesSetter {
 public:
  explicit ClipPreferencesSetter(const PropertySet& outArgs) : _outArgs(outArgs) {}
  void setClipComponents(const Clip& clip, PixelComponentEnum components);
  void setClipBitDepth(const Clip& clip, BitDepthEnum depth);
  void setPixelAspectRatio(const Clip& clip, double par);
  void setOutputFrameVarying(bool v);
  bool didSomething() const { return _didSomething; }

 private:
  PropertySet _outArgs;
  bool _didSomething = false;
};

}  // namespace OFX

#endif
