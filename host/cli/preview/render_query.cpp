#include "render_query.h"

#include <set>

#include "cli_error.h"
#include "frames.h"
#include "keyframes.h"
#include "number_text.h"
#include "render_command.h"
#include "supersample.h"

namespace recurva::cli::preview {

namespace {

// As many frames as `recurva render --loop` takes.
constexpr int kMostLoopFrames = 1000000;

const ParamDescription* paramNamed(const std::string& name, const EffectDescription& effect,
                                   const OptionOf& optionOf, std::string* option) {
  for (const ParamDescription& param : effect.params) {
    const std::string paramOption = optionOf(param.name);
    if (!paramOption.empty() && paramOption == "--" + name) {
      *option = paramOption;
      return &param;
    }
  }
  return nullptr;
}

double readScale(const std::string& text) {
  const std::optional<double> scale = readNumber(text);
  if (!scale) throw QueryError("scale: cannot read '" + text + "': expected a number");
  if (!(*scale > 0.0 && *scale <= 1.0)) {
    throw QueryError("scale: " + formatNumber(*scale) +
                     " is not a render scale above 0 and at most 1");
  }
  return *scale;
}

int readLoop(const std::string& text) {
  const std::optional<double> frames = readWholeNumber(text);
  if (!frames) throw QueryError("loop: cannot read '" + text + "': expected a whole number");
  if (*frames < 1 || *frames > kMostLoopFrames) {
    throw QueryError("loop: " + formatNumber(*frames) + " is not a frame count from 1 to " +
                     std::to_string(kMostLoopFrames));
  }
  return static_cast<int>(*frames);
}

int readTime(const std::string& text) {
  try {
    const FrameRange range = parseFrameRange(text, "time");
    if (range.first != range.last) {
      throw QueryError("time: cannot read '" + text + "': expected one whole frame number");
    }
    return range.first;
  } catch (const CliError& error) {
    throw QueryError(error.what());
  }
}

// What --supersample takes, refused as it refuses; empty, which the option reads as not given,
// is refused too.
int readSamplesPerSide(const std::string& text, const EffectDescription& effect) {
  if (text.empty()) throw QueryError("supersample: empty");
  try {
    const int samples = parseSamplesPerSide(text, "supersample");
    checkSupersamplingPossible(samples, effect, "supersample");
    return samples;
  } catch (const CliError& error) {
    throw QueryError(error.what());
  }
}

std::string readFormat(const std::string& text) {
  std::string names;
  for (const SaveFormat& format : saveFormats()) {
    if (text == format.name) return text;
    names += std::string(names.empty() ? "" : ", ") + format.name;
  }
  throw QueryError("format: cannot read '" + text + "': expected one of " + names);
}

}  // namespace

const std::vector<SaveFormat>& saveFormats() {
  static const std::vector<SaveFormat> formats = {
      {"png", ".png", "PNG"},
      {"tiff", ".tif", "TIFF"},
      {"jpeg", ".jpg", "JPEG"},
      {"exr", ".exr", "OpenEXR"},
  };
  return formats;
}

const SaveFormat& saveFormatNamed(const std::string& name) {
  for (const SaveFormat& format : saveFormats()) {
    if (name == format.name) return format;
  }
  throw QueryError("format: cannot read '" + name + "'");
}

RenderQuery readRenderQuery(const QueryParams& params, const EffectDescription& effect,
                            const OptionOf& optionOf, const QueryRules& rules) {
  RenderQuery query;
  std::set<std::string> seen;
  bool timeGiven = false;
  for (const auto& [name, text] : params) {
    if (!seen.insert(name).second) throw QueryError(name + ": given more than once");
    if (name == "scale" && rules.scale) {
      query.scale = readScale(text);
    } else if (name == "time") {
      query.time = readTime(text);
      timeGiven = true;
    } else if (name == "loop") {
      query.loop = readLoop(text);
    } else if (name == "supersample") {
      query.samplesPerSide = readSamplesPerSide(text, effect);
    } else if (name == "view" && rules.view) {
      if (text.empty()) throw QueryError("view: empty");
      query.view = text;
    } else if (name == "format" && rules.format) {
      query.format = readFormat(text);
    } else {
      std::string option;
      const ParamDescription* param = paramNamed(name, effect, optionOf, &option);
      if (param == nullptr) throw QueryError("unknown parameter '" + name + "'");
      try {
        query.values.push_back({param, option, parseParamSetting(*param, text, name)});
      } catch (const CliError& error) {
        throw QueryError(error.what());
      }
    }
  }
  // The plug-in's order, as the command line gives them to the host.
  std::vector<EffectOptions::Given> ordered;
  for (const ParamDescription& param : effect.params) {
    for (const EffectOptions::Given& value : query.values) {
      if (value.param == &param) ordered.push_back(value);
    }
  }
  query.values = std::move(ordered);

  if (query.loop > 0) {
    bool hasLoopParam = false;
    for (const ParamDescription& param : effect.params) hasLoopParam |= param.name == kLoopParam;
    if (!hasLoopParam) {
      throw QueryError(std::string("loop: the plug-in has no parameter '") + kLoopParam + "'");
    }
    for (const EffectOptions::Given& value : query.values) {
      if (value.param->name == kLoopParam) {
        throw QueryError(value.option.substr(2) + " and loop: the loop animates " + kLoopParam +
                         " itself, give one of them");
      }
    }
    if (timeGiven && (query.time < 0 || query.time >= query.loop)) {
      throw QueryError("time: " + std::to_string(query.time) +
                       " is not a frame of the loop (0 to " + std::to_string(query.loop - 1) + ")");
    }
  }
  return query;
}

}  // namespace recurva::cli::preview
