/*
 * Turns one effect description into either indented text or a JSON document. Both builders walk
 * the description in the same order, first the effect's own facts, then the clips, then the
 * parameters, and ask the caller's optionOf for the option that sets each parameter. The small
 * helpers above them settle how numbers, lists and ranges look. Nothing is printed or kept here:
 * each builder returns a finished string ending in a newline.
 */
#include "info.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/number_text.h"

namespace recurva::cli {

namespace {

// The separator is left out while the text is still empty, so {"a", "b"} gives "a, b", and empty
// items at the front leave no stray separator.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// One number stands bare, several are put in brackets: {1} reads as 1, {1, 2} as (1, 2). An empty
// value would read "()", so the callers test for empty first.
std::string valueText(const std::vector<double>& value) {
  std::vector<std::string> numbers;
  for (const double number : value) numbers.push_back(formatNumber(number));
  return value.size() == 1 ? numbers[0] : "(" + joined(numbers, ", ") + ")";
}

// Continuation lines of a hint keep the indentation of its first line.
std::string indented(const std::string& text, const std::string& indent) {
  // The indent goes in after each line break, not before the first line, which the caller has
  // already placed.
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// The OpenFX default of a display range is the whole range of the type: nothing worth printing.
bool isFullRange(const std::vector<double>& min, const std::vector<double>& max) {
  // Missing bounds, or bounds of different dimension, are not a full range; this check also keeps
  // the indexing below within both vectors.
  if (min.empty() || min.size() != max.size()) return false;
  for (std::size_t i = 0; i < min.size(); ++i) {
    // One dimension with a narrower range is enough to have the range printed in full. The
    // comparison is exact, because the type's limits are passed on as they are, not computed.
    const bool wholeDouble = min[i] == -DBL_MAX && max[i] == DBL_MAX;
    const bool wholeInt = min[i] == INT_MIN && max[i] == INT_MAX;
    if (!wholeDouble && !wholeInt) return false;
  }
  return true;
}

// Whole numbers of ordinary size as integers, so they read "500" rather than "500.0"; values
// JSON cannot hold (infinities, NaN) become null.
nlohmann::ordered_json numberJson(double number) {
  // Below 1e15 a double holds whole numbers exactly and the cast to 64 bits cannot overflow. NaN
  // and the infinities fail the first comparison, so they are not cast; 0.5 fails the second and
  // stays a double.
  if (std::fabs(number) < 1e15 && std::floor(number) == number) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

// One number per dimension: a plain number for one dimension, an array for more.
nlohmann::ordered_json valueJson(const std::vector<double>& value) {
  // No value at all becomes null, which a script can tell from a value of 0.
  if (value.empty()) return nullptr;
  if (value.size() == 1) return numberJson(value[0]);
  nlohmann::ordered_json numbers = nlohmann::ordered_json::array();
  for (const double number : value) numbers.push_back(numberJson(number));
  return numbers;
}

}  // namespace

std::string infoText(const EffectDescription& effect, const OptionOf& optionOf) {
  std::string text;
  text += effect.label + "\n";
  text += "  identifier  " + effect.identifier + "\n";
  text += "  version     " + std::to_string(effect.versionMajor) + "." +
          std::to_string(effect.versionMinor) + "\n";
  text += "  group       " + effect.group + "\n";
  text += "  contexts    " + joined(effect.contexts, ", ") + "\n";
  // Clips and parameters may differ between contexts: say which they are, where there is a choice.
  if (effect.contexts.size() > 1 ||
      (effect.contexts.size() == 1 && effect.contexts.front() != effect.describedContext)) {
    text += "  described   in " + effect.describedContext + "\n";
  }
  text += "  depths      " + joined(effect.depths, ", ") + "\n";
  text += "\nClips\n";
  for (const ClipDescription& clip : effect.clips) {
    text += "  " + clip.name + (clip.optional ? " (optional)" : "") + ": " +
            joined(clip.components, ", ") + "\n";
  }
  text += "\nParameters\n";
  for (const ParamDescription& param : effect.params) {
    // Empty for a parameter that no command-line option sets; the line then ends after the label.
    const std::string option = optionOf(param.name);
    text += "  " + param.name + "  " + param.type + "  \"" + param.label + "\"" +
            (option.empty() ? "" : "  " + option) + "\n";
    const std::string indent = "      ";
    if (!param.defaultValue.empty()) {
      text += indent + "default  " + valueText(param.defaultValue);
      const int index = static_cast<int>(param.defaultValue[0]);
      // Names the default of a choice: with three options a default of 2 adds the text of the
      // third. A parameter without options has size 0 here, so no index passes and its number
      // stands alone.
      if (index >= 0 && index < static_cast<int>(param.options.size())) {
        text += " (" + param.options[index].text + ")";
      }
    }
    if (isFullRange(param.displayMin, param.displayMax)) {
      text += "; display range: all values";
    } else if (!param.displayMin.empty() && !param.displayMax.empty()) {
      text +=
          "; display range " + valueText(param.displayMin) + " to " + valueText(param.displayMax);
    }
    if (!param.doubleType.empty()) text += "; " + param.doubleType;
    if (!param.defaultValue.empty()) text += "\n";
    // The number printed before each option is its position in the list, the same number that the
    // default above refers to.
    for (std::size_t i = 0; i < param.options.size(); ++i) {
      const ChoiceOptionDescription& choice = param.options[i];
      text += indent + std::to_string(i) + "  " + choice.text;
      if (!choice.enumName.empty()) text += " (" + choice.enumName + ")";
      if (!choice.label.empty()) text += ": " + choice.label;
      text += "\n";
    }
    // Lines after the first are indented by 6 + 6 = 12 spaces, which puts them under the hint's
    // text: 6 for the indent and 6 for the word "hint" with its two spaces.
    if (!param.hint.empty())
      text += indent + "hint  " + indented(param.hint, indent + "      ") + "\n";
  }
  return text;
}

std::string infoJson(const EffectDescription& effect, const OptionOf& optionOf) {
  using Json = nlohmann::ordered_json;
  // The ordered type keeps keys in the order they are added, so the output reads in the order of
  // the statements below.
  Json json;
  json["identifier"] = effect.identifier;
  json["version"] = {{"major", effect.versionMajor}, {"minor", effect.versionMinor}};
  json["label"] = effect.label;
  json["group"] = effect.group;
  json["contexts"] = effect.contexts;
  json["describedContext"] = effect.describedContext;
  json["depths"] = effect.depths;
  json["clips"] = Json::array();
  for (const ClipDescription& clip : effect.clips) {
    json["clips"].push_back(
        {{"name", clip.name}, {"components", clip.components}, {"optional", clip.optional}});
  }
  json["parameters"] = Json::array();
  for (const ParamDescription& param : effect.params) {
    Json entry;
    entry["name"] = param.name;
    entry["type"] = param.type;
    entry["label"] = param.label;
    entry["hint"] = param.hint;
    entry["dimension"] = param.dimension;
    // These three are present for every parameter and null where the plug-in gave nothing, so a
    // script need not test for the keys.
    entry["default"] = valueJson(param.defaultValue);
    entry["displayMin"] = valueJson(param.displayMin);
    entry["displayMax"] = valueJson(param.displayMax);
    if (!param.doubleType.empty()) entry["doubleType"] = param.doubleType;
    // A choice without options still gets an empty array, while other types without options have
    // no "options" key.
    if (!param.options.empty() || param.type == "OfxParamTypeChoice") {
      entry["options"] = Json::array();
      for (const ChoiceOptionDescription& choice : param.options) {
        entry["options"].push_back(
            {{"text", choice.text}, {"label", choice.label}, {"enum", choice.enumName}});
      }
    }
    const std::string option = optionOf(param.name);
    // Null rather than an empty string marks a parameter without an option. Both branches are
    // spelled as Json because the conditional needs one common type.
    entry["option"] = option.empty() ? Json(nullptr) : Json(option);
    json["parameters"].push_back(std::move(entry));
  }
  // A plug-in's strings are not checked for UTF-8: a bad byte becomes U+FFFD rather than
  // making the output invalid JSON.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace recurva::cli
