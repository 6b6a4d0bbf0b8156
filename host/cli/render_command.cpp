#include "render_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli_error.h"
#include "effect_notes.h"
#include "frame_windows.h"
#include "frames.h"
#include "image_io.h"
#include "number_text.h"
#include "option_names.h"
#include "output_conversion.h"
#include "output_target.h"
#include "progress.h"
#include "recurva/host/host_error.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"
#include "safe_write.h"
#include "test_card.h"

namespace recurva::cli {

namespace {

void note(const RenderOptions& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "recurva: %s\n", text.c_str());
}

host::BitDepth hostDepth(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return host::BitDepth::Byte;
    case Depth::kShort:
      return host::BitDepth::Short;
    case Depth::kFloat:
      break;
  }
  return host::BitDepth::Float;
}

const char* depthPhrase(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return "8-bit";
    case Depth::kShort:
      return "16-bit";
    case Depth::kFloat:
      break;
  }
  return "float";
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names) {
    if (each == name) return true;
  }
  return false;
}

// What to render, worked out from the options alone.
struct Plan {
  std::optional<std::string> input;
  std::string output;
  std::vector<int> frames;
  std::vector<std::string> outputs;  // one per frame
  bool sequence = false;
  std::optional<Depth> depth;
  host::Components components = host::Components::RGBA;
};

Plan planRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
                const EffectDescription& effect) {
  Plan plan;
  // A lone file is always the input: taking it for the output would replace it with a render
  // of the test card, so the test card is only ever asked for by name.
  if (options.files.empty()) {
    throw usageError(options.testCard ? "--test-card: no OUTPUT file given"
                                      : "no files given: recurva render INPUT OUTPUT, or "
                                        "recurva render --test-card OUTPUT");
  }
  if (options.files.size() > (options.testCard ? 1u : 2u)) {
    std::string files;
    for (const std::string& file : options.files)
      files += (files.empty() ? "'" : ", '") + file + "'";
    throw usageError(options.testCard
                         ? "--test-card takes the place of INPUT: give only the OUTPUT file, not " +
                               files
                         : std::to_string(options.files.size()) + " files given (" + files +
                               "): render takes INPUT OUTPUT; options start with --");
  }
  if (!options.testCard) {
    if (options.files.size() < 2) {
      throw usageError("no output file after the input '" + options.files.front() +
                       "': give the file to write as in recurva render INPUT OUTPUT; nothing "
                       "was written");
    }
    plan.input = options.files.front();
  }
  plan.output = options.files.back();

  if (!options.depth.empty()) {
    plan.depth = parseDepth(options.depth);
    if (!plan.depth) {
      throw usageError("--depth: cannot read '" + options.depth + "': expected 8, 16 or float");
    }
    if (!contains(effect.depths, host::depthName(hostDepth(*plan.depth)))) {
      throw usageError(std::string("--depth: the plug-in does not render ") +
                       depthPhrase(*plan.depth) + " images");
    }
  }
  if (!(options.scale > 0.0 && options.scale <= 1.0)) {
    throw usageError("--scale: " + formatNumber(options.scale) +
                     " is not a render scale above 0 and at most 1");
  }
  if (options.alpha) {
    plan.components = host::Components::Alpha;
    for (const ClipDescription& clip : effect.clips) {
      if (!contains(clip.components, kOfxImageComponentAlpha)) {
        throw usageError("--alpha: the plug-in's clip '" + clip.name + "' takes no alpha images");
      }
    }
  }

  if (options.loop != 0 && !options.frames.empty()) {
    throw usageError("--loop and --frames: give one of them, not both");
  }
  if (options.loop < 0) throw usageError("--loop: the number of frames must be at least 1");
  if (options.loop > kMostFrames) {
    throw usageError("--loop: more than " + std::to_string(kMostFrames) + " frames");
  }
  if (options.loop > 0) {
    bool hasLoopParam = false;
    for (const ParamDescription& param : effect.params) hasLoopParam |= param.name == kLoopParam;
    if (!hasLoopParam) {
      throw usageError(std::string("--loop: the plug-in has no parameter '") + kLoopParam + "'");
    }
    for (const EffectOptions::Given& value : values) {
      if (value.param->name == kLoopParam) {
        throw usageError(value.option + " and --loop: --loop animates " + kLoopParam +
                         " itself, give one of them");
      }
    }
    for (int frame = 0; frame < options.loop; ++frame) plan.frames.push_back(frame);
    plan.sequence = true;
  } else if (!options.frames.empty()) {
    const FrameRange range = parseFrameRange(options.frames, "--frames");
    if (range.count() > kMostFrames) {
      throw usageError("--frames: more than " + std::to_string(kMostFrames) + " frames");
    }
    for (int frame = range.first;; ++frame) {
      plan.frames.push_back(frame);
      if (frame == range.last) break;
    }
    plan.sequence = range.count() > 1;
  } else {
    plan.frames.push_back(kStillFrame);
  }

  const bool patterned = hasFramePattern(plan.output);
  if (plan.sequence && !patterned) {
    throw usageError("output '" + plan.output +
                     "' has no frame-number pattern for the sequence (write it as "
                     "name.####.ext or name.%04d.ext)");
  }
  for (const int frame : plan.frames)
    plan.outputs.push_back(expandFramePattern(plan.output, frame));
  // Every frame's folder, once: a pattern may stand in a folder's name too.
  std::string checkedFolder;
  for (const std::string& output : plan.outputs) {
    const std::string folder = output.substr(0, output.rfind('/') + 1);
    if (output == plan.outputs.front() || folder != checkedFolder) checkOutputTarget(output);
    checkedFolder = folder;
  }
  if (plan.input) {
    for (const std::string& output : plan.outputs) refuseToOverwriteInput(*plan.input, output);
  }
  return plan;
}

