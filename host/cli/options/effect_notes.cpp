#include "effect_notes.h"

#include <optional>

#include "base/number_text.h"
#include "recurva/host/instance.h"

namespace recurva::cli {

namespace {

struct KnownParam {
  const char* name;
  const char* valueForm;
  const char* text;
};

// The effect reads its points and lengths in canonical pixels, zoom and evolution in periods of
// the spiral (one period: from one generation to the next) and rotation in turns.
const KnownParam kKnownParams[] = {
    {"spin", "N", "a whole number; 0 gives nested copies without a spiral"},
    {"radius", "PIXELS", "a length in canonical pixels; 0 draws nothing"},
    {"ratio", "FACTOR",
     "the size of each generation over the one before it; 1, 0 and below draw nothing"},
    {"center", "X,Y",
     "the vanishing point in the source picture, canonical pixels from its bottom-left corner"},
    {"position", "X,Y",
     "where that vanishing point is placed in the output, canonical pixels from the bottom-left"},
    {"zoom", "PERIODS", "in periods of the spiral: 1 zooms in by one whole generation"},
    {"rotation", "TURNS", "in turns: 1 is a full turn (not degrees)"},
    {"evolution", "PERIODS",
     "in periods: 1 zooms and turns by one whole generation, so whole steps loop seamlessly"},
    {"minDepth", "N", "the lowest generation drawn; above --max-depth nothing is drawn"},
    {"maxDepth", "N", "the highest generation drawn; the time grows with max minus min depth"},
};

bool hasParam(const host::Instance& instance, const std::string& name) {
  for (const std::string& each : instance.paramNames()) {
    if (each == name) return true;
  }
  return false;
}

double numberAt(const host::Instance& instance, const std::string& name, int time) {
  return instance.paramValue(name, static_cast<double>(time)).numbers.at(0);
}

std::string atTime(int time, const std::vector<int>& times) {
  return times.size() == 1 ? "" : " at frame " + std::to_string(time);
}

// The first of `times` at which `empty` holds for the value of parameter `name`.
template <typename Empty>
std::optional<int> firstTime(const host::Instance& instance, const std::string& name,
                             const std::vector<int>& times, Empty empty) {
  for (const int time : times) {
    if (empty(numberAt(instance, name, time))) return time;
  }
  return std::nullopt;
}

}  // namespace

ParamClarification clarificationOf(const std::string& paramName) {
  for (const KnownParam& param : kKnownParams) {
    if (paramName == param.name) return {param.valueForm, param.text};
  }
  return {};
}

std::vector<std::string> emptyFrameNotes(
    const host::Instance& instance, const std::vector<int>& times,
    const std::function<std::string(const std::string&)>& optionOf) {
  std::vector<std::string> notes;
  const auto said = [&](const std::string& name, int time, const std::string& why) {
    notes.push_back(optionOf(name) + " is " + formatNumber(numberAt(instance, name, time)) +
                    atTime(time, times) + ": " + why + ", so the frame is empty (transparent)");
  };
  // The period of the spiral is the logarithm of the ratio's inverse: none for a ratio of 1,
  // none that is a number for a ratio of 0 or below or a radius of 0.
  if (hasParam(instance, "ratio")) {
    const auto time = firstTime(instance, "ratio", times,
                                [](double ratio) { return ratio == 1.0 || !(ratio > 0.0); });
    if (time) {
      said("ratio", *time,
           "the effect needs a ratio above 0 other than 1 to scale one generation to the next");
    }
  }
  if (hasParam(instance, "radius")) {
    const auto time =
        firstTime(instance, "radius", times, [](double radius) { return radius == 0.0; });
    if (time) said("radius", *time, "the effect draws nothing with a radius of 0");
  }
  if (hasParam(instance, "minDepth") && hasParam(instance, "maxDepth")) {
    for (const int time : times) {
      const double least = numberAt(instance, "minDepth", time);
      const double most = numberAt(instance, "maxDepth", time);
      if (least > most) {
        said("minDepth", time,
             "above " + optionOf("maxDepth") + " " + formatNumber(most) +
                 ", no generation lies between them");
        break;
      }
    }
  }
  return notes;
}

}  // namespace recurva::cli
