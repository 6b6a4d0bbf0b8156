// An effect instance: made from a described Plugin in one context, with the clips and
// parameters the plug-in declared there, rendered frame by frame.
//
// Conventions:
// - Pixels vs canonical: render windows, image bounds and everything of RenderRequest are in
//   pixels at the render scale; parameter values are passed exactly as given (a spatial
//   parameter is in canonical coordinates, as the plug-in declared it).
// - Clips: the host decides the Output clip's depth and components (setOutputFormat, RGBA
//   8-bit by default); an input clip gets an Image (connectClip) or stays unconnected, and
//   then clipGetImage on it answers kOfxStatFailed. Images are shared with the caller.
// - Parameters start at the descriptor's "OfxParamPropDefault" (a spatial default declared
//   normalised, turned into canonical coordinates over the project). A constant holds at every
//   time; keyframes are linear between keys for double types and stepped (the value of the
//   last key at or before t) for integer, boolean and choice; before the first key the first
//   key's value holds, after the last the last one's.
// - render() allocates a fresh output image, every byte set to RenderRequest::outputFill, so a
//   test can tell pixels the plug-in never wrote; clipGetImage on "Output" hands it over, and
//   outputImage() returns it afterwards. Images the plug-in fetched and did not release are
//   counted in counters().unreleasedImages.
// - Clip preferences are asked as hosts ask them (askClipPreferences): after create() succeeds,
//   and again before the next render once a clip was connected or disconnected, the output
//   format or the pixel aspect ratio changed, or a parameter the plug-in named as a clip
//   preferences slave changed. What the plug-in may ask is honoured: the Output clip's depth and
//   components (among those the host and the plug-in support), its pixel aspect ratio (with
//   multiple clip PARs), its premultiplication and continuous samples, frame varying.
// - Inputs are handed over cut to the regions of interest the plug-in asks for before each
//   render (RenderRequest::inputRegion); the cut keeps the image's layout and what it reports.
// - Regions of definition the host reports (clipGetRegionOfDefinition) are canonical: pixels
//   divided by the render scale, x multiplied by the pixel aspect ratio.
// - Misuse by the caller (an unknown clip or parameter name, a value of the wrong dimension)
//   throws std::invalid_argument; the plug-in's answers are returned as statuses.
// - One instance renders one frame at a time; different instances may render at once on
//   different threads. The destructor sends the destroy-instance action if create()
//   succeeded; the plug-in stays loaded until its last instance is gone.
#ifndef RECURVA_HOST_INSTANCE_H
#define RECURVA_HOST_INSTANCE_H

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "recurva/host/counters.h"
#include "recurva/host/image.h"
#include "recurva/host/param_value.h"
#include "recurva/host/plugin.h"
#include "recurva/host/property_set.h"