// The loop: evolution from 0 at frame 0 to 1 at frame N, linear, so frame i has i/N and the
// frame after the last would be the first again.
std::vector<host::Keyframe> loopKeys(int frames) {
  return {{0.0, host::ParamValue(0.0)}, {static_cast<double>(frames), host::ParamValue(1.0)}};
}

void setParameters(host::Instance& instance, const RenderOptions& options,
                   const std::vector<EffectOptions::Given>& values, const EffectDescription& effect,
                   OfxPointD centre) {
  // Positions start at the centre of the source unless the command line says otherwise.
  for (const ParamDescription& param : effect.params) {
    if (isCanonicalPosition(param)) instance.setParam(param.name, host::ParamValue(centre));
  }
  for (const EffectOptions::Given& value : values) {
    if (value.setting.animated()) {
      std::vector<host::Keyframe> keys;
      for (const Keyframe& key : value.setting.keys) {
        host::ParamValue number;
        number.numbers = key.value;
        keys.push_back({key.time, number});
      }
      instance.setParamKeys(value.param->name, keys);
    } else {
      host::ParamValue number;
      number.numbers = value.setting.constant;
      instance.setParam(value.param->name, number);
    }
  }
  if (options.loop > 0) instance.setParamKeys(kLoopParam, loopKeys(options.loop));
}

// The first sample of row y of a host image, whatever its depth.
template <typename ImageRef>
auto rowOf(ImageRef& image, int y) {
  switch (image.depth()) {
    case host::BitDepth::Byte:
      return static_cast<decltype(image.data())>(
          image.template pixel<unsigned char>(image.bounds().x1, y));
    case host::BitDepth::Short:
    case host::BitDepth::Half:
      return static_cast<decltype(image.data())>(
          image.template pixel<unsigned short>(image.bounds().x1, y));
    default:
      return static_cast<decltype(image.data())>(image.template pixel<float>(image.bounds().x1, y));
  }
}

host::Image toHostImage(const Image& image, const PixelRect& bounds, double scale,
                        double pixelAspectRatio) {
  host::Image hostImage(hostDepth(image.depth),
                        image.channels == 1 ? host::Components::Alpha : host::Components::RGBA,
                        OfxRectI{bounds.x1, bounds.y1, bounds.x2, bounds.y2});
  hostImage.renderScale = {scale, scale};
  hostImage.pixelAspectRatio = pixelAspectRatio;
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(rowOf(hostImage, bounds.y1 + y), image.row(y), image.rowBytes());
  }
  return hostImage;
}

Image fromHostImage(const host::Image& hostImage, Depth depth, int channels) {
  Image image(hostImage.width(), hostImage.height(), channels, depth);
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.row(y), rowOf(hostImage, hostImage.bounds().y1 + y), image.rowBytes());
  }
  return image;
}

// The source as the plug-in gets it: the file (or the test card) in the depth to render, at the
// render scale, RGBA or alpha alone, with its real bounds in the display window; and what the
// output makes of the renders.
struct Source {
  Image image;
  PixelRect bounds;                   // of image, at the render scale
  PixelRect renderWindow;             // the display window and the source's bounds
  OfxPointD canonicalSize{0.0, 0.0};  // of the full-size display window
  double pixelAspectRatio = 1.0;
  OutputConversion output;
};

