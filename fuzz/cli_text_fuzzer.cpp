// The command line's readers of what a user types: parameter values and keyframes, frame
// ranges and the frame-number patterns of file names. The first byte picks the reader (and the
// parameter's dimension), the rest is the text. Checked on every input: a reader either answers
// a value that keeps its promises or throws the command line's own error, never anything else.
#include <cmath>
#include <cstdint>
#include <string>

#include "base/cli_error.h"
#include "options/frames.h"
#include "options/keyframes.h"
#include "resident_bundle.h"

namespace {

using recurva::cli::CliError;

void checkSetting(const std::string& text, int dimension) {
  const recurva::cli::ParamSetting setting =
      recurva::cli::parseSetting(text, dimension, recurva::cli::readNumber, "a number", "--fuzzed");
  if (!setting.animated()) {
    FUZZ_CHECK(setting.constant.size() == static_cast<std::size_t>(dimension),
               "a constant of %zu numbers for dimension %d", setting.constant.size(), dimension);
  }
  for (std::size_t i = 0; i < setting.keys.size(); ++i) {
    const recurva::cli::Keyframe& key = setting.keys[i];
    FUZZ_CHECK(std::isfinite(key.time), "key %zu at a time that is not finite", i);
    FUZZ_CHECK(key.value.size() == static_cast<std::size_t>(dimension),
               "key %zu holds %zu numbers for dimension %d", i, key.value.size(), dimension);
    for (const double number : key.value) FUZZ_CHECK(std::isfinite(number), "key %zu", i);
    if (i > 0)
      FUZZ_CHECK(setting.keys[i - 1].time < key.time, "keys %zu and %zu out of order", i - 1, i);
  }
}

void checkRange(const std::string& text) {
  const recurva::cli::FrameRange range = recurva::cli::parseFrameRange(text, "--frames");
  FUZZ_CHECK(range.first <= range.last, "range %d-%d runs backwards", range.first, range.last);
}

void checkPattern(const std::string& path, int frame) {
  if (!recurva::cli::hasFramePattern(path)) {
    FUZZ_CHECK(recurva::cli::expandFramePattern(path, frame) == path,
               "a name without a pattern changed");
    return;
  }
  const std::string expanded = recurva::cli::expandFramePattern(path, frame);
  FUZZ_CHECK(expanded != path, "the pattern was not replaced");
  FUZZ_CHECK(expanded.find(std::to_string(std::abs(static_cast<long>(frame)))) != std::string::npos,
             "frame %d is not in the name", frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (choice % 4) {
      case 0:
        checkSetting(text, 1);
        break;
      case 1:
        checkSetting(text, 2);
        break;
      case 2:
        checkRange(text);
        break;
      default:
        checkPattern(text, static_cast<int>(choice) - 200);
        break;
    }
  } catch (const CliError&) {
    // The reader refused the text, with the one-line message the user sees.
  }
  return 0;
}
