/*
 * Turns a source and parameter values into effect instances ready to render, and estimates the
 * memory this takes. The function renderMemoryCheck builds goes into readSourceFile, which hands
 * it to readImage to judge the file's header. The file read is then brought to scale by
 * sourceAtScale or takeSourceAtScale, and the result goes to makeInstance or
 * makeInstancesTakingPixels. Both makers share instanceFor and differ in how the pixels reach the
 * host: copied for one instance, or moved into one image that several share. The taking variants
 * empty their argument's picture, so its pixels must not be needed afterwards.
 */
#include "render_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/cli_error.h"
#include "images/image_io.h"
#include "images/stored_alpha.h"
#include "images/test_card.h"
#include "ofxImageEffect.h"
#include "options/effect_notes.h"
#include "output/frame_pipeline.h"
#include "recurva/host/host_error.h"

namespace recurva::cli {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names) {
    if (each == name) return true;
  }
  return false;
}

// The loop: evolution from 0 at frame 0 to 1 at frame N, linear, so frame i has i/N and the
// frame after the last would be the first again.
std::vector<host::Keyframe> loopKeys(int frames) {
  // For 48 frames the keys are 0 at time 0 and 1 at time 48, so frame 12 gets 0.25 and the last
  // frame, 47, stays one step short of 1.
  return {{0.0, host::ParamValue(0.0)}, {static_cast<double>(frames), host::ParamValue(1.0)}};
}

void setParameters(host::Instance& instance, const InstanceSetup& setup,
                   const std::vector<EffectOptions::Given>& values, const EffectDescription& effect,
                   OfxPointD centre) {
  // Positions start at the centre of the source unless the command line says otherwise.
  for (const ParamDescription& param : effect.params) {
    if (startsAtSourceCentre(param)) instance.setParam(param.name, host::ParamValue(centre));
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
  // Comes after the given values, which may name the same parameter, so that the loop's keys are
  // the last ones set.
  if (setup.loop > 0) instance.setParamKeys(kLoopParam, loopKeys(setup.loop));
}

}  // namespace

// Adds up the scaled source twice, the frames in flight, the writers' conversions and the
// supersampler's buffers. It has to follow what the render really allocates: a buffer added there
// and not here lets a render past the budget check.
std::uint64_t renderOwnBytes(const ImageHeader& header, Depth depth, const RenderShape& shape) {
  const std::uint64_t sample = bytesPerSample(depth);
  // Counted with four channels even for alpha output, because sourceAtScale resizes the whole
  // picture before it takes the alpha out.
  const std::uint64_t scaled = multiplyBytes(
      multiplyBytes(static_cast<std::uint64_t>(scaledSize(header.windows.width, shape.scale)),
                    static_cast<std::uint64_t>(scaledSize(header.windows.height, shape.scale))),
      4 * sample);
  const RenderExtent extent = renderExtentOf(header.windows, shape.scale);
  // A part counts only when both its sides are above 0; otherwise the whole render extent is
  // taken.
  const bool part = shape.partWidth > 0 && shape.partHeight > 0;
  const std::uint64_t pixels =
      multiplyBytes(static_cast<std::uint64_t>(part ? shape.partWidth : extent.width),
                    static_cast<std::uint64_t>(part ? shape.partHeight : extent.height));
  const std::uint64_t channels = shape.alpha ? 1 : 4;
  const std::uint64_t frame = multiplyBytes(pixels, channels * sample);
  // The pipeline's bound, (2 * frames in flight + 1) frames; a run of fewer frames holds fewer.
  const std::size_t frameSize = static_cast<std::size_t>(std::min<std::uint64_t>(frame, SIZE_MAX));
  // A CPU count of 0 is taken as 1, as are frame and render counts below 1 in the lines that
  // follow.
  const PipelineShape pipeline = choosePipelineShape(std::max(1u, shape.cpus), frameSize);
  const std::uint64_t inFlight = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(std::max(1, shape.frames)), pipeline.framesInFlight);
  // A second instance rendering beside the first keeps its own last frame besides.
  const std::uint64_t instances = static_cast<std::uint64_t>(std::max(1, shape.concurrentRenders));
  // A worker converting a frame holds, for a moment, the render's samples, the written part and
  // the same without alpha (three quarters of a frame) when the output drops it.
  const std::uint64_t converting = std::min<std::uint64_t>(inFlight, pipeline.writers);
  // For one 1920 x 1080 frame of 8-bit RGBA with one render and one converting worker, this is 3
  // frames of 8,294,400 bytes plus 6,220,800, together 31,104,000. Dividing by 4 before
  // multiplying by 3 keeps a huge frame size from wrapping.
  std::uint64_t frames = addBytes(multiplyBytes(2 * inFlight + instances, frame),
                                  multiplyBytes(converting, frame / 4 * 3));
  // For 8-bit RGBA this adds 4 bytes a pixel for the mean and 32 for the sums, so the sums
  // outweigh several frames.
  if (shape.samplesPerSide > 1) {
    // The mean and the sums it is made from, a double per sample.
    frames = addBytes(frames, addBytes(frame, multiplyBytes(pixels, channels * sizeof(double))));
  }
  return addBytes(multiplyBytes(2, scaled), frames);
}

