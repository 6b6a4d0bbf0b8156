#include "effect_loader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli_error.h"
#include "ofxImageEffect.h"
#include "recurva/host/host_error.h"

namespace recurva::cli {

namespace {

// A plug-in that does not offer the filter context is refused for that, even where it
// describes itself in it when asked: the command renders filters only.
void refuseOtherContexts(const LoadedEffect& effect, const std::string& path) {
  if (effect.plugin == nullptr) return;
  std::vector<std::string> contexts;
  try {
    contexts = effect.plugin->effectDescriptor().getStrings(kOfxImageEffectPropSupportedContexts);
  } catch (const std::exception&) {
    return;  // not described: the failure itself is the message
  }
  if (std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextFilter) != contexts.end()) {
    return;
  }
  std::string offered;
  for (const std::string& context : contexts) {
    offered += (offered.empty() ? "" : ", ") + context;
  }
  throw failure("'" + path + "' is not a filter (it offers " +
                (offered.empty() ? std::string("no context") : offered) +
                "); recurva renders filter-context effects");
}

}  // namespace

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
    refuseOtherContexts(*effect, path);
    effect->description = describeEffect(*effect->plugin, kOfxImageEffectContextFilter);
  } catch (const CliError&) {
    throw;
  } catch (const host::HostError& error) {
    refuseOtherContexts(*effect, path);
    // The host's message names the path and the step already.
    throw failure(std::string("cannot load the plug-in: ") + error.what());
  } catch (const std::exception& error) {
    throw failure("cannot load the plug-in '" + path + "': " + error.what());
  }
  return effect;
}

}  // namespace recurva::cli
