/*
 * Turns an effect's description into a readable listing or a JSON document. Both forms go through
 * the general facts, the clips and the parameters in the description's order, and ask optionOf for
 * the command-line option of each parameter, an empty answer meaning there is none. The listing
 * leaves out details that are empty, while the JSON keeps most keys and writes null for a missing
 * value or option. Small helpers format lists and values for each form.
 */
#include "info.h"

#include <cfloat>
#include <climits>

#include "json_writer.h"
#include "number_text.h"

namespace recurva::cli {

namespace {

// The separator is added only once the text holds something, so an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// A single number stands bare and several are put in brackets: {0.5} gives "0.5" and {1, 2} gives
// "(1, 2)". Callers test for an empty value first, which would print as "()".
std::string valueText(const std::vector<double>& value) {
  std::vector<std::string> numbers;
  for (const double number : value) numbers.push_back(formatNumber(number));
  return value.size() == 1 ? numbers[0] : "(" + joined(numbers, ", ") + ")";
}

// Continuation lines of a hint keep the indentation of its first line.
std::string indented(const std::string& text, const std::string& indent) {
  // The first line gets no indentation here; the caller has already written what stands before it.
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// The OpenFX default of a display range is the whole range of the type: nothing worth printing.
bool isFullRange(const std::vector<double>& min, const std::vector<double>& max) {
  // An empty range must be turned away here, or the loop would find nothing wrong and call it
  // full. Equal sizes also keep max[i] within bounds.
  if (min.empty() || min.size() != max.size()) return false;
  for (std::size_t i = 0; i < min.size(); ++i) {
    // Exact comparison works because both int limits are held exactly by a double. Every dimension
    // has to span its whole type; one narrower dimension makes the range worth printing.
    const bool wholeDouble = min[i] == -DBL_MAX && max[i] == DBL_MAX;
    const bool wholeInt = min[i] == INT_MIN && max[i] == INT_MAX;
    if (!wholeDouble && !wholeInt) return false;
  }
  return true;
}

// One number per dimension: a plain number for one dimension, an array for more.
void writeValue(JsonWriter& json, const std::vector<double>& value) {
  // No value at all becomes null, so the key written just before still has something after it.
  if (value.empty()) {
    json.null();
  } else if (value.size() == 1) {
    json.value(value[0]);
  } else {
    json.beginArray();
    for (const double number : value) json.value(number);
    json.endArray();
  }
}

// Always an array, even for no strings or one, so readers need not handle a second shape.
void writeStrings(JsonWriter& json, const std::vector<std::string>& strings) {
  json.beginArray();
  for (const std::string& text : strings) json.value(text);
  json.endArray();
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
  text += "  depths      " + joined(effect.depths, ", ") + "\n";
  text += "\nClips\n";
  for (const ClipDescription& clip : effect.clips) {
    text += "  " + clip.name + (clip.optional ? " (optional)" : "") + ": " +
            joined(clip.components, ", ") + "\n";
  }
  text += "\nParameters\n";
  for (const ParamDescription& param : effect.params) {
    const std::string option = optionOf(param.name);
    text += "  " + param.name + "  " + param.type + "  \"" + param.label + "\"" +
            (option.empty() ? "" : "  " + option) + "\n";
    const std::string indent = "      ";
    if (!param.defaultValue.empty()) {
      text += indent + "default  " + valueText(param.defaultValue);
      // A choice's default is the index of its option, so the option's text is added: a default of
      // 1 prints as 1 followed by the second option's text. Parameters without options fail the
      // bounds test and show the number alone.
      const int index = static_cast<int>(param.defaultValue[0]);
      if (index >= 0 && index < static_cast<int>(param.options.size())) {
        text += " (" + param.options[index].text + ")";
      }
    }
    // The range and the double type follow the default on its line, which is why these pieces
    // start with a semicolon.
    if (isFullRange(param.displayMin, param.displayMax)) {
      text += "; display range: all values";
    } else if (!param.displayMin.empty() && !param.displayMax.empty()) {
      text +=
          "; display range " + valueText(param.displayMin) + " to " + valueText(param.displayMax);
    }
    if (!param.doubleType.empty()) text += "; " + param.doubleType;
    if (!param.defaultValue.empty()) text += "\n";
    // Options are numbered from 0, matching the index shown as the default.
    for (std::size_t i = 0; i < param.options.size(); ++i) {
      const ChoiceOptionDescription& choice = param.options[i];
      text += indent + std::to_string(i) + "  " + choice.text;
      if (!choice.enumName.empty()) text += " (" + choice.enumName + ")";
      if (!choice.label.empty()) text += ": " + choice.label;
      text += "\n";
    }
    // The word "hint" with its two spaces is six characters wide, so six more spaces of
    // indentation line the later lines up under the first line's text.
    if (!param.hint.empty())
      text += indent + "hint  " + indented(param.hint, indent + "      ") + "\n";
  }
  return text;
}

std::string infoJson(const EffectDescription& effect, const OptionOf& optionOf) {
  JsonWriter json;
  json.beginObject();
  json.key("identifier").value(effect.identifier);
  json.key("version").beginObject();
  // The cast selects JsonWriter's int overload, whatever integer type the description uses.
  json.key("major").value(static_cast<int>(effect.versionMajor));
  json.key("minor").value(static_cast<int>(effect.versionMinor));
  json.endObject();
  json.key("label").value(effect.label);
  json.key("group").value(effect.group);
  // The key is written by itself here because writeStrings takes the writer and adds only the
  // value; nothing may come between the two calls.
  json.key("contexts");
  writeStrings(json, effect.contexts);
  json.key("depths");
  writeStrings(json, effect.depths);
  json.key("clips").beginArray();
  for (const ClipDescription& clip : effect.clips) {
    json.beginObject();
    json.key("name").value(clip.name);
    json.key("components");
    writeStrings(json, clip.components);
    json.key("optional").value(clip.optional);
    json.endObject();
  }
  json.endArray();
  json.key("parameters").beginArray();
  for (const ParamDescription& param : effect.params) {
    json.beginObject();
    json.key("name").value(param.name);
    json.key("type").value(param.type);
    json.key("label").value(param.label);
    json.key("hint").value(param.hint);
    json.key("dimension").value(param.dimension);
    json.key("default");
    // Lengths follow the data: a 2D default of 100 and 200 becomes an array of two numbers, a 1D
    // one a plain number.
    writeValue(json, param.defaultValue);
    json.key("displayMin");
    writeValue(json, param.displayMin);
    json.key("displayMax");
    writeValue(json, param.displayMax);
    // Unlike the display range, this key is left out altogether when empty, so readers must allow
    // for its absence.
    if (!param.doubleType.empty()) json.key("doubleType").value(param.doubleType);
    // A choice parameter gets the key even when it lists no options, as an empty array; other
    // types have it only if they carry options.
    if (!param.options.empty() || param.type == "OfxParamTypeChoice") {
      json.key("options").beginArray();
      for (const ChoiceOptionDescription& choice : param.options) {
        json.beginObject();
        json.key("text").value(choice.text);
        json.key("label").value(choice.label);
        json.key("enum").value(choice.enumName);
        json.endObject();
      }
      json.endArray();
    }
    const std::string option = optionOf(param.name);
    json.key("option");
    // Null tells a parameter that cannot be set from the command line apart from one with an
    // option name.
    if (option.empty()) {
      json.null();
    } else {
      json.value(option);
    }
    json.endObject();
  }
  json.endArray();
  json.endObject();
  return json.text();
}

}  // namespace recurva::cli
