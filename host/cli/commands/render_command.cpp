#include "render_command.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/cli_error.h"
#include "base/memory_budget.h"
#include "base/number_text.h"
#include "base/printable_text.h"
#include "base/progress.h"
#include "base/quiet_stderr.h"
#include "base/safe_write.h"
#include "base/stage_times.h"
#include "images/frame_windows.h"
#include "images/host_frames.h"
#include "images/image_io.h"
#include "images/output_conversion.h"
#include "options/effect_notes.h"
#include "options/frames.h"
#include "options/option_names.h"
#include "output/frame_pipeline.h"
#include "output/image_file_writer.h"
#include "output/output_target.h"
#include "output/still_in_strips.h"
#include "output/video_writer.h"
#include "recurva/host/host_error.h"
#include "recurva/host/settings.h"
#include "rendering/instance_pool.h"
#include "rendering/render_setup.h"
#include "rendering/supersample.h"

namespace recurva::cli {

namespace {

// The CPUs the whole command may keep busy: --threads, else every one it may run on.
unsigned cpuBudget(const RenderOptions& options) {
  return options.threads > 0 ? options.threads : host::availableCPUs();
}

void note(const RenderOptions& options, const std::string& text) {
  if (!options.quiet) std::fputs(messageLine(text).c_str(), messageStream());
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
  int skipped = 0;                   // frames left out by --skip-existing
  bool sequence = false;
  std::optional<VideoKind> video;  // all frames into one video file
  std::optional<Depth> depth;
  host::Components components = host::Components::RGBA;
  MemoryBudget memory;
};

VideoOptions videoOptions(const RenderOptions& options) {
  VideoOptions video;
  video.fps = options.fps;
  video.quality = options.quality;
  video.codec = options.codec;
  video.threads = cpuBudget(options);
  video.renderScale = options.scale;
  return video;
}

// The options that belong to one kind of output are refused for the others.
void checkOutputOptions(const Plan& plan, const RenderOptions& options) {
  if (plan.video) {
    checkVideoOptions(*plan.video, videoOptions(options));
    if (!options.compression.empty()) {
      throw usageError("--compression: is for image files; a video's size is set with --quality");
    }
    if (options.skipExisting) {
      throw usageError("--skip-existing: is for sequences of image files, not a video");
    }
    return;
  }
  const char* videoOnly = options.quality          ? "--quality"
                          : !options.codec.empty() ? "--codec"
                          : options.fpsGiven       ? "--fps"
                                                   : nullptr;
  if (videoOnly) {
    throw usageError(std::string(videoOnly) +
                     ": is for video outputs (.mp4, .mov, .webm, .gif, .mkv), not '" + plan.output +
                     "'");
  }
  if (!options.compression.empty() && !parseCompression(options.compression)) {
    throw usageError("--compression: cannot read '" + options.compression +
                     "': expected fast or best");
  }
}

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
  plan.memory = memoryBudget(options.maxMemory);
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
    // With --frames, only those frames of the loop: a farm renders a loop in chunks.
    FrameRange range{0, options.loop - 1};
    if (!options.frames.empty()) {
      range = parseFrameRange(options.frames, "--frames");
      if (range.first < 0 || range.last >= options.loop) {
        throw usageError("--frames " + options.frames + " and --loop " +
                         std::to_string(options.loop) + ": the loop has the frames 0-" +
                         std::to_string(options.loop - 1));
      }
    }
    for (int frame = range.first; frame <= range.last; ++frame) plan.frames.push_back(frame);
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
  // Every frame's folder, once: a pattern may stand in a folder's name too.
  std::string checkedFolder;
  for (const std::string& output : plan.outputs) {
    const std::string folder = output.substr(0, output.rfind('/') + 1);
    if (output == plan.outputs.front() || folder != checkedFolder) {
      checkOutputTarget(output, !plan.video);
      removeLeftoversOnce(folderOf(writtenPathOf(output)));
    }
    checkedFolder = folder;
  }
  if (plan.input) {
    for (const std::string& output : plan.outputs) refuseToOverwriteInput(*plan.input, output);
    if (plan.video) refuseToOverwriteInput(*plan.input, plan.output);
  }
  checkOutputOptions(plan, options);
  if (options.skipExisting) {
    // Output is renamed into place only when complete, so a whole file is a finished frame; a
    // cut-short one (copied in, or written by another program) is rendered again.
    std::vector<int> frames;
    std::vector<std::string> outputs;
    // A file there that would take more than the budget to read is not one this render wrote.
    const MemoryBudget& budget = plan.memory;
    const HeaderCheck readable = [&budget](const ImageHeader& header, Depth depth) {
      refuseOverBudget("read", header, depth, readingBytes(header, depth), budget);
    };
    for (std::size_t i = 0; i < plan.frames.size(); ++i) {
      if (holdsWholeImage(plan.outputs[i], readable)) {
        ++plan.skipped;
        continue;
      }
      frames.push_back(plan.frames[i]);
      outputs.push_back(plan.outputs[i]);
    }
    plan.frames = std::move(frames);
    plan.outputs = std::move(outputs);
  }
  if (!options.force) {
    if (plan.video) {
      refuseWriteProtected(plan.output);
    } else {
      for (const std::string& output : plan.outputs) refuseWriteProtected(output);
    }
  }
  return plan;
}

}  // namespace

int runRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
              LoadedEffect& effect) {
  markRenderStart();
  const Plan plan = planRender(options, values, effect.description);
  const int samplesPerSide = parseSamplesPerSide(options.supersample);
  checkSupersamplingPossible(samplesPerSide, effect.description);
  if (options.check) {
    if (plan.input) checkReadableFile(*plan.input);
    return 0;
  }
  if (plan.skipped > 0) {
    note(options, "skipped " + std::to_string(plan.skipped) + " of " +
                      std::to_string(plan.skipped + static_cast<int>(plan.frames.size())) +
                      " frames, their files are complete");
  }
  if (plan.frames.empty()) return 0;
  // OpenImageIO's own threads (resizing, OpenEXR's compression) count against the budget too.
  OIIO::attribute("threads", static_cast<int>(cpuBudget(options)));
  OIIO::attribute("exr_threads", static_cast<int>(cpuBudget(options)));
  const Compression compression =
      options.compression.empty() ? Compression::kFast : *parseCompression(options.compression);

  // Frames of a run may render two at once, each on its own instance, so that the host's threads
  // idle at the end of one frame's bands take the next frame's; the bits are the same. Only where
  // the host keeps threads for two renders (a budget of the whole machine, see main.cpp), and not
  // with supersampling (its sums are the first instance's) or a plug-in that must render one
  // frame at a time or as a single instance.
  const bool twoAtOnce = plan.frames.size() > 1 && samplesPerSide == 1 &&
                         effect.description.instancesRenderAtOnce &&
                         effect.host->settings().concurrentRenders >= 2;

  std::optional<StageTimer> reading(Stage::kRead);
  RenderShape shape;
  shape.concurrentRenders = twoAtOnce ? 2 : 1;
  shape.scale = options.scale;
  shape.alpha = options.alpha;
  shape.frames = static_cast<int>(plan.frames.size());
  shape.samplesPerSide = samplesPerSide;
  shape.cpus = cpuBudget(options);
  SourceFile file = readSourceFile(
      plan.input, plan.depth, effect.description,
      [&](const std::string& line) { note(options, line); }, renderMemoryCheck(shape, plan.memory),
      options.keepValues ? AlphaValues::kAsStored : AlphaValues::kAsTheFormatMeans,
      static_cast<int>(cpuBudget(options)));
  Source source = takeSourceAtScale(file, options.scale, options.alpha);
  // A video writer converts its frames itself, for the encoder.
  OutputConversion output;
  if (!plan.video) {
    output = planOutputConversion(
        {file.hasAlpha, file.colourSpace, file.pixelAspectRatio, source.layout}, plan.output,
        source.image.depth, options.alpha, options.keepValues);
    for (const std::string& line : output.notes) note(options, line);
  }
  InstanceSetup setup;
  setup.scale = options.scale;
  setup.components = plan.components;
  setup.frameCount = static_cast<int>(plan.frames.size());
  setup.loop = options.loop;
  setup.threads = static_cast<int>(cpuBudget(options));
  const Depth depth = source.image.depth;
  // The source's pixels are the instances' from here: nothing below reads them.
  InstancePool instances(
      makeInstancesTakingPixels(effect, source, setup, values, twoAtOnce ? 2 : 1));
  host::Instance* const instance = &instances.first();
  const auto optionOf = [&](const std::string& name) {
    for (const EffectOptions::Given& value : values) {
      if (value.param->name == name) return value.option;
    }
    return "--" + kebabCase(name);
  };
  for (const std::string& line : emptyFrameNotes(*instance, plan.frames, optionOf)) {
    note(options, line);
  }
  Supersampler supersampler(*instance, samplesPerSide, plan.frames);
  reading.reset();
  // From here frames are written on several threads at once: OpenImageIO's own pool inside
  // each write would only add threads beside them (and its queue is not made to be fed by
  // many writers at once). A still's one write has the pool to itself (TIFF's strips are
  // compressed by it).
  if (plan.frames.size() > 1) OIIO::attribute("threads", 1);

  const OfxRectI window = source.renderWindow();
  const FrameFormat format{window.x2 - window.x1, window.y2 - window.y1,
                           plan.components == host::Components::Alpha ? 1 : 4, depth};
  std::optional<ImageFileWriter> files;
  std::optional<VideoWriter> video;
  if (plan.video) {
    VideoOptions settings = videoOptions(options);
    settings.frames = static_cast<int>(plan.frames.size());
    video.emplace(plan.output, *plan.video, format, settings);
  } else {
    files.emplace(plan.output, plan.outputs, compression, output);
  }
  FrameWriter& writer = video ? static_cast<FrameWriter&>(*video) : *files;

  ProgressLine progress(static_cast<int>(plan.frames.size()), progressWanted(options.quiet),
                        messageStream());
  FrameSource frames;
  frames.count = static_cast<int>(plan.frames.size());
  // Frame `index`, or the rows of it in `rows`.
  const auto requestOf = [&](int index, const OfxRectI& rows) {
    host::RenderRequest request;
    request.time = plan.frames[index];
    request.window = rows;
    request.renderScale = {options.scale, options.scale};
    request.pixelAspectRatio = source.pixelAspectRatio;
    request.sequentialRender = plan.sequence;
    return request;
  };
  const auto renderOrFail = [&](host::Instance& on, int index, const host::RenderRequest& request) {
    const OfxStatus status = on.render(request);
    if (status != kOfxStatOK) {
      throw failure("the plug-in failed to render frame " + std::to_string(plan.frames[index]) +
                    " of '" + (plan.video ? plan.output : plan.outputs[index]) +
                    "': " + host::statusName(status));
    }
  };
  frames.concurrentRenders = instances.size();
  frames.render = [&](int index) {
    const host::RenderRequest request = requestOf(index, window);
    const WallStageTimer rendering(Stage::kRender);
    if (instances.size() > 1) {
      InstancePool::Lease lease(instances);
      renderOrFail(lease.instance(), index, request);
      return std::shared_ptr<const host::Image>(lease.instance().sharedOutputImage());
    }
    const host::Image& rendered = supersampler.render(request, [&]() -> const host::Image& {
      renderOrFail(*instance, index, request);
      return instance->outputImage();
    });
    // Each render hands over a fresh output image, which the writers may keep while the next
    // frame renders; the supersampler's mean is its own and is overwritten by the next frame.
    if (&rendered == &instance->outputImage()) {
      return std::shared_ptr<const host::Image>(instance->sharedOutputImage());
    }
    return std::make_shared<const host::Image>(rendered);
  };
  frames.written = [&](int) {
    const std::vector<std::string> writeNotes = writer.takeNotes();
    if (!writeNotes.empty()) progress.finish();
    for (const std::string& line : writeNotes) note(options, line);
    progress.frameDone();
  };
  CpuSlots slots(cpuBudget(options), cpuBudget(options) < host::availableCPUs());
  if (files && plan.frames.size() == 1 && samplesPerSide == 1 && files->takesStrips()) {
    StillInStrips still;
    still.window = window;
    still.render = [&](const OfxRectI& strip) {
      const StageTimer rendering(Stage::kRender);
      renderOrFail(*instance, 0, requestOf(0, strip));
      return std::shared_ptr<const host::Image>(instance->sharedOutputImage());
    };
    still.written = [&] { frames.written(0); };
    writeStillInStrips(still, *files, slots);
    writeStageTimes();
    return 0;
  }
  const std::size_t frameBytes = static_cast<std::size_t>(format.width) * format.height *
                                 format.channels * bytesPerSample(format.depth);
  runFramePipeline(frames, writer, slots, choosePipelineShape(slots.count(), frameBytes));
  writeStageTimes();
  return 0;
}

}  // namespace recurva::cli
