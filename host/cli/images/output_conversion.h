#ifndef RECURVA_CLI_OUTPUT_CONVERSION_H
#define RECURVA_CLI_OUTPUT_CONVERSION_H

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <string>
#include <vector>

#include "frame_windows.h"
#include "image.h"

// What becomes of a rendered frame between the host's output image and the file: the part of
// it the file holds, its colour space, its channels, and what the file is told about them.
// Planned once from the source and the target, then applied to every frame.
namespace recurva::cli {

// What is known of the source that the output answers to.
struct SourceTraits {
  bool hasAlpha = true;
  std::string colourSpace = "sRGB";
  double pixelAspectRatio = 1.0;
  FrameLayout layout;  // at the render scale
};

struct OutputConversion {
  PixelRect rendered;          // what the host renders: the layout's render rectangle
  PixelRect written;           // the part the file holds
  bool windowsInFile = false;  // the format holds the data and display windows
  FrameLayout layout;
  // The source had no alpha, or the format holds none: an opaque render is written as RGB.
  bool dropOpaqueAlpha = false;
  bool premultiply = false;     // the format holds associated alpha: colour times alpha
  std::string fromColourSpace;  // empty for alpha renders, which hold no colour
  std::string toColourSpace;
  double pixelAspectRatio = 1.0;
  std::vector<std::string> notes;  // changes to tell once, one line each
};

// The plan for writing renders of `source` in `depth` into `target` (its format named by its
// extension). A linear source written into a display format, one that stores integer samples
// (PNG, JPEG, 8/16-bit TIFF, ...), is converted to sRGB unless `keepValues`; everything else
// keeps its values and is tagged with the colour space they are in. A format that holds
// associated alpha (OpenEXR) gets the colour multiplied by the alpha, unless `keepValues`. The file
// keeps the source's data and display windows where its format holds them, else it holds the
// display window.
OutputConversion planOutputConversion(const SourceTraits& source, const std::string& target,
                                      Depth depth, bool alphaOnly, bool keepValues);

// The frame as the file is to hold it; `rendered` covers conversion.rendered. The passes over its
// pixels run on up to `threads` threads.
Image convertForOutput(Image rendered, const OutputConversion& conversion, int threads = 1);
// A rendered frame's rows where they lie in another container (the host's image), covering
// conversion.rendered: the first pixel of its bottom row, and the distance from a row to the
// one above (negative for rows stored top first).
struct RenderedRows {
  const unsigned char* bottom = nullptr;
  std::ptrdiff_t rowBytes = 0;
  int channels = 4;  // 4 or 1
  Depth depth = Depth::kByte;
};
// The same bytes as convertForOutput of those rows copied into an Image, taken straight from
// them: the written part is copied out once, and an opaque frame whose alpha is dropped goes
// into its RGB picture directly.
Image convertForOutput(const RenderedRows& frame, const OutputConversion& conversion,
                       int threads = 1);

// What the file of a frame converted by `conversion` is told: its colour space, pixel aspect
// ratio and windows.
ImageTags outputTags(const OutputConversion& conversion);

// The conversion of rows [y1, y2) of conversion.rendered alone: convertForOutput of them gives
// the rows of the whole frame's picture that they hold (none when they lie outside the written
// part), but for what a whole frame decides once: the alpha of an opaque frame is dropped by
// each part that is opaque (a part's is dropped where the whole frame's would not be), and the
// tags are those of the part (outputTags of the whole conversion tells the file's).
OutputConversion conversionOfRows(const OutputConversion& conversion, int y1, int y2);

// Whether pictures in `colourSpace` are converted to sRGB for a display format (PNG, JPEG...):
// true for a linear one.
bool convertedForDisplay(const std::string& colourSpace);

// `image` (RGB or RGBA, straight alpha) as a display format holds it, the same conversion the
// writer applies: a linear `colourSpace` converted to sRGB, anything else kept.
Image forDisplay(Image image, const std::string& colourSpace);

// Writes `tags` into the header of the file about to be written.
void applyTags(const ImageTags& tags, OIIO::ImageSpec* header);

}  // namespace recurva::cli

#endif
