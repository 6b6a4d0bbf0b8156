/*
 * Turns the fields of a request's query into a checked RenderQuery, or throws QueryError at the
 * first thing it refuses. readRenderQuery() passes a field to the reader for its name or looks it
 * up among the plug-in's parameters; afterwards it sorts the parameter values and checks what
 * depends on several fields. The caller's rules decide whether some of the reserved names are
 * open. A region's fit is left to checkRegionWithin(), which needs the size of the scaled picture.
 */
#include "render_query.h"

#include <cstdint>
#include <set>

#include "base/cli_error.h"
#include "base/number_text.h"
#include "commands/render_command.h"
#include "options/effect_notes.h"
#include "options/frames.h"
#include "options/keyframes.h"
#include "rendering/supersample.h"

namespace recurva::cli::preview {

namespace {

// As many frames as `recurva render --loop` takes.
constexpr int kMostLoopFrames = 1000000;

// A field "zoom" stands for the parameter whose option is "--zoom"; a parameter with an empty
// option cannot be named. The result points into effect.params, and *option is written only on a
// match.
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
  // Written as a negated range so that a NaN, for which the comparisons are false, is refused too.
  if (!(*scale > 0.0 && *scale <= 1.0)) {
    throw QueryError("scale: " + formatNumber(*scale) +
                     " is not a render scale above 0 and at most 1");
  }
  return *scale;
}

int readLoop(const std::string& text) {
  const std::optional<double> frames = readWholeNumber(text);
  if (!frames) throw QueryError("loop: cannot read '" + text + "': expected a whole number");
  // Checked while still a double, since converting a value that int cannot hold is undefined.
  if (*frames < 1 || *frames > kMostLoopFrames) {
    throw QueryError("loop: " + formatNumber(*frames) + " is not a frame count from 1 to " +
                     std::to_string(kMostLoopFrames));
  }
  return static_cast<int>(*frames);
}

int readTime(const std::string& text) {
  try {
    // The parser takes ranges; here the first and last frame must be the same.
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
    // The comparison is exact: "PNG" is refused, and the message lists png, tiff, jpeg, exr.
    if (text == format.name) return text;
    names += std::string(names.empty() ? "" : ", ") + format.name;
  }
  throw QueryError("format: cannot read '" + text + "': expected one of " + names);
}

// X,Y,WIDTH,HEIGHT: four whole numbers, a corner at or right of and below the picture's top-left
// and a size of at least a pixel. Whether it fits the picture is known only with the scale.
Region readRegion(const std::string& text) {
  const std::string form = "region: cannot read '" + text + "': expected X,Y,WIDTH,HEIGHT";
  std::vector<double> numbers;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    // "10,20,300,200" gives the pieces 10, 20, 300 and 200. At the last one find() has returned
    // npos, which makes substr() take the rest of the text.
    const std::optional<double> number =
        readWholeNumber(text.substr(at, comma == std::string::npos ? comma : comma - at));
    if (!number) throw QueryError(form + ", whole numbers");
    numbers.push_back(*number);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (numbers.size() != 4) throw QueryError(form);
  // 2^30 fits an int, so the casts below are in range. A corner plus a size can still reach 2^31,
  // which is why checkRegionWithin() adds in 64 bits.
  constexpr double kMost = 1 << 30;
  for (const double number : numbers) {
    if (number < 0 || number > kMost) {
      throw QueryError("region: " + text + " has a number outside 0 to " + formatNumber(kMost));
    }
  }
  if (numbers[2] < 1 || numbers[3] < 1) {
    throw QueryError("region: " + text + " is empty: its width and height must be at least 1");
  }
  return {static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), static_cast<int>(numbers[2]),
          static_cast<int>(numbers[3])};
}

// A whole number from 0 to 2^31 - 1: more renders than a page asks for in its life.
long long readSequence(const std::string& text) {
  const std::optional<double> number = readWholeNumber(text);
  if (!number || *number < 0) {
    throw QueryError("sequence: cannot read '" + text +
                     "': expected a whole number from 0 to 2147483647");
  }
  return static_cast<long long>(*number);
}

}  // namespace

