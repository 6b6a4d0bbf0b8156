#ifndef RECURVA_CLI_EFFECT_OPTIONS_H
#define RECURVA_CLI_EFFECT_OPTIONS_H

#include <CLI/CLI.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "keyframes.h"
#include "plugin/effect_description.h"

// One command-line option per parameter the plug-in described, made at run time: the name in
// kebab case ("minDepth" -> --min-depth), the help from the plug-in's hint, default and display
// range, choice values from its option texts and enumeration names. Nothing about a particular
// parameter is written here, with one rule by kind: absolute 2D positions ("XY absolute"
// doubles) default to the centre of the source, because the OpenFX default of (0, 0) is the
// picture's bottom-left corner.
namespace recurva::cli {

// Whether `param` is an absolute canonical position.
bool isCanonicalPosition(const ParamDescription& param);
// Whether the command line starts `param` at the centre of the source: a canonical position
// whose default is not declared normalised (a normalised default already has its place over
// the picture).
bool startsAtSourceCentre(const ParamDescription& param);

// Reads `text` as its option reads it: a value or keyframes of `param`. Throws CliError (usage)
// naming `option` when it does not parse.
ParamSetting parseParamSetting(const ParamDescription& param, const std::string& text,
                               const std::string& option);

// The help line of the option for `param`.
std::string optionHelp(const ParamDescription& param);

class EffectOptions {
 public:
  // Adds an option for every parameter with a value to `command`. A name that `command`
  // already uses for an option gets the prefix "param-". A parameter whose name makes no option
  // (empty, control characters, CLI11's separators), or whose prefixed name is taken too, gets
  // one made from its position in the plug-in's list: --param-3 for the third (--param-3-2 when
  // that is taken), so one odd name does not make the plug-in unusable.
  EffectOptions(const EffectDescription& effect, CLI::App* command);

  struct Given {
    const ParamDescription* param;
    std::string option;  // "--min-depth"
    ParamSetting setting;
  };

  // The values given on the command line, in the plug-in's parameter order. Throws CliError
  // (usage) naming the option when a value does not parse.
  std::vector<Given> given() const;

  // The option of the parameter named `paramName`, or empty when it has none.
  std::string optionOf(const std::string& paramName) const;

 private:
  struct Entry {
    const ParamDescription* param = nullptr;
    std::string option;
    std::string text;  // what CLI11 stored
    CLI::Option* cliOption = nullptr;
  };
  std::vector<std::unique_ptr<Entry>> _entries;  // stable: CLI11 keeps a reference to text
};

// The spellings of a choice parameter's options, shortest first, one list per option.
std::vector<std::vector<std::string>> choiceSpellingsOf(const ParamDescription& param);

}  // namespace recurva::cli

#endif
