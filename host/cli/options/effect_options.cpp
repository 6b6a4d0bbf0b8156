/*
 * Turns a plug-in's described parameters into command-line options and the typed text back into
 * settings. The EffectOptions constructor picks a free name for a parameter and registers it with
 * CLI11, which stores the raw text in an entry. Once the command line has been parsed, given()
 * reads the entries that were used through parseParamSetting. Entries and the Given results point
 * into the EffectDescription passed in, so it must outlive them and its parameter list must not
 * change. Help and parsing share choiceSpellingsOf and valueForm, which keeps the help in step
 * with what is accepted.
 */
#include "effect_options.h"

#include <cstring>

#include "base/cli_error.h"
#include "base/number_text.h"
#include "effect_notes.h"
#include "ofxParam.h"
#include "option_names.h"

namespace recurva::cli {

namespace {

// Components are joined as they would be typed: {0.5, 1} gives "0.5,1", and an empty list gives an
// empty text.
std::string valueText(const std::vector<double>& value) {
  std::string text;
  for (const double number : value) text += (text.empty() ? "" : ",") + formatNumber(number);
  return text;
}

std::string shortestSpellings(const ParamDescription& param) {
  std::string text;
  for (const std::vector<std::string>& spellings : choiceSpellingsOf(param)) {
    // The lists come shortest first, so front() is the short form; it needs at least one spelling
    // per option.
    text += (text.empty() ? "" : "|") + spellings.front();
  }
  return text;
}

// What a value of `param` looks like, for the help's type column and for messages.
std::string valueForm(const ParamDescription& param) {
  if (param.type == kOfxParamTypeChoice) return shortestSpellings(param);
  if (param.type == kOfxParamTypeBoolean) return "on|off";
  if (param.dimension == 1) return param.wholeNumbers ? "a whole number" : "a number";
  return param.wholeNumbers ? "whole number" : "number";
}

// The value column of the help: the unit where one is known ("PIXELS|KEYS"), else the form.
std::string typeName(const ParamDescription& param) {
  if (param.type == kOfxParamTypeChoice || param.type == kOfxParamTypeBoolean) {
    return valueForm(param) + "|KEYS";
  }
  const std::string known = clarificationOf(param.name).valueForm;
  if (!known.empty()) return known + "|KEYS";
  // Indexed by dimension minus 1: 2 gives "X,Y" and 4 gives "R,G,B,A". The unused "X" keeps the
  // index aligned, and the table ends at dimension 4.
  static const char* const axes[] = {"X", "X,Y", "X,Y,Z", "R,G,B,A"};
  if (param.dimension >= 2) return std::string(axes[param.dimension - 1]) + "|KEYS";
  return param.wholeNumbers ? "N|KEYS" : "NUMBER|KEYS";
}

std::string defaultText(const ParamDescription& param) {
  if (startsAtSourceCentre(param)) {
    // The remark about the corner is added only when no component differs from 0; a default of
    // 10,20 is shown without it.
    bool origin = true;
    for (const double number : param.defaultValue) origin = origin && number == 0.0;
    return "default: the centre of the source; the effect's own (" + valueText(param.defaultValue) +
           ")" + (origin ? " is the bottom-left corner" : "");
  }
  if (param.defaultValue.empty()) return "";
  if (param.type == kOfxParamTypeChoice) {
    const auto spellings = choiceSpellingsOf(param);
    const int index = static_cast<int>(param.defaultValue[0]);
    // A default index outside the options falls through to the plain number, so index 7 with three
    // options reads "default 7".
    if (index >= 0 && index < static_cast<int>(spellings.size())) {
      return "default " + spellings[index].front();
    }
  }
  return "default " + valueText(param.defaultValue);
}

std::string rangeText(const ParamDescription& param) {
  if (param.displayMin.empty() || param.displayMax.empty() || isCanonicalPosition(param) ||
      param.type == kOfxParamTypeChoice || param.type == kOfxParamTypeBoolean) {
    return "";
  }
  return "usual range " + valueText(param.displayMin) + " to " + valueText(param.displayMax);
}

std::string choicesText(const ParamDescription& param) {
  if (param.type != kOfxParamTypeChoice) return "";
  std::string text;
  // Runs parallel to param.options: entry i of both describes the same option.
  const auto spellings = choiceSpellingsOf(param);
  for (std::size_t i = 0; i < param.options.size(); ++i) {
    const ChoiceOptionDescription& option = param.options[i];
    text += (text.empty() ? "" : "; ") + spellings[i].front();
    if (!option.label.empty()) text += ": " + option.label;
  }
  return text;
}

// Hints may run over several lines (hosts without option labels append the options to the
// hint); help lines are one line each.
std::string oneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      // A newline becomes a space unless the line is empty or already ends in one, so "a\n\nb"
      // becomes "a b".
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  return line;
}

// Whether "--NAME" is an option one can type and CLI11 takes as one name: not empty, no
// control characters, none of the characters CLI11 reads as separators (',' between names,
// '=' and ':' before values, '{' before defaults), and no leading '!' (CLI11's negation).
bool typeableOptionName(const std::string& name) {
  if (name.empty() || name[0] == '!') return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test against 0x20;
    // the cast lets UTF-8 names through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == ' ' || std::strchr(",=:{", c) != nullptr) {
      return false;
    }
  }
  return true;
}

