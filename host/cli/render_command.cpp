/*
 * Turns the options of a render into a list of frames with their output names, then renders and
 * writes them one after another. `planRender` does the option checks and throws before any source
 * is read or any instance made. `runRender` then opens the writer, brings the source to the render
 * scale, makes a single instance and reuses it for every frame. Each frame goes from the plug-in
 * through the supersampler to a temporary file, which is committed before the next frame starts.
 */
#include "render_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli_error.h"
#include "frames.h"
#include "image_io.h"
#include "number_text.h"
#include "progress.h"
#include "recurva/host/host_error.h"
#include "render_setup.h"
#include "safe_write.h"
#include "supersample.h"

namespace recurva::cli {

namespace {

void note(const RenderOptions& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "recurva: %s\n", text.c_str());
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
  // As given, with any frame-number pattern still in it; `outputs` holds the expanded names.
  std::string output;
  std::vector<int> frames;
  std::vector<std::string> outputs;  // one per frame
  int skipped = 0;                   // frames left out by --skip-existing
  // Demands a frame-number pattern in the output name and is passed to the plug-in as
  // `sequentialRender`.
  bool sequence = false;
  // Unset when no depth was asked for: the source then keeps its own, which `readSourceFile`
  // checks against the plug-in.
  std::optional<Depth> depth;
  host::Components components = host::Components::RGBA;
};

// Keeps `frames` and `outputs` the same length and in the same order, since `runRender` pairs them
// by index. Any contradiction between options, or between an option and what the plug-in
// describes, ends in a usage error.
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
  // Written as a negated range so that NaN is refused as well: each comparison with NaN is false,
  // which a test for `scale <= 0 || scale > 1` would let through.
  if (!(options.scale > 0.0 && options.scale <= 1.0)) {
    throw usageError("--scale: " + formatNumber(options.scale) +
                     " is not a render scale above 0 and at most 1");
  }
  if (options.alpha) {
    plan.components = host::Components::Alpha;
    // Each clip has to take alpha, because the source and the output are both handed over as alpha
    // images.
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
    // `setParameters` sets the loop's keys after the given values, so a value for this parameter
    // would be silently replaced if it were not refused here.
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
      // A loop of 48 has the frames 0 to 47, so 12-23 is accepted and 40-48 is not. The keys still
      // span the whole loop, because `runRender` passes on `options.loop` and not the length of
      // the chunk; separately rendered chunks therefore fit together.
      if (range.first < 0 || range.last >= options.loop) {
        throw usageError("--frames " + options.frames + " and --loop " +
                         std::to_string(options.loop) + ": the loop has the frames 0-" +
                         std::to_string(options.loop - 1));
      }
    }
    for (int frame = range.first; frame <= range.last; ++frame) plan.frames.push_back(frame);
    // Set even for a chunk of one frame, so a loop needs a pattern in its output name in every
    // case.
    plan.sequence = true;
  } else if (!options.frames.empty()) {
    const FrameRange range = parseFrameRange(options.frames, "--frames");
    // Checked before the list is filled, so a mistyped range costs no memory.
    if (range.count() > kMostFrames) {
      throw usageError("--frames: more than " + std::to_string(kMostFrames) + " frames");
    }
    // Leaves from the middle, before the increment: a range ending at the largest int would
    // overflow with the usual `frame <= range.last` condition. This relies on `first` not being
    // above `last`.
    for (int frame = range.first;; ++frame) {
      plan.frames.push_back(frame);
      if (frame == range.last) break;
    }
    // A range such as 5-5 is a single picture and may go to a plain file name.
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
  if (plan.input) {
    // Compares the expanded names, since a pattern may meet the input's name at just one frame
    // number.
    for (const std::string& output : plan.outputs) refuseToOverwriteInput(*plan.input, output);
  }
  if (options.skipExisting) {
    // Output is renamed into place only when complete, so a whole file is a finished frame; a
    // cut-short one (copied in, or written by another program) is rendered again.
    std::vector<int> frames;
    std::vector<std::string> outputs;
    // Both lists are rebuilt together so that each frame keeps its own file name. `sequence` stays
    // as it was, even if one frame or none is left.
    for (std::size_t i = 0; i < plan.frames.size(); ++i) {
      if (holdsWholeImage(plan.outputs[i])) {
        ++plan.skipped;
        continue;
      }
      frames.push_back(plan.frames[i]);
      outputs.push_back(plan.outputs[i]);
    }
    plan.frames = std::move(frames);
    plan.outputs = std::move(outputs);
  }
  return plan;
}

}  // namespace

int runRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
              LoadedEffect& effect) {
  const Plan plan = planRender(options, values, effect.description);
  const int samplesPerSide = parseSamplesPerSide(options.supersample);
  checkSupersamplingPossible(samplesPerSide, effect.description);
  if (plan.skipped > 0) {
    // The plan holds what is left, so the total is the sum: 3 skipped and 45 to render read
    // "skipped 3 of 48".
    note(options, "skipped " + std::to_string(plan.skipped) + " of " +
                      std::to_string(plan.skipped + static_cast<int>(plan.frames.size())) +
                      " frames, their files are complete");
  }
  // Nothing left to do is a success, and it returns before the writer is made or the source read.
  if (plan.frames.empty()) return 0;
  ImageWriter writer(plan.output);
  const Source source =
      sourceAtScale(readSourceFile(plan.input, plan.depth, effect.description,
                                   [&](const std::string& line) { note(options, line); }),
                    options.scale, options.alpha);
  InstanceSetup setup;
  setup.scale = options.scale;
  setup.components = plan.components;
  setup.frameCount = static_cast<int>(plan.frames.size());
  setup.loop = options.loop;
  const std::unique_ptr<host::Instance> instance = makeInstance(effect, source, setup, values);
  Supersampler supersampler(*instance, samplesPerSide, plan.frames);

  // One host render call per frame, in order; each frame is complete on disk before the next.
  ProgressLine progress(static_cast<int>(plan.frames.size()), progressWanted(options.quiet));
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    PendingFile pending(plan.outputs[i]);
    host::RenderRequest request;
    request.time = plan.frames[i];
    // In pixels of the scaled source, not of the full-size picture.
    request.window = OfxRectI{0, 0, source.image.width, source.image.height};
    request.renderScale = {options.scale, options.scale};
    request.pixelAspectRatio = source.pixelAspectRatio;
    request.sequentialRender = plan.sequence;
    // The spelled-out return type passes the instance's output image on by reference; a deduced
    // one would be a plain `host::Image`.
    const host::Image& rendered = supersampler.render(request, [&]() -> const host::Image& {
      const OfxStatus status = instance->render(request);
      if (status != kOfxStatOK) {
        throw failure("the plug-in failed to render frame " + std::to_string(plan.frames[i]) +
                      " of '" + plan.outputs[i] + "': " + host::statusName(status));
      }
      return instance->outputImage();
    });
    // In the depth and components the plug-in's clip preferences chose for its output.
    writer.write(fromHostImage(rendered), pending.temporaryPath());
    pending.commit();
    const std::vector<std::string> writeNotes = writer.takeNotes();
    // Ends the open progress line first, or the notes would be appended to it. `frameDone` below
    // then draws a new one.
    if (!writeNotes.empty()) progress.finish();
    for (const std::string& line : writeNotes) note(options, line);
    progress.frameDone();
  }
  return 0;
}

}  // namespace recurva::cli
