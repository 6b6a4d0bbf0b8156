#ifndef RECURVA_CLI_RENDER_SETUP_H
#define RECURVA_CLI_RENDER_SETUP_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect_loader.h"
#include "effect_options.h"
#include "frame_windows.h"
#include "host_frames.h"
#include "image.h"
#include "image_io.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"
#include "stored_alpha.h"

// The steps every render of the command line takes before the host's render call: the source
// read and brought to the render scale, and an instance made with the parameter values. The
// render command and the preview both go through them, so that a preview and a render with the
// same values give the same pixels.
namespace recurva::cli {

// The source file read (the built-in test card without `input`) in `depth`, or in its own depth
// when none is given, with straight colour unless `alpha` keeps associated colour as stored;
// each channel conversion made goes to `note`. Throws CliError when the file cannot be read or
// the plug-in does not render its depth.
using NoteSink = std::function<void(const std::string&)>;
SourceFile readSourceFile(const std::optional<std::string>& input, std::optional<Depth> depth,
                          const EffectDescription& effect, const NoteSink& note,
                          AlphaValues alpha = AlphaValues::kAsTheFormatMeans);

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

// How the instance is set up for a render.
struct InstanceSetup {
  double scale = 1.0;
  host::Components components = host::Components::RGBA;
  int frameCount = 1;  // frames of the render, the project's duration
  int loop = 0;        // frames of an evolution loop; 0: none
};

// An instance of the effect with `source` connected and the parameters set: positions at the
// centre of the source unless `values` say otherwise, then `values`, then the loop's keys.
std::unique_ptr<host::Instance> makeInstance(LoadedEffect& effect, const Source& source,
                                             const InstanceSetup& setup,
                                             const std::vector<EffectOptions::Given>& values);

}  // namespace recurva::cli

#endif
