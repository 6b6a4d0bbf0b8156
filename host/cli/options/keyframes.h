#ifndef RECURVA_CLI_KEYFRAMES_H
#define RECURVA_CLI_KEYFRAMES_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Parameter values as written on the command line: a constant, or keyframes as TIME:VALUE
// pairs that the host animates linearly between (and holds before the first and after the
// last). One-number parameters separate keys with ',' or ';' ("--evolution 1:0,48:1"); 2D
// parameters write X,Y and separate keys with ';' ("--center '1:100,200;48:300,200'").
// Spaces around the parts are ignored.
namespace recurva::cli {

struct Keyframe {
  double time = 0.0;
  std::vector<double> value;  // one number per dimension
};

struct ParamSetting {
  std::vector<double> constant;  // the value when there are no keys
  std::vector<Keyframe> keys;    // sorted by time, no two at one time
  bool animated() const { return !keys.empty(); }
};

// Reads one number of a value (a choice reads its option names here); nothing when the text is
// not a valid value.
using ValueReader = std::function<std::optional<double>(const std::string&)>;

// A finite decimal number, the whole text.
std::optional<double> readNumber(const std::string& text);
// A finite number without a fraction.
std::optional<double> readWholeNumber(const std::string& text);

// Parses `text` for a parameter of `dimension` numbers (1 or 2). `valueForm` says what a value
// looks like, for the message ("a number", "front or back"). Throws CliError (usage) naming
// `option` when the text does not parse.
ParamSetting parseSetting(const std::string& text, int dimension, const ValueReader& readValue,
                          const std::string& valueForm, const std::string& option);

}  // namespace recurva::cli

#endif
