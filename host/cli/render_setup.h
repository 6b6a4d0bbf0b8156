#ifndef RECURVA_CLI_RENDER_SETUP_H
#define RECURVA_CLI_RENDER_SETUP_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect_loader.h"
#include "effect_options.h"
#include "image.h"
#include "image_io.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"

// The steps every render of the command line takes before the host's render call: the source
// read and brought to the render scale, and an instance made with the parameter values. The
// render command and the preview both go through them, so that a preview and a render with the
// same values give the same pixels.
namespace recurva::cli {

host::BitDepth hostDepth(Depth depth);
// The inverse, for the depths the host renders (byte, short, float); CliError for another.
Depth depthOfHost(host::BitDepth depth);
const char* depthPhrase(Depth depth);  // "8-bit", "16-bit", "float"

// The source file read (the built-in test card without `input`) in `depth`, or in its own depth
// when none is given; each channel conversion made goes to `note`. Throws CliError when the file
// cannot be read or the plug-in does not render its depth.
using NoteSink = std::function<void(const std::string&)>;
SourceFile readSourceFile(const std::optional<std::string>& input, std::optional<Depth> depth,
                          const EffectDescription& effect, const NoteSink& note);

// The source as the plug-in gets it: the picture in the depth to render, at the render scale,
// RGBA or alpha alone.
struct Source {
  Image image;
  OfxPointD canonicalSize{0.0, 0.0};  // of the full-size picture
  double pixelAspectRatio = 1.0;
};

// The pixel size of `size` full-size pixels at render scale `scale` (at least 1).
int scaledSize(int size, double scale);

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

// The rendered picture of a host image, in `depth` with `channels` samples per pixel, which
// must be the image's own (std::logic_error otherwise).
Image fromHostImage(const host::Image& hostImage, Depth depth, int channels);
// The same in the image's own depth and components: what a plug-in's clip preferences chose.
Image fromHostImage(const host::Image& hostImage);

}  // namespace recurva::cli

#endif