const std::vector<SaveFormat>& saveFormats() {
  // Built on first use and kept until the program ends, so references into it, such as
  // saveFormatNamed() returns, stay valid.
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

// A region may touch the edge: in a picture 800 wide, x 500 with width 300 ends at 800 and passes,
// while x 501 is refused. Negative corners are not looked for here, as readRegion() refuses them.
void checkRegionWithin(const Region& region, int width, int height) {
  if (std::int64_t{region.x} + region.width > width ||
      std::int64_t{region.y} + region.height > height) {
    throw QueryError("region", "region: " + std::to_string(region.x) + "," +
                                   std::to_string(region.y) + "," + std::to_string(region.width) +
                                   "," + std::to_string(region.height) +
                                   " is not within the picture of " + std::to_string(width) +
                                   " x " + std::to_string(height) + " pixels at this scale");
  }
}

RenderQuery readRenderQuery(const QueryParams& params, const EffectDescription& effect,
                            const OptionOf& optionOf, const QueryRules& rules) {
  RenderQuery query;
  std::set<std::string> seen;
  bool timeGiven = false;
  for (const auto& field : params) {
    // Named, not bound: a lambda below takes them (C++17 captures no structured binding).
    const std::string& name = field.first;
    const std::string& text = field.second;
    // Refused even when both values agree, so the order of the fields cannot decide which one
    // counts.
    if (!seen.insert(name).second) throw QueryError(name + ": given more than once");
    // Only a name the query knows is told back as the one refused.
    const auto named = [&name](auto read) {
      try {
        return read();
      } catch (const QueryError& error) {
        throw QueryError(name, error.what());
      }
    };
    // A name whose rule is off falls through to the last branch, where it is taken as a plug-in
    // parameter or refused as unknown. "time", "loop" and "supersample" have no rule, so they hide
    // a plug-in parameter whose option has the same name.
    if (name == "scale" && rules.scale) {
      query.scale = named([&] { return readScale(text); });
    } else if (name == "time") {
      query.time = named([&] { return readTime(text); });
      timeGiven = true;
    } else if (name == "loop") {
      query.loop = named([&] { return readLoop(text); });
    } else if (name == "supersample") {
      query.samplesPerSide = named([&] { return readSamplesPerSide(text, effect); });
    } else if (name == "region" && rules.region) {
      query.region = named([&] { return readRegion(text); });
    } else if (name == "sequence" && rules.view) {
      query.sequence = named([&] { return readSequence(text); });
    } else if (name == "view" && rules.view) {
      if (text.empty()) throw QueryError(name, "view: empty");
      query.view = text;
    } else if (name == "format" && rules.format) {
      query.format = named([&] { return readFormat(text); });
    } else {
      std::string option;
      const ParamDescription* param = paramNamed(name, effect, optionOf, &option);
      if (param == nullptr) throw QueryError("unknown parameter '" + name + "'");
      try {
        query.values.push_back({param, option, parseParamSetting(*param, text, name)});
      } catch (const CliError& error) {
        throw QueryError(name, error.what());
      }
    }
  }
  // The plug-in's order, as the command line gives them to the host.
  std::vector<EffectOptions::Given> ordered;
  // Walking the description and comparing pointers puts the values in its order. A parameter has
  // at most one value, because repeated names were refused above.
  for (const ParamDescription& param : effect.params) {
    for (const EffectOptions::Given& value : query.values) {
      if (value.param == &param) ordered.push_back(value);
    }
  }
  query.values = std::move(ordered);

  // Checked after the fields are read, because "time" or the loop parameter may follow "loop" in
  // the query. readLoop() returns at least 1, so a given loop gets in here.
  if (query.loop > 0) {
    bool hasLoopParam = false;
    for (const ParamDescription& param : effect.params) hasLoopParam |= param.name == kLoopParam;
    if (!hasLoopParam) {
      throw QueryError(std::string("loop: the plug-in has no parameter '") + kLoopParam + "'");
    }
    for (const EffectOptions::Given& value : query.values) {
      if (value.param->name == kLoopParam) {
        // substr(2) takes the leading "--" off the option, which leaves the name as the query
        // wrote it.
        throw QueryError("loop", value.option.substr(2) + " and loop: the loop animates " +
                                     kLoopParam + " itself, give one of them");
      }
    }
    // A loop of 24 has frames 0 to 23, so time 24 is refused. A time that was not given is not
    // checked.
    if (timeGiven && (query.time < 0 || query.time >= query.loop)) {
      throw QueryError("time", "time: " + std::to_string(query.time) +
                                   " is not a frame of the loop (0 to " +
                                   std::to_string(query.loop - 1) + ")");
    }
  }
  return query;
}

}  // namespace recurva::cli::preview
