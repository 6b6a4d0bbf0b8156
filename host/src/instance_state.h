// One effect instance: its effect object, the output format the host chose, the render in
// progress and what the instance's actions did.
#ifndef RECURVA_HOST_SRC_INSTANCE_STATE_H
#define RECURVA_HOST_SRC_INSTANCE_STATE_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "effect_objects.h"
#include "plugin_state.h"
#include "recurva/host/counters.h"
#include "recurva/host/instance.h"

namespace recurva::host {

class InstanceState {
 public:
  InstanceState(Plugin& plugin, InstanceOptions options);
  ~InstanceState();

  // The clip's instance properties from what is connected to it now.
  void refreshClip(ClipObject& clip);
  // A parameter's value changed: the clip preferences are asked again if it is their slave.
  void noteParamChange(const std::string& name);
  ClipObject& clip(const std::string& name) const;    // std::invalid_argument if unknown
  ParamObject& param(const std::string& name) const;  // likewise

  // One abort() poll: counted, and true from poll number settings.abortAfterPolls of the
  // current render on, or while the render's abort flag is set.
  bool pollAbort();

  void countImageFetch(const std::string& clip);
  void countImageHandedOut();
  void countImageRelease();
  void countParamRead(const std::string& param);
  void countMultiThread(const MultiThreadCall& call);
  void countMessage(const PostedMessage& message);
  InstanceCounters counters() const;
  void resetCounters();

  Plugin& plugin;  // valid while the Plugin object lives
  const std::shared_ptr<PluginState> pluginOwner;
  PluginState& pluginState;
  HostState& host;
  const InstanceOptions options;
  std::unique_ptr<EffectObject> effect;
  bool created = false;
  // The Output clip's format: the host's choice, and what the clip preferences made of it.
  BitDepth hostOutputDepth = BitDepth::Byte;
  Components hostOutputComponents = Components::RGBA;
  double outputPixelAspectRatio;  // the host's: the project's, then the last render's
  BitDepth outputDepth = BitDepth::Byte;
  Components outputComponents = Components::RGBA;
  ClipPreferences preferences;
  bool preferencesStale = true;  // something they depend on changed since the last ask
  std::vector<std::string> preferencesSlaveParams;
  double effectiveOutputPixelAspectRatio() const {
    return preferences.outputPixelAspectRatio.value_or(outputPixelAspectRatio);
  }
  std::shared_ptr<Image> output;  // of the current or last render
  // The inputs of the render in progress as they are handed over (cut to the regions of
  // interest), by clip name; written before the render action, only read during it.
  std::map<std::string, std::shared_ptr<Image>> renderInputs;
  std::atomic<bool> creating{false};  // the create-instance action is running
  std::atomic<bool> rendering{false};
  std::atomic<long> pollsThisRender{0};
  std::atomic<const std::atomic<bool>*> abortFlag{nullptr};  // of the current render
  std::atomic<double> currentTime{0.0};

 private:
  mutable std::mutex countersMutex_;
  InstanceCounters counters_;
  std::atomic<long> abortPolls_{0};
  std::atomic<int> unreleasedImages_{0};
};

}  // namespace recurva::host

#endif
