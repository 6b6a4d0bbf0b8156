#include "effect_loader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/cli_error.h"
#include "ofxImageEffect.h"
#include "recurva/host/host_error.h"

namespace recurva::cli {

namespace {

std::vector<std::string> offeredContexts(const host::Plugin& plugin) {
  return plugin.effectDescriptor().getStrings(kOfxImageEffectPropSupportedContexts);
}

// A plug-in that does not offer the filter context is refused for that, even where it
// describes itself in it when asked: the command renders filters only.
void refuseOtherContexts(const LoadedEffect& effect, const std::string& path) {
  if (effect.plugin == nullptr) return;
  std::vector<std::string> contexts;
  try {
    contexts = offeredContexts(*effect.plugin);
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

// The context to describe the plug-in in: the filter when it offers that, else the first
// context it offers. Throws CliError when it offers none.
std::string contextToDescribe(const host::Plugin& plugin, const std::string& path) {
  const std::vector<std::string> contexts = offeredContexts(plugin);
  if (contexts.empty()) throw failure("'" + path + "' offers no context to describe itself in");
  const bool filter =
      std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextFilter) != contexts.end();
  return filter ? kOfxImageEffectContextFilter : contexts.front();
}

// The steps of loadAndDescribe, with the context chosen from what describe declared.
void loadAndDescribeAny(host::Plugin& plugin, const std::string& path, std::string* context) {
  const auto check = [&](const char* step, OfxStatus status) {
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
      throw failure("cannot load the plug-in: " + path + ": " + step + ": plug-in answered " +
                    host::statusName(status));
    }
  };
  plugin.setHost();
  check("load", plugin.load());
  check("describe", plugin.describe());
  *context = contextToDescribe(plugin, path);
  check("describe in context", plugin.describeInContext(*context));
}

}  // namespace

std::unique_ptr<LoadedEffect> loadEffect(const PluginLocation& location, unsigned threads,
                                         EffectUse use, unsigned concurrentRenders) {
  auto effect = std::make_unique<LoadedEffect>();
  effect->location = location;
  host::HostSettings settings;
  if (threads > 0) settings.numCPUs = threads;
  settings.concurrentRenders = concurrentRenders;
  effect->host = std::make_unique<host::Host>(settings);
  const std::string path = location.bundle.empty() ? location.binary : location.bundle;
  try {
    effect->plugin = host::Plugin::open(*effect->host, path);
    if (use == EffectUse::kDescribe) {
      std::string context;
      loadAndDescribeAny(*effect->plugin, path, &context);
      effect->description = describeEffect(*effect->plugin, context);
      return effect;
    }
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
