// Clip preferences as a host applies them: the host's defaults first, then the plug-in's
// answer checked against what the host and the plug-in itself declared, then applied to the
// clips. Only the Output clip changes: inputs are handed over as connected, so an input
// preference other than what is connected is refused rather than silently ignored.
#include <cmath>
#include <string>
#include <vector>

#include "host_state.h"
#include "instance_state.h"
#include "recurva/host/instance.h"

namespace recurva::host {
namespace {

bool listed(const PropertySet& set, const char* property, const std::string& value) {
  if (!set.has(property)) return false;
  for (const std::string& each : set.getStrings(property)) {
    if (each == value) return true;
  }
  return false;
}

// What the plug-in declared, in describe or in describe-in-context.
struct Declared {
  const PropertySet& main;
  const PropertySet* inContext;
  bool lists(const char* property, const std::string& value) const {
    return listed(main, property, value) ||
           (inContext != nullptr && listed(*inContext, property, value));
  }
  bool flag(const char* property) const {
    auto on = [&](const PropertySet& set) {
      return set.has(property) && set.wasSet(property) && set.getInt(property, 0) != 0;
    };
    return on(main) || (inContext != nullptr && on(*inContext));
  }
};

// The answer as the host takes it; `refusal` says why not when it cannot.
ClipPreferences settle(const InstanceState& s, const PropertySet& answer, std::string& refusal) {
  const PropertySet& hostProperties = s.host.properties();
  const EffectObject* inContext = s.pluginState.contextDescriptor(s.options.context);
  const Declared plugin{s.pluginState.descriptor->properties,
                        inContext != nullptr ? &inContext->properties : nullptr};
  ClipPreferences settled = s.preferences;
  const ClipObject& output = s.clip(kOfxImageEffectOutputClipName);
  const std::string outputDepth = answer.getString(kOfxImageClipPropDepth_ + output.name, 0);
  const std::string outputComponents =
      answer.getString(kOfxImageClipPropComponents_ + output.name, 0);
  // The host's own choice needs no check; what the plug-in changed does.
  const bool depthChanged = outputDepth != depthName(s.hostOutputDepth);
  if (depthChanged &&
      (!listed(hostProperties, kOfxImageEffectPropSupportedPixelDepths, outputDepth) ||
       !plugin.lists(kOfxImageEffectPropSupportedPixelDepths, outputDepth))) {
    refusal = "Output depth " + outputDepth + " is not one the host and the plug-in support";
    return settled;
  }
  if (outputComponents != componentsName(s.hostOutputComponents) &&
      (!listed(hostProperties, kOfxImageEffectPropSupportedComponents, outputComponents) ||
       !listed(output.properties, kOfxImageEffectPropSupportedComponents, outputComponents))) {
    refusal =
        "Output components " + outputComponents + " are not ones the host and the clip support";
    return settled;
  }
  const bool multipleDepths = plugin.flag(kOfxImageEffectPropSupportsMultipleClipDepths);
  for (const auto& clip : s.effect->clips) {
    if (clip.get() == &output || clip->image == nullptr) continue;
    const Image& image = *clip->image;
    const std::string depth = answer.getString(kOfxImageClipPropDepth_ + clip->name, 0);
    const std::string components = answer.getString(kOfxImageClipPropComponents_ + clip->name, 0);
    if (depth != depthName(image.depth()) || components != componentsName(image.components())) {
      refusal = clip->name + " asked as " + depth + " " + components +
                "; the host hands inputs over as connected (" + depthName(image.depth()) + " " +
                componentsName(image.components()) + ")";
      return settled;
    }
    if (depthChanged && !multipleDepths && depth != outputDepth) {
      refusal = "Output depth " + outputDepth + " differs from " + clip->name + "'s " + depth +
                " but the plug-in does not support multiple clip depths";
      return settled;
    }
  }
  const std::string parName = kOfxImageClipPropPAR_ + output.name;
  if (answer.wasSet(parName)) {
    const double par = answer.getDouble(parName, 0);
    if (!(std::isfinite(par) && par > 0.0)) {
      refusal = "Output pixel aspect ratio " + std::to_string(par) + " is not a ratio";
      return settled;
    }
    // Only a plug-in that handles clips of different ratios may choose the output's.
    if (plugin.flag(kOfxImageEffectPropSupportsMultipleClipPARs)) {
      settled.outputPixelAspectRatio = par;
    }
  }
  settled.outputDepth = depthFromName(outputDepth);
  settled.outputComponents = componentsFromName(outputComponents);
  settled.premultiplication = answer.getString(kOfxImageEffectPropPreMultiplication, 0);
  settled.continuousSamples = answer.getInt(kOfxImageClipPropContinuousSamples, 0) != 0;
  settled.frameVarying = answer.getInt(kOfxImageEffectFrameVarying, 0) != 0;
  // Frame rate and field order stay the host's: it says it cannot set them
  // (OfxImageEffectPropSetableFrameRate and ...SetableFielding are 0).
  return settled;
}

}  // namespace

OfxStatus Instance::askClipPreferences() {
  InstanceState& s = *state_;
  // The defaults first: what the clips hold if the plug-in asks for nothing, and what the
  // out-arguments start with.
  s.preferences = ClipPreferences{};
  s.preferences.outputDepth = s.outputDepth = s.hostOutputDepth;
  s.preferences.outputComponents = s.outputComponents = s.hostOutputComponents;
  for (const auto& clip : s.effect->clips) s.refreshClip(*clip);
  s.preferencesStale = true;

  const ActionResult answer = runAction(kOfxImageEffectActionGetClipPreferences);
  s.preferences.status = answer.status;
  if (answer.status == kOfxStatReplyDefault) {
    s.preferencesStale = false;
    return answer.status;
  }
  if (answer.status != kOfxStatOK) return answer.status;
  std::string refusal;
  ClipPreferences settled = settle(s, *answer.outArgs, refusal);
  if (!refusal.empty()) {
    s.preferences.status = kOfxStatErrValue;
    s.preferences.refusal = refusal;
    return kOfxStatErrValue;
  }
  s.preferences = settled;
  s.outputDepth = settled.outputDepth;
  s.outputComponents = settled.outputComponents;
  for (const auto& clip : s.effect->clips) s.refreshClip(*clip);
  s.preferencesStale = false;
  return answer.status;
}

const ClipPreferences& Instance::clipPreferences() const { return state_->preferences; }

}  // namespace recurva::host
