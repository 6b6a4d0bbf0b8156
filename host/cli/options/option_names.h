#ifndef RECURVA_CLI_OPTION_NAMES_H
#define RECURVA_CLI_OPTION_NAMES_H

#include <optional>
#include <string>
#include <vector>

// How the plug-in's names become command-line spellings: parameter names turn from lower
// camel case into kebab case ("minDepth" -> "min-depth"), and the options of a choice answer to
// several spellings, the shortest first.
namespace recurva::cli {

// "minDepth" -> "min-depth", "renderHTTPServer" -> "render-http-server", "a_b" -> "a-b".
std::string kebabCase(const std::string& name);

struct ChoiceOptionName {
  std::string text;      // the option text the plug-in gave ("On Front")
  std::string enumName;  // its enumeration name, empty when the host holds none ("onFront")
};

// The spellings of each option, shortest first: a word of its text that no other option's text
// holds ("front"), then its text in kebab case ("on-front"), its enumeration name and that in
// kebab case, and its index ("0"). Case does not matter when matching.
std::vector<std::vector<std::string>> choiceSpellings(const std::vector<ChoiceOptionName>& options);

// The index of the option that `text` spells, if exactly one does.
std::optional<int> matchChoice(const std::vector<std::vector<std::string>>& spellings,
                               const std::string& text);

}  // namespace recurva::cli

#endif