// Reading and rendering follow one another, so the peak is the larger of the two and not their
// sum. The full-size picture counts on the render's side because it can still be held while frames
// render. The libraries' share is added to whichever is larger.
std::uint64_t renderBytes(const ImageHeader& header, Depth depth, const RenderShape& shape) {
  const std::uint64_t picture =
      multiplyBytes(multiplyBytes(static_cast<std::uint64_t>(header.windows.width),
                                  static_cast<std::uint64_t>(header.windows.height)),
                    4 * bytesPerSample(depth));
  const std::uint64_t held = addBytes(picture, renderOwnBytes(header, depth, shape));
  return addBytes(std::max(readingBytes(header, depth), held), kLibraryBytes);
}

HeaderCheck renderMemoryCheck(const RenderShape& shape, const MemoryBudget& budget,
                              const std::string& verb) {
  // Captures copies, so the check stays usable after the arguments it was made from are gone.
  return [shape, budget, verb](const ImageHeader& header, Depth depth) {
    // Tested before the estimate, which multiplies the extent's width and height and so needs an
    // extent that fits.
    if (!renderExtentOf(header.windows, shape.scale).fits) {
      throw failure("cannot " + verb + " '" + header.path + "': its " +
                    windowsText(header.windows) + " lie too far apart to be rendered");
    }
    refuseOverBudget(verb, header, depth, renderBytes(header, depth, shape), budget);
  };
}

SourceFile readSourceFile(const std::optional<std::string>& input, std::optional<Depth> depth,
                          const EffectDescription& effect, const NoteSink& note,
                          const HeaderCheck& check, AlphaValues alpha, int threads) {
  SourceFile file;
  if (input) {
    file = readImage(*input, depth, check, threads);
    for (const std::string& line : file.notes) note(line);
    if (file.alphaAssociated && alpha == AlphaValues::kAsTheFormatMeans) {
      unpremultiply(file.image, threads);
    }
  } else {
    // The test card is drawn without consulting `check`, which judges file headers only.
    file.image = drawTestCard();
    file.colourSpace = "sRGB";
    // Both windows of the card are the same rectangle at the origin, so no part of it lies outside
    // the display window.
    file.windows = {0, 0, file.image.width, file.image.height,
                    0, 0, file.image.width, file.image.height};
    if (depth) file.image = convertDepth(file.image, *depth);
  }
  // Checked on the picture itself, after any conversion, since without a requested depth the
  // file's own one decides. The test card passes through the same check.
  if (!contains(effect.depths, host::depthName(hostDepth(file.image.depth)))) {
    throw failure(std::string("the plug-in does not render ") + depthPhrase(file.image.depth) +
                  " images; choose another depth with --depth");
  }
  return file;
}

namespace {

// The source at `scale` without its picture.
Source layoutAtScale(const SourceFile& file, double scale) {
  Source source;
  source.pixelAspectRatio = file.pixelAspectRatio;
  // Canonical units have square pixels, so only x is stretched: 1000 x 800 pixels at an aspect
  // ratio of 1.5 give 1500 x 800. The render scale plays no part here.
  source.canonicalSize = {file.windows.fullWidth * file.pixelAspectRatio,
                          static_cast<double>(file.windows.fullHeight)};
  source.layout = layoutOf(file.windows, scale);
  return source;
}

}  // namespace

