#ifndef RECURVA_CLI_HOST_FRAMES_H
#define RECURVA_CLI_HOST_FRAMES_H

#include "frame_windows.h"
#include "image.h"
#include "output_conversion.h"
#include "recurva/host/image.h"

// Between the command line's images and the host library's: the same samples and row order
// (bottom row first), only the container differs.
namespace recurva::cli {

host::BitDepth hostDepth(Depth depth);
// The command line's depth of a rendered image (Byte, Short or Float; CliError for another).
Depth depthOfHost(host::BitDepth depth);

// `bounds`: where the image lies in the effect's pixel coordinates. Copied on up to `threads`
// threads.
host::Image toHostImage(const Image& image, const PixelRect& bounds, double scale,
                        double pixelAspectRatio, int threads = 1);
// The same, `image`'s pixels taken over without a copy where they cover the bounds (it is left
// without them).
host::Image toHostImage(Image&& image, const PixelRect& bounds, double scale,
                        double pixelAspectRatio, int threads = 1);
// The rendered image's samples as an Image of its own depth and components, copied on up to
// `threads` threads.
Image fromHostImage(const host::Image& hostImage, int threads = 1);
// The rendered image's rows where the host holds them, for convertForOutput to take its part
// of them without a copy of the whole; valid while hostImage is.
RenderedRows renderedRowsOf(const host::Image& hostImage);

}  // namespace recurva::cli

#endif
