#ifndef RECURVA_CLI_INFO_H
#define RECURVA_CLI_INFO_H

#include <functional>
#include <string>

#include "plugin/effect_description.h"

// `recurva info`: what a host is told about the effect, as text for people or JSON for scripts.
// Both hold the same facts: identifier, version, label, group, contexts (and the one described),
// depths, the clips with
// their components, and every parameter in the plug-in's order with its type, label, default,
// display range and hint (choices with their options, doubles with their double type), and the
// command-line option that sets it.
namespace recurva::cli {

// The render option of a parameter ("--min-depth"), or empty when it has none.
using OptionOf = std::function<std::string(const std::string& paramName)>;

std::string infoText(const EffectDescription& effect, const OptionOf& optionOf);
std::string infoJson(const EffectDescription& effect, const OptionOf& optionOf);

}  // namespace recurva::cli

#endif
