#include "render_command.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli_error.h"
#include "frame_pipeline.h"
#include "frames.h"
#include "host_frames.h"
#include "image_file_writer.h"
#include "image_io.h"
#include "number_text.h"
#include "progress.h"
#include "quiet_stderr.h"
#include "recurva/host/host_error.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"
#include "recurva/host/settings.h"
#include "safe_write.h"
#include "stage_times.h"
#include "test_card.h"
#include "video_writer.h"

namespace recurva::cli {

namespace {

// The CPUs the whole command may keep busy: --threads, else every one it may run on.
unsigned cpuBudget(const RenderOptions& options) {
  return options.threads > 0 ? options.threads : host::availableCPUs();
}

void note(const RenderOptions& options, const std::string& text) {
  if (!options.quiet) std::fprintf(messageStream(), "recurva: %s\n", text.c_str());
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names) {
    if (each == name) return true;
  }
  return false;
}

// More frames than anyone renders in one go: a range this long is a typing mistake, and the
// plan would hold a file name for each.
constexpr int kMostFrames = 1000000;

// What to render, worked out from the options alone.
struct Plan {
  std::optional<std::string> input;
  std::string output;
  std::vector<int> frames;
  std::vector<std::string> outputs;  // one per frame
  bool sequence = false;
  std::optional<VideoKind> video;  // all frames into one video file
  std::optional<Depth> depth;
  host::Components components = host::Components::RGBA;
};

VideoOptions videoOptions(const RenderOptions& options) {
  VideoOptions video;
  video.fps = options.fps;
  video.quality = options.quality;
  video.codec = options.codec;
  video.threads = cpuBudget(options);
  return video;
}

// The options that belong to one kind of output are refused for the others.
void checkOutputOptions(const Plan& plan, const RenderOptions& options) {
  if (plan.video) {
    checkVideoOptions(*plan.video, videoOptions(options));
    if (!options.compression.empty()) {
      throw usageError("--compression: is for image files; a video's size is set with --quality");
    }
    return;
  }
  const char* videoOnly = options.quality          ? "--quality"
                          : !options.codec.empty() ? "--codec"
                          : options.fpsGiven       ? "--fps"
                                                   : nullptr;
  if (videoOnly) {
    throw usageError(std::string(videoOnly) +
                     ": is for video outputs (.mp4, .mov, .webm, .gif, "
                     ".mkv), not '" +
                     plan.output + "'");
  }
  if (!options.compression.empty() && !parseCompression(options.compression)) {
    throw usageError("--compression: cannot read '" + options.compression +
                     "': expected fast or best");
  }
}

Plan planRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
                const EffectDescription& effect) {
  Plan plan;
  if (options.files.size() == 2) plan.input = options.files[0];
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
  plan.video = videoKindOf(plan.output);
  if (plan.sequence && !patterned && !plan.video) {
    throw usageError("output '" + plan.output +
                     "' has no frame-number pattern for the sequence (write it as "
                     "name.####.ext or name.%04d.ext)");
  }
  for (const int frame : plan.frames)
    plan.outputs.push_back(expandFramePattern(plan.output, frame));
  if (plan.input) {
    for (const std::string& output : plan.outputs) refuseToOverwriteInput(*plan.input, output);
    if (plan.video) refuseToOverwriteInput(*plan.input, plan.output);
  }
  checkOutputOptions(plan, options);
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

int scaledSize(int size, double scale) {
  return std::max(1, static_cast<int>(std::ceil(size * scale - 1e-9)));
}

// The source as the plug-in gets it: the file (or the test card) in the depth to render, at the
// render scale, RGBA or alpha alone.
struct Source {
  Image image;
  OfxPointD canonicalSize{0.0, 0.0};  // of the full-size picture
  double pixelAspectRatio = 1.0;
};

Source readSource(const Plan& plan, const RenderOptions& options, const EffectDescription& effect) {
  SourceFile file;
  if (plan.input) {
    file = readImage(*plan.input, plan.depth);
    for (const std::string& line : file.notes) note(options, line);
  } else {
    file.image = drawTestCard();
    if (plan.depth) file.image = convertDepth(file.image, *plan.depth);
  }
  if (!contains(effect.depths, host::depthName(hostDepth(file.image.depth)))) {
    throw failure(std::string("the plug-in does not render ") + depthPhrase(file.image.depth) +
                  " images; choose another depth with --depth");
  }
  Source source;
  source.pixelAspectRatio = file.pixelAspectRatio;
  source.canonicalSize = {file.image.width * file.pixelAspectRatio,
                          static_cast<double>(file.image.height)};
  source.image = resized(file.image, scaledSize(file.image.width, options.scale),
                         scaledSize(file.image.height, options.scale));
  if (options.alpha) source.image = alphaOf(source.image);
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
  instance->connectSource(toHostImage(source.image, options.scale, source.pixelAspectRatio));
  setParameters(*instance, options, values, effect.description,
                {source.canonicalSize.x / 2.0, source.canonicalSize.y / 2.0});
  return instance;
}

}  // namespace

int runRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
              LoadedEffect& effect) {
  markRenderStart();
  const Plan plan = planRender(options, values, effect.description);
  // OpenImageIO's own threads (resizing, OpenEXR's compression) count against the budget too.
  OIIO::attribute("threads", static_cast<int>(cpuBudget(options)));
  OIIO::attribute("exr_threads", static_cast<int>(cpuBudget(options)));
  const Compression compression =
      options.compression.empty() ? Compression::kFast : *parseCompression(options.compression);
  std::optional<ImageFileWriter> files;
  if (!plan.video) files.emplace(plan.output, plan.outputs, compression);
  std::optional<StageTimer> reading(Stage::kRead);
  const Source source = readSource(plan, options, effect.description);
  const std::unique_ptr<host::Instance> instance =
      makeInstance(effect, plan, source, options, values);
  reading.reset();
  // From here frames are written on several threads at once: OpenImageIO's own pool inside
  // each write would only add threads beside them (and its queue is not made to be fed by
  // many writers at once).
  OIIO::attribute("threads", 1);

  const FrameFormat format{source.image.width, source.image.height,
                           plan.components == host::Components::Alpha ? 1 : 4, source.image.depth};
  std::optional<VideoWriter> video;
  if (plan.video) video.emplace(plan.output, *plan.video, format, videoOptions(options));
  FrameWriter& writer = video ? static_cast<FrameWriter&>(*video) : *files;

  ProgressLine progress(static_cast<int>(plan.frames.size()), progressWanted(options.quiet),
                        messageStream());
  FrameSource frames;
  frames.count = static_cast<int>(plan.frames.size());
  frames.render = [&](int index) {
    host::RenderRequest request;
    request.time = plan.frames[index];
    request.window = OfxRectI{0, 0, source.image.width, source.image.height};
    request.renderScale = {options.scale, options.scale};
    request.pixelAspectRatio = source.pixelAspectRatio;
    request.sequentialRender = plan.sequence;
    const StageTimer rendering(Stage::kRender);
    const OfxStatus status = instance->render(request);
    if (status != kOfxStatOK) {
      throw failure("the plug-in failed to render frame " + std::to_string(plan.frames[index]) +
                    " of '" + (plan.video ? plan.output : plan.outputs[index]) +
                    "': " + host::statusName(status));
    }
    return std::shared_ptr<const host::Image>(instance->sharedOutputImage());
  };
  frames.written = [&](int) {
    const std::vector<std::string> writeNotes = writer.takeNotes();
    if (!writeNotes.empty()) progress.finish();
    for (const std::string& line : writeNotes) note(options, line);
    progress.frameDone();
  };
  CpuSlots slots(cpuBudget(options), cpuBudget(options) < host::availableCPUs());
  const std::size_t frameBytes = static_cast<std::size_t>(format.width) * format.height *
                                 format.channels * bytesPerSample(format.depth);
  runFramePipeline(frames, writer, slots, choosePipelineShape(slots.count(), frameBytes));
  writeStageTimes();
  return 0;
}

}  // namespace recurva::cli
