// One opened plug-in: the binary, its record and what it declared while describing itself.
#ifndef RECURVA_HOST_SRC_PLUGIN_STATE_H
#define RECURVA_HOST_SRC_PLUGIN_STATE_H

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "effect_objects.h"
#include "recurva/host/host.h"

namespace recurva::host {

class PluginState {
 public:
  PluginState(Host& host, std::string path, std::string binaryPath, void* library);
  // Sends the unload action if load succeeded, then closes the binary.
  ~PluginState();

  // Sends an action to the main entry with the calling thread marked as working for this
  // host and instance. An exception that leaks out of the plug-in answers kOfxStatErrFatal and
  // is counted in exceptionsCrossed, since the plug-in may answer that status itself.
  OfxStatus send(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                 OfxPropertySetHandle outArgs, InstanceState* instance);

  EffectObject* contextDescriptor(const std::string& context) const;

  Host& host;
  const std::shared_ptr<HostState> hostOwner;  // keeps the suites and pool alive
  HostState& hostState;
  const std::string path;
  const std::string binaryPath;
  void* library;
  OfxPlugin* record = nullptr;
  int numberOfPlugins = 0;
  bool loaded = false;
  std::atomic<long> exceptionsCrossed{0};
  std::unique_ptr<EffectObject> descriptor;
  std::map<std::string, std::unique_ptr<EffectObject>> contextDescriptors;
};

}  // namespace recurva::host

#endif
