#include "effect_loader.h"

#include "cli_error.h"
#include "ofxImageEffect.h"
#include "recurva/host/host_error.h"

namespace recurva::cli {

std::unique_ptr<LoadedEffect> loadEffect(const PluginLocation& location, unsigned threads) {
  auto effect = std::make_unique<LoadedEffect>();
  effect->location = location;
  host::HostSettings settings;
  if (threads > 0) settings.numCPUs = threads;
  effect->host = std::make_unique<host::Host>(settings);
  const std::string path = location.bundle.empty() ? location.binary : location.bundle;
  try {
    effect->plugin = host::Plugin::open(*effect->host, path);
    effect->plugin->loadAndDescribe(kOfxImageEffectContextFilter);
    effect->description = describeEffect(*effect->plugin, kOfxImageEffectContextFilter);
  } catch (const host::HostError& error) {
    // The host's message names the path and the step already.
    throw failure(std::string("cannot load the plug-in: ") + error.what());
  } catch (const std::exception& error) {
    throw failure("cannot load the plug-in '" + path + "': " + error.what());
  }
  return effect;
}

}  // namespace recurva::cli
