#ifndef RECURVA_CLI_RENDER_SETUP_H
#define RECURVA_CLI_RENDER_SETUP_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_budget.h"
#include "images/frame_windows.h"
#include "images/host_frames.h"
#include "images/image.h"
#include "images/image_io.h"
#include "images/stored_alpha.h"
#include "options/effect_options.h"
#include "plugin/effect_loader.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"

// The steps every render of the command line takes before the host's render call: the source
// read and brought to the render scale, and an instance made with the parameter values. The
// render command and the preview both go through them, so that a preview and a render with the
// same values give the same pixels.
namespace recurva::cli {

// What of a render decides the memory it takes, besides the source.
struct RenderShape {
  double scale = 1.0;
  bool alpha = false;         // one-channel output
  int frames = 1;             // frames rendered in the run
  int samplesPerSide = 1;     // supersampling
  unsigned cpus = 1;          // the CPU budget, which sets the frames in flight
  int concurrentRenders = 1;  // instances rendering at once, each keeping its last frame
  // The part of the render window rendered, in pixels at the render scale, when less than all
  // of it (a preview's region); 0: all of it.
  std::int64_t partWidth = 0, partHeight = 0;
};

// The most a render of a file of `header`, read in `depth`, holds at once: the read (see
// readingBytes), or after it the file's picture, the source at the render scale and the host's
// copy of it, the frames in flight as the pipeline bounds them (see output/frame_pipeline.h)
// and each writer's copy without alpha, the supersampler's sums when it has any, and what the
// libraries and the plug-in take beside them (kLibraryBytes).
std::uint64_t renderBytes(const ImageHeader& header, Depth depth, const RenderShape& shape);

// The part of renderBytes that is the render's own: the source at the render scale and the
// host's copy of it, the frames and the supersampler's sums, without the read, the file's
// picture and the libraries. A preview holds those once for all its renders, and this for each.
std::uint64_t renderOwnBytes(const ImageHeader& header, Depth depth, const RenderShape& shape);

// A check of a source's header that refuses it in one line naming the file, its windows and the
// memory it would need when that is more than `budget`; `verb` says what was asked ("render",
// "preview").
HeaderCheck renderMemoryCheck(const RenderShape& shape, const MemoryBudget& budget,
                              const std::string& verb = "render");

// The source file read (the built-in test card without `input`) in `depth`, or in its own depth
// when none is given, with straight colour unless `alpha` keeps associated colour as stored;
// each channel conversion made goes to `note`. Throws CliError when the file cannot be read,
// `check` refuses its header, or the plug-in does not render its depth. The passes over its
// pixels run on up to `threads` threads.
using NoteSink = std::function<void(const std::string&)>;
SourceFile readSourceFile(const std::optional<std::string>& input, std::optional<Depth> depth,
                          const EffectDescription& effect, const NoteSink& note,
                          const HeaderCheck& check = nullptr,
                          AlphaValues alpha = AlphaValues::kAsTheFormatMeans, int threads = 1);

// The source as the plug-in gets it: the picture in the depth to render, at the render scale,
// RGBA or alpha alone, with its real bounds in the display window.
struct Source {
  Image image;
  FrameLayout layout;                 // at the render scale: image covers layout.data
  OfxPointD canonicalSize{0.0, 0.0};  // of the full-size display window
  double pixelAspectRatio = 1.0;
  // The render window: the display window and the source's bounds.
  OfxRectI renderWindow() const {
    return {layout.render.x1, layout.render.y1, layout.render.x2, layout.render.y2};
  }
};

Source sourceAtScale(const SourceFile& file, double scale, bool alpha);
// The same, the picture taken out of `file` (left with none) where it needs no scaling: a
// still's source is not copied once more.
Source takeSourceAtScale(SourceFile& file, double scale, bool alpha);

// How the instance is set up for a render.
struct InstanceSetup {
  double scale = 1.0;
  host::Components components = host::Components::RGBA;
  int frameCount = 1;  // frames of the render, the project's duration
  int loop = 0;        // frames of an evolution loop; 0: none
  int threads = 1;     // threads that copy the source in for the host
};

// An instance of the effect with `source` connected and the parameters set: positions at the
// centre of the source unless `values` say otherwise, then `values`, then the loop's keys.
std::unique_ptr<host::Instance> makeInstance(LoadedEffect& effect, const Source& source,
                                             const InstanceSetup& setup,
                                             const std::vector<EffectOptions::Given>& values);
// `count` such instances (at least one), all reading one copy of the source's pixels, taken from
// `source` instead of copied (source.image is left without them, the rest of `source` as it
// was): for a render that needs them no more, of one frame at a time or several at once.
std::vector<std::unique_ptr<host::Instance>> makeInstancesTakingPixels(
    LoadedEffect& effect, Source& source, const InstanceSetup& setup,
    const std::vector<EffectOptions::Given>& values, int count);

}  // namespace recurva::cli

#endif
