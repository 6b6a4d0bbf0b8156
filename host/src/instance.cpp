// An effect instance: clips and parameters built from what the plug-in declared in its
// context, the host's choices for them, and the actions sent to the instance.
#include "recurva/host/instance.h"

#include <cmath>
#include <stdexcept>

#include "fetched_images.h"
#include "host_state.h"
#include "instance_state.h"
#include "regions_of_interest.h"

namespace recurva::host {
namespace {

// The description must have been made for this very context beforehand; a missing one is a mistake
// in the calling order, hence logic_error.
EffectObject& contextDescriptorOf(PluginState& plugin, const std::string& context) {
  EffectObject* descriptor = plugin.contextDescriptor(context);
  if (descriptor == nullptr) {
    throw std::logic_error(plugin.path + ": an instance needs the plug-in described in context " +
                           context);
  }
  return *descriptor;
}

std::vector<double> pair(OfxPointD point) { return {point.x, point.y}; }

// The descriptor's default as the parameter's first value.
ParamValue defaultOf(const ParamObject& param) {
  ParamValue value;
  const PropertySet& properties = param.properties;
  // A type without a value, or a descriptor without a default, gives an empty value: no numbers
  // and no text.
  if (!param.info.holdsValue || !properties.has(kOfxParamPropDefault)) return value;
  switch (param.info.valueKind) {
    case ValueKind::Int:
      // ParamValue keeps its numbers as doubles, so ints are widened here; checkValue() later
      // makes sure that they stay whole.
      for (int v : properties.getInts(kOfxParamPropDefault)) value.numbers.push_back(v);
      break;
    case ValueKind::Double:
      value.numbers = properties.getDoubles(kOfxParamPropDefault);
      break;
    default:
      value.text = properties.getString(kOfxParamPropDefault, 0);
      break;
  }
  return value;
}

// A spatial default given in normalised coordinates (0 to 1 across the project) as canonical
// coordinates, the way hosts hand such defaults to the instance: positions (the "Absolute"
// types) from the project's offset, sizes from zero.
ParamValue canonicalDefault(const ParamObject& param, ParamValue value,
                            const InstanceOptions& project) {
  const PropertySet& p = param.properties;
  if (!p.has(kOfxParamPropDefaultCoordinateSystem) || !p.has(kOfxParamPropDoubleType) ||
      p.getString(kOfxParamPropDefaultCoordinateSystem, 0) != kOfxParamCoordinatesNormalised) {
    return value;
  }
  const std::string type = p.getString(kOfxParamPropDoubleType, 0);
  // The length test also keeps the subtraction from wrapping round on a short name.
  const bool absolute = type.size() > 8 && type.compare(type.size() - 8, 8, "Absolute") == 0;
  // What is left between the 18 characters of the prefix and the suffix:
  // "OfxParamDoubleTypeXYAbsolute" has 28, and 28 - 18 - 8 = 2 leaves "XY".
  const std::string axes =
      type.substr(std::string("OfxParamDoubleType").size(), type.size() - 18 - (absolute ? 8 : 0));
  // Angles, scales, times and the like have no axis in the project, so their defaults stay as
  // declared.
  if (axes != "X" && axes != "Y" && axes != "XY") return value;
  for (std::size_t i = 0; i < value.numbers.size() && i < axes.size(); ++i) {
    const bool x = axes[i] == 'X';
    // For an "XYAbsolute" default of (0.5, 0.5), a project of 1920 by 1080 and an offset of (100,
    // 0), this gives 960 + 100 = 1060 and 540. Without the suffix it would be 960 and 540.
    value.numbers[i] *= x ? project.projectSize.x : project.projectSize.y;
    if (absolute) value.numbers[i] += x ? project.projectOffset.x : project.projectOffset.y;
  }
  return value;
}

// Throws unless the value has the shape the parameter type asks for. Callers run it before they
// touch the curve, so a refused value changes nothing.
void checkValue(const ParamObject& param, const ParamValue& value) {
  const ParamTypeInfo& info = param.info;
  if (!info.holdsValue) throw std::invalid_argument(param.name + " holds no value");
  if (info.valueKind == ValueKind::String) {
    // A text parameter takes its value from text alone; an empty text is accepted.
    if (!value.numbers.empty()) throw std::invalid_argument(param.name + " takes text");
    return;
  }
  if (int(value.numbers.size()) != info.dimension) {
    throw std::invalid_argument(param.name + " takes " + std::to_string(info.dimension) +
                                " number(s), not " + std::to_string(value.numbers.size()));
  }
  if (info.valueKind == ValueKind::Int) {
    for (double number : value.numbers) {
      // 3.0 passes and 2.5 does not. A NaN fails as well, since it is unequal to itself.
      if (number != std::trunc(number)) {
        throw std::invalid_argument(param.name + " takes whole numbers");
      }
    }
  }
}

}  // namespace

// ---- state ----------------------------------------------------------------------------------

InstanceState::InstanceState(Plugin& plugin, InstanceOptions options)
    : plugin(plugin),
      pluginOwner(plugin.state()),
      pluginState(*pluginOwner),
      host(pluginState.hostState),
      options(std::move(options)),
      outputPixelAspectRatio(this->options.pixelAspectRatio) {
  // Looked up before the effect is built, so a context not described throws at once. The member is
  // named as this->options because the constructor argument of that name has already been moved
  // from.
  EffectObject& descriptor = contextDescriptorOf(pluginState, this->options.context);
  effect = std::make_unique<EffectObject>(host, ObjectKind::EffectInstance,
                                          pluginState.record->pluginIdentifier);
  // The way back from a handle: the suite functions find this state through the pointer, and
  // several of them refuse an effect where it is null.
  effect->instance = this;

  PropertyStore& properties = effect->properties;
  properties.put(kOfxImageEffectPropContext, this->options.context);
  properties.put(kOfxImageEffectPropFrameRate, this->options.frameRate);
  properties.put(kOfxImageEffectPropProjectPixelAspectRatio, this->options.pixelAspectRatio);
  properties.put(kOfxImageEffectInstancePropEffectDuration, this->options.duration);
  properties.put(kOfxImageEffectPropProjectSize, pair(this->options.projectSize));
  properties.put(kOfxImageEffectPropProjectOffset, pair(this->options.projectOffset));
  properties.put(kOfxImageEffectPropProjectExtent, pair(this->options.projectExtent));
  properties.put(kOfxPropIsInteractive, this->options.interactive ? 1 : 0);
  // Lets the plug-in get from the instance to the descriptor of its context.
  properties.putPointer(kOfxImageEffectPropPluginHandle, descriptor.handle());
  properties.put(kOfxImageEffectPropSupportsTiles,
                 descriptor.properties.getInt(kOfxImageEffectPropSupportsTiles, 0));

  // Each clip starts from the properties the plug-in declared. The host's own values come
  // afterwards through refreshClip(); in the other order the copy would overwrite them.
  for (const auto& clipDescriptor : descriptor.clips) {
    auto clip =
        std::make_unique<ClipObject>(*effect, clipDescriptor->name, ObjectKind::ClipInstance);
    clip->properties.copyFrom(clipDescriptor->properties);
    effect->clips.push_back(std::move(clip));
  }
  for (const auto& clip : effect->clips) refreshClip(*clip);

  // Parameters whose change makes the clip preferences out of date; noteParamChange() compares
  // against this list.
  if (descriptor.properties.has(kOfxImageEffectPropClipPreferencesSlaveParam)) {
    preferencesSlaveParams =
        descriptor.properties.getStrings(kOfxImageEffectPropClipPreferencesSlaveParam);
  }
  effect->paramSet.properties.copyFrom(descriptor.paramSet.properties);
  const auto& overrides = host.settings().paramTypeOverrides;
  for (const auto& paramDescriptor : descriptor.paramSet.params) {
    auto param = std::make_unique<ParamObject>(effect->paramSet, paramDescriptor->name,
                                               paramDescriptor->type, ObjectKind::ParamInstance);
    param->properties.copyFrom(paramDescriptor->properties);
    // An override replaces just the type property the plug-in reads; the object itself was built
    // with the declared type and keeps treating its value that way. It has to follow copyFrom(),
    // which would bring the declared type back.
    if (auto found = overrides.find(param->name); found != overrides.end()) {
      param->properties.put(kOfxParamPropType, found->second);
    }
    // Read from the properties copied above, so the copy must come first. The parameter starts
    // without keys, with one value for all times.
    param->curve.setConstant(canonicalDefault(*param, defaultOf(*param), this->options));
    effect->paramSet.params.push_back(std::move(param));
  }
}

// The registry of fetched images holds plain pointers to this state, so its entries must go before
// the state does.
InstanceState::~InstanceState() { forgetImagesOf(this); }

// Rewrites what a clip reports from its image and from the output format. It has to run again
// after a change to either, as setOutputFormat(), connectClip() and render() do.
void InstanceState::refreshClip(ClipObject& clip) {
  PropertyStore& p = clip.properties;
  const bool isOutput = clip.name == kOfxImageEffectOutputClipName;
  // The Output clip takes its format from outputDepth and outputComponents, as its image is
  // allocated afresh for each render.
  const Image* image = isOutput ? nullptr : clip.image.get();
  // An input without an image reports what clip preferences would give it: the output's format.
  const BitDepth depth = image != nullptr ? image->depth() : outputDepth;
  const Components components = image != nullptr ? image->components() : outputComponents;
  const double par = image != nullptr ? image->pixelAspectRatio : effectiveOutputPixelAspectRatio();
  // Output counts as connected even before the first render.
  p.put(kOfxImageClipPropConnected, isOutput || image != nullptr ? 1 : 0);
  // The mapped and unmapped properties get equal values here and below, so the plug-in sees no
  // conversion between the clip's own format and the one it is handed.
  p.put(kOfxImageEffectPropPixelDepth, depthName(depth));
  p.put(kOfxImageClipPropUnmappedPixelDepth, depthName(depth));
  p.put(kOfxImageEffectPropComponents, componentsName(components));
  p.put(kOfxImageClipPropUnmappedComponents, componentsName(components));
  p.put(kOfxImagePropPixelAspectRatio, par);
  p.put(kOfxImageEffectPropPreMultiplication,
        image != nullptr ? image->premultiplication : preferences.premultiplication);
  // Continuous samples come from the clip preferences and describe the output, so inputs are left
  // alone.
  if (isOutput) p.put(kOfxImageClipPropContinuousSamples, preferences.continuousSamples ? 1 : 0);
  p.put(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
  p.put(kOfxImageEffectPropFrameRate, options.frameRate);
  p.put(kOfxImageEffectPropUnmappedFrameRate, options.frameRate);
  // Runs from 0 to the duration, whatever image is connected.
  p.put(kOfxImageEffectPropFrameRange, std::vector<double>{0.0, options.duration});
  p.put(kOfxImageEffectPropUnmappedFrameRange, std::vector<double>{0.0, options.duration});
}

// Marks the preferences as out of date; the question itself is put to the plug-in by the next
// render. Changes to parameters it did not list cost nothing.
void InstanceState::noteParamChange(const std::string& name) {
  for (const std::string& slave : preferencesSlaveParams) {
    if (slave == name) preferencesStale = true;
  }
}

// Lookup for the host's side: a wrong name throws, while the suite's clipGetHandle answers the
// plug-in with a status.
ClipObject& InstanceState::clip(const std::string& name) const {
  ClipObject* found = effect->findClip(name);
  if (found == nullptr) throw std::invalid_argument("no clip named " + name);
  return *found;
}

ParamObject& InstanceState::param(const std::string& name) const {
  ParamObject* found = effect->paramSet.find(name);
  if (found == nullptr) throw std::invalid_argument("no parameter named " + name);
  return *found;
}

// Answers yes once the configured number of polls has passed or the caller's flag is set. The
// number counts within one render, while abortPolls_ goes on across renders until the counters are
// reset.
bool InstanceState::pollAbort() {
  ++abortPolls_;
  // The old value is used, so polls count from 0: with a limit of 3 the first three answer no and
  // the fourth yes, and with 0 the first one already answers yes. A negative limit turns this off.
  const long poll = pollsThisRender++;
  const long after = host.settings().abortAfterPolls;
  // Loaded once into a local, so the null test and the read use the same pointer even if render()
  // clears the member in between.
  const std::atomic<bool>* flag = abortFlag.load();
  return (after >= 0 && poll >= after) || (flag != nullptr && flag->load());
}

void InstanceState::countImageFetch(const std::string& clip) {
  // The maps and vectors in counters_ are not safe to change from several threads, and a plug-in
  // may call the suites from many.
  std::lock_guard lock(countersMutex_);
  ++counters_.imageFetches[clip];
}

// Kept apart from counters_ and merged in by counters().
void InstanceState::countImageHandedOut() { ++unreleasedImages_; }

// Lowers the number of images still out and adds to the number released; a balanced plug-in brings
// the first back to zero.
void InstanceState::countImageRelease() {
  --unreleasedImages_;
  std::lock_guard lock(countersMutex_);
  ++counters_.imagesReleased;
}

void InstanceState::countParamRead(const std::string& param) {
  std::lock_guard lock(countersMutex_);
  ++counters_.paramReads[param];
  ++counters_.paramReadsTotal;
}

void InstanceState::countMultiThread(const MultiThreadCall& call) {
  std::lock_guard lock(countersMutex_);
  counters_.multiThreadCalls.push_back(call);
}

void InstanceState::countMessage(const PostedMessage& message) {
  std::lock_guard lock(countersMutex_);
  counters_.messages.push_back(message);
}

// Returns a copy taken under the lock, with the two separately kept counts filled in, so the
// caller can read it while the plug-in goes on counting.
InstanceCounters InstanceState::counters() const {
  std::lock_guard lock(countersMutex_);
  InstanceCounters copy = counters_;
  copy.abortPolls = abortPolls_;
  copy.unreleasedImages = unreleasedImages_;
  return copy;
}

// The count of unreleased images is kept: the plug-in still holds those images, and their later
// release would take a cleared count below zero.
void InstanceState::resetCounters() {
  std::lock_guard lock(countersMutex_);
  counters_ = {};
  abortPolls_ = 0;
}

// ---- instance -------------------------------------------------------------------------------

Instance::Instance(Plugin& plugin, InstanceOptions options)
    : state_(std::make_unique<InstanceState>(plugin, std::move(options))) {}

// The destroy action goes out only for an instance that was created and not yet destroyed, so an
// earlier call of destroy() is not repeated.
Instance::~Instance() {
  if (state_->created) destroy();
}

Plugin& Instance::plugin() { return state_->plugin; }
OfxImageEffectHandle Instance::handle() const { return state_->effect->handle(); }
const PropertySet& Instance::properties() const { return state_->effect->properties; }
bool Instance::created() const { return state_->created; }

OfxStatus Instance::create() {
  // Set just for the length of the action; clipGetHandle applies its configured refusals while it
  // is true.
  state_->creating = true;
  OfxStatus status =
      state_->pluginState.send(kOfxActionCreateInstance, handle(), nullptr, nullptr, state_.get());
  state_->creating = false;
  // Both answers count as success, since a plug-in that does not handle the action replies with
  // the default. After any other answer render() throws and the destructor sends no destroy
  // action.
  state_->created = status == kOfxStatOK || status == kOfxStatReplyDefault;
  // Hosts ask for the clip preferences as soon as the instance exists. A failing answer here
  // is not the creation's: the next render asks again and fails with it.
  if (state_->created) askClipPreferences();
  return status;
}

// The instance counts as gone whatever the plug-in answers, so a failed destroy is not sent again
// by the destructor.
OfxStatus Instance::destroy() {
  OfxStatus status =
      state_->pluginState.send(kOfxActionDestroyInstance, handle(), nullptr, nullptr, state_.get());
  state_->created = false;
  return status;
}

// In the order in which the plug-in defined the clips.
std::vector<std::string> Instance::clipNames() const {
  std::vector<std::string> names;
  for (const auto& clip : state_->effect->clips) names.push_back(clip->name);
  return names;
}

OfxImageClipHandle Instance::clipHandle(const std::string& clip) const {
  return state_->clip(clip).handle();
}

const PropertySet& Instance::clipProperties(const std::string& clip) const {
  return state_->clip(clip).properties;
}

// Sets the format of the output and, with it, what inputs without an image report, which is why
// every clip is refreshed and not just Output.
void Instance::setOutputFormat(BitDepth depth, Components components) {
  InstanceState& s = *state_;
  // Two copies: the host's own choice, and the format in force, which render() allocates with.
  s.hostOutputDepth = s.outputDepth = depth;
  s.hostOutputComponents = s.outputComponents = components;
  s.preferencesStale = true;
  for (const auto& clip : s.effect->clips) s.refreshClip(*clip);
}

// Connects an image or, with null, disconnects the clip. Null is accepted for Output too, where it
// changes no image.
void Instance::connectClip(const std::string& clip, std::shared_ptr<Image> image) {
  ClipObject& target = state_->clip(clip);
  if (target.name == kOfxImageEffectOutputClipName && image != nullptr) {
    throw std::invalid_argument("the host allocates the Output image itself");
  }
  // Images the plug-in has fetched and not released keep their own share, so replacing one here
  // does not pull its pixels away.
  target.image = std::move(image);
  // The preferences depend on the formats of the inputs, so the next render asks for them again.
  state_->preferencesStale = true;
  state_->refreshClip(target);
}

void Instance::connectSource(Image image) {
  connectClip(kOfxImageEffectSimpleSourceClipName, std::make_shared<Image>(std::move(image)));
}

void Instance::disconnectClip(const std::string& clip) { connectClip(clip, nullptr); }

std::vector<std::string> Instance::paramNames() const {
  std::vector<std::string> names;
  for (const auto& param : state_->effect->paramSet.params) names.push_back(param->name);
  return names;
}

OfxParamHandle Instance::paramHandle(const std::string& param) const {
  return state_->param(param).handle();
}

const PropertySet& Instance::paramProperties(const std::string& param) const {
  return state_->param(param).properties;
}

// Replaces the whole curve, keys included, by one value for all times.
void Instance::setParam(const std::string& name, ParamValue value) {
  ParamObject& param = state_->param(name);
  checkValue(param, value);
  // Readers such as paramValue() take the same mutex, so none sees a curve half replaced. The
  // value was checked before, outside the lock.
  std::lock_guard lock(param.valueMutex);
  param.curve.setConstant(std::move(value));
  state_->noteParamChange(name);
}

void Instance::setParamKeys(const std::string& name, std::vector<Keyframe> keys) {
  ParamObject& param = state_->param(name);
  if (keys.empty()) throw std::invalid_argument(name + ": keyframes need at least one key");
  // Every key is checked before the curve changes, so one bad key leaves the old curve in force.
  for (const Keyframe& key : keys) {
    checkValue(param, key.value);
    if (std::isnan(key.time)) throw std::invalid_argument(name + ": a key at a time not a number");
  }
  std::lock_guard lock(param.valueMutex);
  param.curve.setKeys(std::move(keys));
  state_->noteParamChange(name);
}

ParamValue Instance::paramValue(const std::string& name, OfxTime time) const {
  ParamObject& param = state_->param(name);
  std::lock_guard lock(param.valueMutex);
  return param.curve.valueAt(time);
}

// Settles the clip preferences, allocates the output, cuts the inputs if asked to, then sends the
// render action. The order matters: the preferences decide the format of the output, and the
// output must be in place before the plug-in fetches it.
OfxStatus Instance::render(const RenderRequest& request) {
  InstanceState& s = *state_;
  if (!s.created) throw std::logic_error("render before create() succeeded");
  // The pixel aspect ratio of the output is part of what clip preferences start from, so a new one
  // makes the old answer out of date.
  if (request.pixelAspectRatio != s.outputPixelAspectRatio) {
    s.outputPixelAspectRatio = request.pixelAspectRatio;
    s.preferencesStale = true;
  }
  // Counts as success further down when the preferences are still valid and nothing is asked.
  OfxStatus asked = kOfxStatReplyDefault;
  if (s.preferencesStale) asked = askClipPreferences();
  // Cleared by the fill, every byte and the padding with them: not cleared twice.
  ImageLayout outputLayout = request.outputLayout;
  outputLayout.cleared = false;
  auto output =
      std::make_shared<Image>(s.outputDepth, s.outputComponents,
                              request.outputBounds.value_or(request.window), outputLayout);
  // Gives every byte a known value, so pixels the plug-in leaves unwritten can be told by it.
  output->fillBytes(request.outputFill);
  output->renderScale = request.renderScale;
  output->pixelAspectRatio = s.effectiveOutputPixelAspectRatio();
  output->premultiplication = s.preferences.premultiplication;
  output->field = request.field;
  // Brings the Output clip's properties into line with the format and aspect ratio this render
  // uses, before the plug-in can read them.
  s.refreshClip(s.clip(kOfxImageEffectOutputClipName));
  // Replaces the previous output; whoever got that one from sharedOutputImage() still holds it.
  s.output = std::move(output);
  // Even a render the preferences fail leaves a fresh output (in the host's defaults) behind.
  if (asked != kOfxStatOK && asked != kOfxStatReplyDefault) return asked;

  // Lives on the stack, so its handle is valid for the length of this call and no longer.
  PropertyStore inArgs(s.host.settings(), *actionInArgsTable(kOfxImageEffectActionRender),
                       {ObjectKind::ActionInArgs, kOfxImageEffectActionRender, "", ""});
  const OfxRectI w = request.window;
  inArgs.put(kOfxPropTime, request.time);
  inArgs.put(kOfxImageEffectPropFieldToRender, request.field);
  inArgs.put(kOfxImageEffectPropRenderWindow, std::vector<int>{w.x1, w.y1, w.x2, w.y2});
  inArgs.put(kOfxImageEffectPropRenderScale, pair(request.renderScale));
  inArgs.put(kOfxImageEffectPropSequentialRenderStatus, request.sequentialRender ? 1 : 0);
  inArgs.put(kOfxImageEffectPropInteractiveRenderStatus, request.interactiveRender ? 1 : 0);
  inArgs.put(kOfxImageEffectPropRenderQualityDraft, request.draft ? 1 : 0);

  // Empty means that clipGetImage hands out the whole connected images, which is the case unless
  // the cut below fills it.
  s.renderInputs.clear();
  if (request.inputRegion == InputRegion::RegionOfInterest) {
    const OfxStatus status = cutInputsToRegionsOfInterest(request);
    // A failure here ends the render before its action is sent; the new output keeps its fill.
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) return status;
  }

  // Reset after the regions of interest are asked for, so polls made during that action do not use
  // up the limit of this render.
  s.pollsThisRender = 0;
  s.currentTime = request.time;
  s.abortFlag = request.abortFlag;
  // From here clipGetImage hands out the Output image and the cut inputs.
  s.rendering = true;
  OfxStatus status =
      s.pluginState.send(kOfxImageEffectActionRender, handle(), inArgs.handle(), nullptr, &s);
  s.rendering = false;
  // The flag belongs to the caller and may end with the request, so the pointer is not kept past
  // the action.
  s.abortFlag = nullptr;
  // Drops the cuts; one the plug-in has not released lives on through its share in the registry of
  // fetched images.
  s.renderInputs.clear();
  return status;
}

// Asks the plug-in which part of each input it needs and stores a cut of each connected input
// under the clip's name, where clipGetImage looks during the render. On a failing answer nothing
// is stored.
OfxStatus Instance::cutInputsToRegionsOfInterest(const RenderRequest& request) {
  InstanceState& s = *state_;
  ActionArguments arguments;
  arguments.time = request.time;
  arguments.renderScale = request.renderScale;
  // Regions of interest are in canonical coordinates, while the render window is in pixels.
  arguments.regionOfInterest =
      canonicalOf(request.window, request.renderScale, request.pixelAspectRatio);
  const ActionResult answer = runAction(kOfxImageEffectActionGetRegionsOfInterest, arguments);
  if (answer.status != kOfxStatOK && answer.status != kOfxStatReplyDefault) return answer.status;
  for (const auto& clip : s.effect->clips) {
    // An unconnected clip has nothing to cut, and the output is what the render writes.
    if (clip->image == nullptr || clip->name == kOfxImageEffectOutputClipName) continue;
    const std::string property = kOfxImageClipPropRoI_ + clip->name;
    // Filled with the window before the action: the default where the plug-in set nothing.
    OfxRectD region = arguments.regionOfInterest;
    // Four values are needed, x1, y1, x2 and y2; with any other number the window's region stays
    // in force.
    if (answer.outArgs->has(property) && answer.outArgs->dimension(property) == 4) {
      const std::vector<double> r = answer.outArgs->getDoubles(property);
      region = {r[0], r[1], r[2], r[3]};
    }
    const Image& image = *clip->image;
    // Goes back to pixels with the scale and aspect ratio of the input itself, which may differ
    // from those of the request. The margin and the image's bounds go in as well.
    const OfxRectI pixels = pixelsWithin(region, image.renderScale, image.pixelAspectRatio,
                                         request.inputMargin, image.bounds());
    s.renderInputs[clip->name] = cutImage(clip->image, pixels);
  }
  return answer.status;
}

// The reference is good until the next render replaces the output; sharedOutputImage() gives a
// share that outlasts it.
const Image& Instance::outputImage() const {
  if (state_->output == nullptr) throw std::logic_error("no render yet");
  return *state_->output;
}

// Null before the first render, where outputImage() throws.
std::shared_ptr<Image> Instance::sharedOutputImage() const { return state_->output; }

namespace {

// The argument set of an action from its table; rows named "…_" become one row per clip: all
// clips for clip preferences, the input clips for the others.
std::shared_ptr<PropertyStore> argumentsFor(const InstanceState& s, const PropertyTable* table,
                                            ObjectKind kind, const std::string& action) {
  // An action without a table has no such argument set, and runAction() then passes a null handle.
  if (table == nullptr) return nullptr;
  PropertyTable plain;
  std::vector<const PropertyRow*> perClip;
  for (const PropertyRow& row : *table) {
    // A trailing underscore marks a name to be completed by a clip: "OfxImageClipPropRoI_" with
    // the clip "Source" becomes "OfxImageClipPropRoI_Source".
    if (std::string(row.name).back() == '_') {
      perClip.push_back(&row);
    } else {
      plain.push_back(row);
    }
  }
  // Created with the plain rows first; the rows per clip are added one by one, as their names
  // depend on the instance.
  auto arguments = std::make_shared<PropertyStore>(s.host.settings(), plain,
                                                   PropertyOwner{kind, action, "", ""});
  const bool allClips = action == kOfxImageEffectActionGetClipPreferences;
  for (const PropertyRow* row : perClip) {
    for (const auto& clip : s.effect->clips) {
      if (allClips || clip->name != kOfxImageEffectOutputClipName) {
        arguments->addProperty(*row, row->name + clip->name);
      }
    }
  }
  return arguments;
}

}  // namespace

// Sends any action by name: builds both argument sets from its tables, fills them from the given
// values, and returns the status with the sets. It does not set the rendering flag, so an action
// sent outside a render cannot fetch the Output image.
ActionResult Instance::runAction(const std::string& action, const ActionArguments& a) {
  InstanceState& s = *state_;
  auto in = argumentsFor(s, actionInArgsTable(action), ObjectKind::ActionInArgs, action);
  auto out = argumentsFor(s, actionOutArgsTable(action), ObjectKind::ActionOutArgs, action);
  if (in != nullptr) {
    // Each action's table decides which of these exist; put() skips the others.
    const OfxRectI w = a.renderWindow;
    const OfxRectD roi = a.regionOfInterest;
    in->put(kOfxPropTime, a.time);
    in->put(kOfxImageEffectPropRenderScale, pair(a.renderScale));
    in->put(kOfxImageEffectPropRenderWindow, std::vector<int>{w.x1, w.y1, w.x2, w.y2});
    in->put(kOfxImageEffectPropFieldToRender, a.field);
    in->put(kOfxImageEffectPropRegionOfInterest,
            std::vector<double>{roi.x1, roi.y1, roi.x2, roi.y2});
    in->put(kOfxImageEffectPropFrameRange, std::vector<double>{a.frameRange.min, a.frameRange.max});
    in->put(kOfxImageEffectPropFrameStep, a.frameStep);
    in->put(kOfxPropIsInteractive, a.interactive ? 1 : 0);
    in->put(kOfxImageEffectPropInteractiveRenderStatus, a.interactive ? 1 : 0);
    in->put(kOfxPropChangeReason, a.changeReason);
    in->put(kOfxPropType, a.changedType);
    in->put(kOfxPropName, a.changedName);
  }
  // The out arguments are filled before the action, so a plug-in that leaves one alone, or replies
  // with the default, still yields a usable answer.
  if (out != nullptr && action == kOfxImageEffectActionGetClipPreferences) {
    // What the host would do without the plug-in's preferences.
    for (const auto& clip : s.effect->clips) {
      // Each clip is proposed the format it reports now, which refreshClip() wrote.
      out->put(kOfxImageClipPropComponents_ + clip->name,
               clip->properties.getString(kOfxImageEffectPropComponents, 0));
      out->put(kOfxImageClipPropDepth_ + clip->name,
               clip->properties.getString(kOfxImageEffectPropPixelDepth, 0));
      out->put(kOfxImageClipPropPAR_ + clip->name,
               clip->properties.getDouble(kOfxImagePropPixelAspectRatio, 0));
    }
    out->put(kOfxImageEffectPropFrameRate, s.options.frameRate);
    out->put(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
    out->put(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
  }
  if (out != nullptr && action == kOfxImageEffectActionGetRegionsOfInterest) {
    // The OpenFX default: of every input, the region asked of the output.
    const OfxRectD roi = a.regionOfInterest;
    for (const auto& clip : s.effect->clips) {
      // The output has no region of interest property, as argumentsFor() leaves it out for this
      // action.
      if (clip->name == kOfxImageEffectOutputClipName) continue;
      out->put(kOfxImageClipPropRoI_ + clip->name,
               std::vector<double>{roi.x1, roi.y1, roi.x2, roi.y2});
    }
  }
  // Set before the action goes out, as render() does, so that it holds this action's time while
  // the plug-in runs.
  s.currentTime = a.time;
  ActionResult result;
  result.status = s.pluginState.send(action.c_str(), handle(), in ? in->handle() : nullptr,
                                     out ? out->handle() : nullptr, &s);
  // The result shares ownership of both sets, so the caller can read the plug-in's answers after
  // this call; either may be null.
  result.inArgs = in;
  result.outArgs = out;
  return result;
}

InstanceCounters Instance::counters() const { return state_->counters(); }
void Instance::resetCounters() { state_->resetCounters(); }

}  // namespace recurva::host