Source sourceAtScale(const SourceFile& file, double scale, bool alpha) {
  Source source = layoutAtScale(file, scale);
  source.image = resized(file.image, source.layout.data.width(), source.layout.data.height());
  if (alpha) source.image = alphaOf(source.image);
  return source;
}

Source takeSourceAtScale(SourceFile& file, double scale, bool alpha) {
  Source source = layoutAtScale(file, scale);
  const int width = source.layout.data.width();
  const int height = source.layout.data.height();
  // Equal sizes mean there is nothing to resize, so the picture changes owner without a copy.
  if (width == file.image.width && height == file.image.height) {
    source.image = std::move(file.image);
  } else {
    source.image = resized(file.image, width, height);
  }
  // Drops the full-size picture in the resized case too, before alphaOf makes a further image, so
  // that the two are not held together.
  file.image = Image();
  if (alpha) source.image = alphaOf(source.image);
  return source;
}

namespace {

// An instance of the effect for `source` (whose pixels `connect` hands to it), rendering in
// `depth`: the source's own, read before its pixels may be taken.
template <typename Connect>
std::unique_ptr<host::Instance> instanceFor(LoadedEffect& effect, const Source& source, Depth depth,
                                            const InstanceSetup& setup,
                                            const std::vector<EffectOptions::Given>& values,
                                            Connect connect) {
  host::InstanceOptions project;
  project.projectSize = source.canonicalSize;
  project.projectExtent = source.canonicalSize;
  project.pixelAspectRatio = source.pixelAspectRatio;
  project.duration = static_cast<double>(setup.frameCount);
  auto instance = std::make_unique<host::Instance>(*effect.plugin, project);
  const OfxStatus created = instance->create();
  // The default reply is success as well: in OpenFX it says that the plug-in had nothing of its
  // own to do for the action.
  if (created != kOfxStatOK && created != kOfxStatReplyDefault) {
    throw failure("the plug-in refused to create an instance: " + host::statusName(created));
  }
  instance->setOutputFormat(hostDepth(depth), setup.components);
  connect(*instance);
  // The centre is in canonical units, so it is the same at every render scale: a 1920 x 1080
  // source with square pixels gives (960, 540).
  setParameters(*instance, setup, values, effect.description,
                {source.canonicalSize.x / 2.0, source.canonicalSize.y / 2.0});
  return instance;
}

}  // namespace

std::unique_ptr<host::Instance> makeInstance(LoadedEffect& effect, const Source& source,
                                             const InstanceSetup& setup,
                                             const std::vector<EffectOptions::Given>& values) {
  return instanceFor(
      effect, source, source.image.depth, setup, values, [&](host::Instance& instance) {
        // Copies the pixels, so `source` can serve further instances, unlike in
        // makeInstancesTakingPixels.
        instance.connectSource(toHostImage(source.image, source.layout.data, setup.scale,
                                           source.pixelAspectRatio, setup.threads));
      });
}

std::vector<std::unique_ptr<host::Instance>> makeInstancesTakingPixels(
    LoadedEffect& effect, Source& source, const InstanceSetup& setup,
    const std::vector<EffectOptions::Given>& values, int count) {
  const Depth depth = source.image.depth;
  // The host only reads a source image, so one copy serves every instance.
  const auto pixels = std::make_shared<host::Image>(
      toHostImage(std::move(source.image), source.layout.data, setup.scale, source.pixelAspectRatio,
                  setup.threads));
  std::vector<std::unique_ptr<host::Instance>> instances;
  // A count below 1 still makes one instance, so the result is never empty, which InstancePool
  // would refuse.
  for (int i = 0; i < std::max(1, count); ++i) {
    instances.push_back(
        instanceFor(effect, source, depth, setup, values, [&](host::Instance& instance) {
          instance.connectClip(kOfxImageEffectSimpleSourceClipName, pixels);
        }));
  }
  return instances;
}

}  // namespace recurva::cli