namespace recurva::host {

// The project the instance lives in, as its property set reports it, and what the host
// withholds while the instance is being created.
struct InstanceOptions {
  std::string context = kOfxImageEffectContextFilter;
  OfxPointD projectSize{1920.0, 1080.0};  // canonical
  OfxPointD projectOffset{0.0, 0.0};
  OfxPointD projectExtent{1920.0, 1080.0};
  double pixelAspectRatio = 1.0;
  double frameRate = 25.0;
  double duration = 1.0;
  bool interactive = false;
  // During the create-instance action, clipGetHandle of a clip / paramGetHandle of a parameter
  // of this name answers the status and hands out no handle; outside it they answer as usual.
  // Per instance rather than per host, so that one plug-in can meet a refused creation and a
  // healthy one side by side.
  std::map<std::string, OfxStatus> refusedClipHandles;
  std::map<std::string, OfxStatus> refusedParamHandles;
};

// What of each connected input a render hands over.
enum class InputRegion {
  // As hosts that honour regions of interest do: the regions-of-interest action is sent first,
  // asking for the render window (canonical), and each input is handed over cut to the region
  // the plug-in answered for it (the window itself when it answers the default), within the
  // image's bounds. A failing answer fails the render with its status.
  RegionOfInterest,
  // The connected images as they are; no regions-of-interest action.
  Whole,
};

struct RenderRequest {
  OfxTime time = 0.0;
  OfxRectI window{0, 0, 0, 0};  // pixels at the render scale
  OfxPointD renderScale{1.0, 1.0};
  std::string field = kOfxImageFieldNone;
  std::optional<OfxRectI> outputBounds;  // the render window when empty
  double pixelAspectRatio = 1.0;         // of the output image and the Output clip
  ImageLayout outputLayout;
  unsigned char outputFill = 0;  // every byte of the output before the render
  bool sequentialRender = false;
  bool interactiveRender = false;
  bool draft = false;
  // While it is set, abort() answers true: how a caller stops a render that is no longer
  // wanted. Read at every poll; the caller keeps it alive until render() returns.
  const std::atomic<bool>* abortFlag = nullptr;
  InputRegion inputRegion = InputRegion::RegionOfInterest;
  // Pixels added on every side of each region of interest before the cut (negative: taken
  // off), so that a test can hand a plug-in more or less than it asked for.
  int inputMargin = 0;
};

// What the host puts into the in-arguments of the actions runAction sends; each action takes
// the fields its argument table lists.
struct ActionArguments {
  OfxTime time = 0.0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{0, 0, 0, 0};
  std::string field = kOfxImageFieldNone;
  OfxRectD regionOfInterest{0.0, 0.0, 0.0, 0.0};
  OfxRangeD frameRange{0.0, 0.0};
  double frameStep = 1.0;
  bool interactive = false;
  std::string changeReason = kOfxChangeUserEdited;
  std::string changedType = kOfxTypeParameter;  // instance-changed: what changed
  std::string changedName;
};

struct ActionResult {
  OfxStatus status = kOfxStatOK;
  std::shared_ptr<const PropertySet> inArgs;   // null for actions without arguments
  std::shared_ptr<const PropertySet> outArgs;  // null for actions without out-arguments
};

// What the last clip-preferences action settled: the host's defaults (setOutputFormat, the
// render's pixel aspect ratio) wherever the plug-in asked for nothing.
struct ClipPreferences {
  OfxStatus status = kOfxStatReplyDefault;  // of the last ask
  // Why the host refused the answer (status kOfxStatErrValue then; the defaults hold).
  std::string refusal;
  BitDepth outputDepth = BitDepth::Byte;
  Components outputComponents = Components::RGBA;
  std::optional<double> outputPixelAspectRatio;  // when the plug-in set one it may set
  std::string premultiplication = kOfxImagePreMultiplied;
  bool continuousSamples = false;
  bool frameVarying = false;
};

class InstanceState;

class Instance {
 public:
  // std::logic_error unless the plug-in was described in options.context.
  explicit Instance(Plugin& plugin, InstanceOptions options = {});
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  Plugin& plugin();  // valid while the Plugin object lives
  OfxImageEffectHandle handle() const;
  const PropertySet& properties() const;

  // The create- and destroy-instance actions.
  OfxStatus create();
  OfxStatus destroy();
  bool created() const;

  // Clips, in definition order.
  std::vector<std::string> clipNames() const;
  OfxImageClipHandle clipHandle(const std::string& clip) const;
  const PropertySet& clipProperties(const std::string& clip) const;
  // The host's choice for the Output clip; the plug-in's clip preferences may override it.
  void setOutputFormat(BitDepth depth, Components components);
  void connectClip(const std::string& clip, std::shared_ptr<Image> image);  // null disconnects
  void connectSource(Image image);
  void disconnectClip(const std::string& clip);

  // Parameters, in definition order.
  std::vector<std::string> paramNames() const;
  OfxParamHandle paramHandle(const std::string& param) const;
  const PropertySet& paramProperties(const std::string& param) const;
  void setParam(const std::string& param, ParamValue value);
  void setParamKeys(const std::string& param, std::vector<Keyframe> keys);
  // The value the plug-in would read at that time; not counted as a read.
  ParamValue paramValue(const std::string& param, OfxTime time) const;

  // The clip-preferences action now, applied to the clips. kOfxStatErrValue when the answer asks
  // what the host cannot give (clipPreferences().refusal says what); a failing answer returns
  // its status. In both cases the host's defaults hold and the next render asks again, and
  // fails with that status if it fails again.
  OfxStatus askClipPreferences();
  const ClipPreferences& clipPreferences() const;

  OfxStatus render(const RenderRequest& request);
  // The output image of the last render; std::logic_error before the first.
  const Image& outputImage() const;
  std::shared_ptr<Image> sharedOutputImage() const;

  // Any other instance action with the host's standard arguments (OfxActionPurgeCaches,
  // OfxImageEffectActionGetRegionOfDefinition, ...). A name the host has no argument table
  // for is sent with null arguments.
  ActionResult runAction(const std::string& action, const ActionArguments& arguments = {});

  InstanceCounters counters() const;
  void resetCounters();

 private:
  // The regions-of-interest action for the request's window, and the inputs cut to its answer.
  OfxStatus cutInputsToRegionsOfInterest(const RenderRequest& request);

  std::unique_ptr<InstanceState> state_;
};

}  // namespace recurva::host

#endif