Source readSource(const Plan& plan, const RenderOptions& options, const EffectDescription& effect) {
  SourceFile file;
  if (plan.input) {
    file = readImage(*plan.input, plan.depth);
    for (const std::string& line : file.notes) note(options, line);
  } else {
    file.image = drawTestCard();
    file.colourSpace = "sRGB";
    file.windows = {0, 0, file.image.width, file.image.height,
                    0, 0, file.image.width, file.image.height};
    if (plan.depth) file.image = convertDepth(file.image, *plan.depth);
  }
  if (!contains(effect.depths, host::depthName(hostDepth(file.image.depth)))) {
    throw failure(std::string("the plug-in does not render ") + depthPhrase(file.image.depth) +
                  " images; choose another depth with --depth");
  }
  Source source;
  source.pixelAspectRatio = file.pixelAspectRatio;
  source.canonicalSize = {file.windows.fullWidth * file.pixelAspectRatio,
                          static_cast<double>(file.windows.fullHeight)};
  const FrameLayout layout = layoutOf(file.windows, options.scale);
  source.bounds = layout.data;
  source.renderWindow = layout.render;
  source.image = resized(file.image, layout.data.width(), layout.data.height());
  if (options.alpha) source.image = alphaOf(source.image);
  source.output =
      planOutputConversion({file.hasAlpha, file.colourSpace, file.pixelAspectRatio, layout},
                           plan.output, source.image.depth, options.alpha, options.keepValues);
  for (const std::string& line : source.output.notes) note(options, line);
  return source;
}

std::unique_ptr<host::Instance> makeInstance(LoadedEffect& effect, const Plan& plan,
                                             const Source& source, const RenderOptions& options,
                                             const std::vector<EffectOptions::Given>& values) {
  host::InstanceOptions project;
  project.projectSize = source.canonicalSize;
  project.projectExtent = source.canonicalSize;
  project.pixelAspectRatio = source.pixelAspectRatio;
  project.duration = static_cast<double>(plan.frames.size());
  auto instance = std::make_unique<host::Instance>(*effect.plugin, project);
  const OfxStatus created = instance->create();
  if (created != kOfxStatOK && created != kOfxStatReplyDefault) {
    throw failure("the plug-in refused to create an instance: " + host::statusName(created));
  }
  instance->setOutputFormat(hostDepth(source.image.depth), plan.components);
  instance->connectSource(
      toHostImage(source.image, source.bounds, options.scale, source.pixelAspectRatio));
  setParameters(*instance, options, values, effect.description,
                {source.canonicalSize.x / 2.0, source.canonicalSize.y / 2.0});
  const auto optionOf = [&](const std::string& name) {
    for (const EffectOptions::Given& value : values) {
      if (value.param->name == name) return value.option;
    }
    return "--" + kebabCase(name);
  };
  for (const std::string& line : emptyFrameNotes(*instance, plan.frames, optionOf)) {
    note(options, line);
  }
  return instance;
}

}  // namespace

int runRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
              LoadedEffect& effect) {
  const Plan plan = planRender(options, values, effect.description);
  ImageWriter writer(plan.output);
  const Source source = readSource(plan, options, effect.description);
  const std::unique_ptr<host::Instance> instance =
      makeInstance(effect, plan, source, options, values);

  // One host render call per frame, in order; each frame is complete on disk before the next.
  ProgressLine progress(static_cast<int>(plan.frames.size()), progressWanted(options.quiet));
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    PendingFile pending(plan.outputs[i]);
    host::RenderRequest request;
    request.time = plan.frames[i];
    request.window = {source.renderWindow.x1, source.renderWindow.y1, source.renderWindow.x2,
                      source.renderWindow.y2};
    request.renderScale = {options.scale, options.scale};
    request.pixelAspectRatio = source.pixelAspectRatio;
    request.sequentialRender = plan.sequence;
    const OfxStatus status = instance->render(request);
    if (status != kOfxStatOK) {
      throw failure("the plug-in failed to render frame " + std::to_string(plan.frames[i]) +
                    " of '" + plan.outputs[i] + "': " + host::statusName(status));
    }
    writer.write(convertForOutput(fromHostImage(instance->outputImage(), source.image.depth,
                                                source.image.channels),
                                  source.output),
                 pending.temporaryPath());
    pending.commit();
    const std::vector<std::string> writeNotes = writer.takeNotes();
    if (!writeNotes.empty()) progress.finish();
    for (const std::string& line : writeNotes) note(options, line);
    progress.frameDone();
  }
  return 0;
}

}  // namespace recurva::cli