// The reader handles the text of one component and returns nothing when it does not fit.
ValueReader readerFor(const ParamDescription& param) {
  if (param.type == kOfxParamTypeChoice) {
    const auto spellings = choiceSpellingsOf(param);
    // Captured by value because the reader outlives this function's local list.
    return [spellings](const std::string& text) -> std::optional<double> {
      const std::optional<int> index = matchChoice(spellings, text);
      if (!index) return std::nullopt;
      return static_cast<double>(*index);
    };
  }
  if (param.type == kOfxParamTypeBoolean) {
    return [](const std::string& text) -> std::optional<double> {
      // The match is exact, so "On" is not accepted.
      for (const char* yes : {"1", "on", "true", "yes"}) {
        if (text == yes) return 1.0;
      }
      for (const char* no : {"0", "off", "false", "no"}) {
        if (text == no) return 0.0;
      }
      return std::nullopt;
    };
  }
  return param.wholeNumbers ? readWholeNumber : readNumber;
}

}  // namespace

bool isCanonicalPosition(const ParamDescription& param) {
  return param.dimension == 2 && !param.wholeNumbers &&
         param.doubleType == kOfxParamDoubleTypeXYAbsolute;
}

bool startsAtSourceCentre(const ParamDescription& param) {
  return isCanonicalPosition(param) && !param.normalisedDefault;
}

// Keeps the order of the options: the position in the result is the number a choice value stands
// for, and readerFor and defaultText depend on that.
std::vector<std::vector<std::string>> choiceSpellingsOf(const ParamDescription& param) {
  std::vector<ChoiceOptionName> names;
  for (const ChoiceOptionDescription& option : param.options) {
    names.push_back({option.text, option.enumName});
  }
  return choiceSpellings(names);
}

ParamSetting parseParamSetting(const ParamDescription& param, const std::string& text,
                               const std::string& option) {
  return parseSetting(text, param.dimension, readerFor(param), valueForm(param), option);
}

// The plug-in's hint as it wrote it, then the command line's own clarification in brackets,
// then the default and the usual range.
std::string optionHelp(const ParamDescription& param) {
  // Builds, for example, "Size [a length in canonical pixels; 0 draws nothing] (default 100; usual
  // range 0 to 500)". A parameter without a hint shows its label, and brackets with nothing to
  // hold are left out.
  std::string help = oneLine(param.hint.empty() ? param.label : param.hint);
  const std::string clarification = clarificationOf(param.name).text;
  if (!clarification.empty()) help += " [" + clarification + "]";
  std::string details;
  for (const std::string& part : {choicesText(param), defaultText(param), rangeText(param)}) {
    if (!part.empty()) details += (details.empty() ? "" : "; ") + part;
  }
  if (!details.empty()) help += " (" + details + ")";
  return help;
}

EffectOptions::EffectOptions(const EffectDescription& effect, CLI::App* command) {
  // Sees the command's own options and those added earlier in the loop. If three parameters all
  // become "size", the first gets --size, the second --param-size and the third a name from its
  // position.
  const auto taken = [command](const std::string& name) {
    return command->get_option_no_throw("--" + name) != nullptr;
  };
  for (std::size_t index = 0; index < effect.params.size(); ++index) {
    const ParamDescription& param = effect.params[index];
    // A parameter without a value gets no option but still counts towards the position, so
    // --param-3 remains the third in the plug-in's list.
    if (param.dimension < 1) continue;
    auto entry = std::make_unique<Entry>();
    entry->param = &param;
    std::string name = kebabCase(param.name);
    // Clearing the name skips the prefix step and leads straight to the name by position, since a
    // prefix would not remove the unusable characters.
    if (!typeableOptionName(name)) name.clear();
    if (!name.empty() && taken(name)) name = "param-" + name;
    if (name.empty() || taken(name)) {
      const std::string byPosition = "param-" + std::to_string(index + 1);
      name = byPosition;
      for (int again = 2; taken(name); ++again) name = byPosition + "-" + std::to_string(again);
    }
    entry->option = "--" + name;
    // CLI11 writes to entry->text by reference. The entry lives on the heap, so moving its
    // unique_ptr into the growing vector leaves that address valid.
    entry->cliOption = command->add_option(entry->option, entry->text, optionHelp(param));
    entry->cliOption->type_name(typeName(param))->group("Effect parameters");
    _entries.push_back(std::move(entry));
  }
}

std::vector<EffectOptions::Given> EffectOptions::given() const {
  std::vector<Given> values;
  for (const std::unique_ptr<Entry>& entry : _entries) {
    // Options not typed are skipped, so defaults never appear here as given values. Text is parsed
    // only at this point, and the first value that does not parse ends the call with an exception.
    if (entry->cliOption->count() == 0) continue;
    const ParamDescription& param = *entry->param;
    values.push_back({&param, entry->option, parseParamSetting(param, entry->text, entry->option)});
  }
  return values;
}

std::string EffectOptions::optionOf(const std::string& paramName) const {
  for (const std::unique_ptr<Entry>& entry : _entries) {
    // Compares the plug-in's own name, not the kebab-case one; a parameter the constructor skipped
    // ends in the empty result.
    if (entry->param->name == paramName) return entry->option;
  }
  return "";
}

}  // namespace recurva::cli
