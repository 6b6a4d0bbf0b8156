/*
 * Turns the text of a parameter into a constant or a time-sorted list of keys. parseSetting builds
 * a SettingParser for one call; its parse() cuts the text into keys and passes each value to
 * value(), which checks the number of parts and reads each through the caller's ValueReader.
 * readNumber reads the key times and, through readWholeNumber, serves as the base for stricter
 * readers. Text that does not parse ends in a usage error made by bad(), which quotes the whole
 * text.
 */
#include "keyframes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/cli_error.h"
#include "base/number_text.h"

namespace recurva::cli {

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Splits at every one of `separators`; keeps empty parts so that "1:0,,2:1" is caught.
std::vector<std::string> split(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t at = text.find_first_of(separators, begin);
    // When no separator is left, `at` is npos, and substr then takes the rest of the text.
    parts.push_back(trimmed(text.substr(begin, at == std::string::npos ? at : at - begin)));
    if (at == std::string::npos) return parts;
    // After a trailing separator this equals the size of the text, which substr accepts, so "1:0,"
    // ends with an empty part that parse() then refuses as a key.
    begin = at + 1;
  }
}

// Holds references to the caller's text, reader and names, so it must not outlive the call that
// made it.
class SettingParser {
 public:
  SettingParser(const std::string& text, int dimension, const ValueReader& readValue,
                const std::string& valueForm, const std::string& option)
      : _text(text),
        _dimension(dimension),
        _readValue(readValue),
        _valueForm(valueForm),
        _option(option) {}

  ParamSetting parse() const {
    ParamSetting setting;
    // A single colon anywhere makes the whole text a list of keys, so a constant cannot contain
    // one.
    if (_text.find(':') == std::string::npos) {
      setting.constant = value(_text);
      return setting;
    }
    // With two dimensions the comma already parts X from Y, so only ';' can end a key:
    // "1:100,200;48:300,200" gives two keys of two numbers each.
    for (const std::string& key : split(_text, _dimension == 1 ? ",;" : ";")) {
      const std::size_t colon = key.find(':');
      if (colon == std::string::npos) throw bad("'" + key + "' is not TIME:VALUE");
      const std::optional<double> time = readNumber(trimmed(key.substr(0, colon)));
      if (!time) throw bad("'" + key + "' does not start with a time");
      setting.keys.push_back({*time, value(key.substr(colon + 1))});
    }
    // Keys may be written in any order. Sorting also puts equal times side by side, which the
    // comparison of neighbours below relies on.
    std::stable_sort(setting.keys.begin(), setting.keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    for (std::size_t i = 1; i < setting.keys.size(); ++i) {
      if (setting.keys[i].time == setting.keys[i - 1].time) {
        // The form of the keys was right here, so the message leaves out the reminder of what is
        // expected.
        throw bad("two keys at time " + formatNumber(setting.keys[i].time), false);
      }
    }
    return setting;
  }

 private:
  std::vector<double> value(const std::string& text) const {
    // A one-number value goes to the reader whole, commas included. For two dimensions "100,200"
    // splits into two parts, while "100" gives one and is refused by the count below.
    const std::vector<std::string> parts =
        _dimension == 1 ? std::vector<std::string>{trimmed(text)} : split(text, ",");
    if (static_cast<int>(parts.size()) != _dimension) {
      throw bad("'" + trimmed(text) + "' is not " + form(), _text.find(':') == std::string::npos);
    }
    std::vector<double> numbers;
    for (const std::string& part : parts) {
      const std::optional<double> number = _readValue(part);
      if (!number) {
        throw bad("'" + trimmed(text) + "' is not " + form(), _text.find(':') == std::string::npos);
      }
      numbers.push_back(*number);
    }
    return numbers;
  }

  std::string form() const { return _dimension == 1 ? _valueForm : "X,Y (" + _valueForm + "s)"; }

  // The forms are told when the text looks like neither a value nor keys.
  CliError bad(const std::string& why, bool tellForms = true) const {
    const std::string keys = _dimension == 1 ? "TIME:VALUE,TIME:VALUE" : "TIME:X,Y;TIME:X,Y";
    return usageError(_option + ": cannot read '" + _text + "': " + why +
                      (tellForms ? " (expected " + form() + " or keys " + keys + ")" : ""));
  }

  const std::string& _text;
  int _dimension;
  const ValueReader& _readValue;
  const std::string& _valueForm;
  const std::string& _option;
};

}  // namespace

// Blanks are refused up front because strtod would skip leading ones; callers trim the text first.
std::optional<double> readNumber(const std::string& text) {
  if (text.empty() || text.find_first_of(" \t") != std::string::npos) return std::nullopt;
  // Decimal only: strtod would also take hexadecimal, "inf" and "nan".
  if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // taken for a failure.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text left over, as in "1-2", or nothing converted, as in "+-", leaves `end` before the
  // terminator. "1e999" overflows and is refused by the range test.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Judges the value and not its spelling: "2.0" and "1e3" pass, "2.5" does not.
std::optional<double> readWholeNumber(const std::string& text) {
  const std::optional<double> value = readNumber(text);
  // The range of a 32-bit int, the type of an OpenFX integer parameter: both ends included.
  if (!value || std::floor(*value) != *value || *value < -2147483648.0 || *value > 2147483647.0) {
    return std::nullopt;
  }
  return value;
}

ParamSetting parseSetting(const std::string& text, int dimension, const ValueReader& readValue,
                          const std::string& valueForm, const std::string& option) {
  return SettingParser(text, dimension, readValue, valueForm, option).parse();
}

}  // namespace recurva::cli
