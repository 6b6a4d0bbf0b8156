#ifndef RECURVA_CLI_EFFECT_NOTES_H
#define RECURVA_CLI_EFFECT_NOTES_H

#include <functional>
#include <string>
#include <vector>

namespace recurva::host {
class Instance;
}

// What the command line knows about the Recurva effect's parameters beyond what the plug-in
// describes: the units its hints leave unsaid, and the values with which it can only draw an
// empty (transparent) frame. Names, defaults and ranges still come from the plug-in; a
// parameter this file does not know keeps the plug-in's own words, and a plug-in without these
// parameters gets no notes.
namespace recurva::cli {

// The name of the parameter --loop turns from 0 to 1.
constexpr const char* kLoopParam = "evolution";

struct ParamClarification {
  std::string valueForm;  // the value in the help's option column ("PIXELS", "TURNS"); may be empty
  std::string text;       // said beside the plug-in's hint
};

// The clarification of the parameter named `paramName`; both parts empty for one it does not
// know.
ParamClarification clarificationOf(const std::string& paramName);

// One line for each rule of an empty frame that the instance's values meet at one of `times`
// (the first such time), naming the option and why: "--ratio is 1 (at frame 0): ...".
// `optionOf` gives a parameter's option.
std::vector<std::string> emptyFrameNotes(
    const host::Instance& instance, const std::vector<int>& times,
    const std::function<std::string(const std::string&)>& optionOf);

}  // namespace recurva::cli

#endif
