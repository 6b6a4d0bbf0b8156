#ifndef RECURVA_CLI_EFFECT_DESCRIPTION_H
#define RECURVA_CLI_EFFECT_DESCRIPTION_H

#include <string>
#include <vector>

namespace recurva::host {
class Plugin;
}

// What the plug-in told the host about itself, read once from the host library's descriptors
// into plain values. The command line's options and `recurva info` are built from this and
// from nothing else, so names, defaults and ranges are always the plug-in's own.
namespace recurva::cli {

struct ChoiceOptionDescription {
  std::string text;      // "OfxParamPropChoiceOption"
  std::string label;     // "OfxParamPropChoiceLabelOption", empty when the host has none
  std::string enumName;  // "OfxParamPropChoiceEnum", empty when the host has none
};

struct ParamDescription {
  std::string name;
  std::string type;  // "OfxParamTypeDouble", ...
  std::string label;
  std::string hint;
  std::string doubleType;     // "OfxParamPropDoubleType" of double parameters, else empty
  int dimension = 0;          // numbers in a value; 0 for parameters without one (page, group)
  bool wholeNumbers = false;  // integer, boolean and choice values
  std::vector<double> defaultValue;            // one number per dimension
  std::vector<double> displayMin, displayMax;  // empty when the host holds none
  std::vector<ChoiceOptionDescription> options;
  // The default is declared in normalised coordinates (the host hands it over canonical).
  bool normalisedDefault = false;
};

struct ClipDescription {
  std::string name;
  std::vector<std::string> components;
  bool optional = false;
};

struct EffectDescription {
  std::string identifier;
  unsigned versionMajor = 0;
  unsigned versionMinor = 0;
  std::string label;
  std::string group;
  std::vector<std::string> contexts;
  std::string describedContext;  // the one of contexts the clips and parameters are from
  std::vector<std::string> depths;
  std::vector<ClipDescription> clips;    // in definition order
  std::vector<ParamDescription> params;  // in definition order
  // Whether frames may render on two instances at once: the plug-in's render thread safety is
  // not "OfxImageEffectRenderUnsafe" and it does not ask to be a single instance.
  bool instancesRenderAtOnce = true;
};

// Reads what `plugin` declared in describe and in describe-in-context for `context`; both must
// have run.
EffectDescription describeEffect(const host::Plugin& plugin, const std::string& context);

}  // namespace recurva::cli

#endif
