#ifndef RECURVA_CLI_EFFECT_LOADER_H
#define RECURVA_CLI_EFFECT_LOADER_H

#include <memory>

#include "effect_description.h"
#include "plugin_location.h"
#include "recurva/host/host.h"
#include "recurva/host/plugin.h"

namespace recurva::cli {

// The plug-in loaded into a host and described in the filter context. The plug-in is destroyed
// before the host (members go in reverse order).
struct LoadedEffect {
  PluginLocation location;
  std::unique_ptr<host::Host> host;
  std::unique_ptr<host::Plugin> plugin;
  EffectDescription description;
};

// What the plug-in is loaded for: to render, which takes a filter, or to be described, which
// any effect can be, in the filter context when it offers that and else in the first it offers.
enum class EffectUse { kRender, kDescribe };

// Loads and describes the plug-in at `location` in a host that reports `threads` CPUs (the
// host's own default when 0) and keeps threads for `concurrentRenders` renders at once. Throws
// CliError naming the bundle when that fails, or when a plug-in to render offers no filter
// context.
std::unique_ptr<LoadedEffect> loadEffect(const PluginLocation& location, unsigned threads,
                                         EffectUse use = EffectUse::kRender,
                                         unsigned concurrentRenders = 1);

}  // namespace recurva::cli

#endif
