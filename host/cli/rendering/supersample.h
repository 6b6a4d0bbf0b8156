#ifndef RECURVA_CLI_SUPERSAMPLE_H
#define RECURVA_CLI_SUPERSAMPLE_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/effect_description.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"

// Anti-aliasing by supersampling: each output pixel becomes the mean of N x N samples spread
// evenly over it. The effect is left as it is: each sample position is reached by one whole
// render with the effect's output vanishing point moved by a fraction of a pixel. The effect
// sees pixel centres only relative to that point, so a render with the point moved by -d shows
// at every pixel exactly what the effect gives at the pixel's centre moved by +d. (A finer
// render scale would need a source enlarged to that scale, a picture the effect was never
// given, and N x N times the memory.)
//
// Conventions: sub-pixel offsets are in output pixels, x to the right and y up, measured from
// the pixel's centre; the N x N offsets of a pixel are ((i + 0.5) / N - 0.5, (j + 0.5) / N - 0.5)
// for i, j = 0 .. N - 1.
namespace recurva::cli {

// Samples per side: at most 16 x 16 per pixel.
constexpr int kMostSamplesPerSide = 16;

// The parameter whose value is the output vanishing point, in canonical coordinates.
constexpr const char* kOutputPointParam = "position";

// The samples per side that --supersample gives, 1 when empty. Throws a one-line usage error
// for anything but a whole number from 1 to kMostSamplesPerSide, naming `option`.
int parseSamplesPerSide(const std::string& text, const std::string& option = "--supersample");

// Throws a usage error naming `option` when supersampling is asked for and the plug-in has no
// output point to move.
void checkSupersamplingPossible(int samplesPerSide, const EffectDescription& effect,
                                const std::string& option = "--supersample");

// The N x N offsets, row by row from the bottom.
std::vector<OfxPointD> subpixelOffsets(int samplesPerSide);

// Renders the frame once per offset through `renderAt` and returns the mean: RGBA colour
// weighted by alpha (the premultiplied mean, turned back into straight colour; colour 0 where
// every sample is transparent) and alpha the plain mean; other layouts the plain mean of each
// channel. Means are taken in floating point and written in the renders' depth as the effect
// writes a pixel: integer samples take the single-precision product of the unit-range mean and
// the full value, truncated toward zero. Every render must have the first one's depth,
// components and bounds (std::logic_error otherwise); the result takes its layout, scale and
// aspect ratio.
using RenderAtOffset = std::function<const host::Image&(OfxPointD offset)>;
host::Image meanOfOffsetRenders(int samplesPerSide, const RenderAtOffset& renderAt);

// The output point that makes every pixel of a render show the effect at `offset` from its
// centre, for a render at `renderScale` with pixel aspect ratio `pixelAspectRatio`.
OfxPointD movedOutputPoint(OfxPointD point, OfxPointD offset, OfxPointD renderScale,
                           double pixelAspectRatio);

// Renders frames of one instance with N x N samples per pixel.
class Supersampler {
 public:
  // Reads the output point at every time now, before any render moves it, so that keyframes
  // keep their meaning for every later frame.
  Supersampler(host::Instance& instance, int samplesPerSide, const std::vector<int>& times);

  int samplesPerSide() const { return _samplesPerSide; }

  // The frame `request` describes, made by `renderOnce` (one render of the request, returning
  // its output). With one sample per side that render alone, the instance untouched; otherwise
  // the mean of N x N renders, the output point set for each before `renderOnce` runs. When the
  // request's abort flag turns true, no render follows the one it turned true in, and that
  // render is returned: the caller drops it, as it drops a single render stopped by the flag.
  const host::Image& render(const host::RenderRequest& request,
                            const std::function<const host::Image&()>& renderOnce);

 private:
  host::Instance& _instance;
  int _samplesPerSide;
  std::map<double, OfxPointD> _outputPoints;  // by time
  std::optional<host::Image> _mean;
};

}  // namespace recurva::cli

#endif
