#ifndef RECURVA_CLI_IMAGE_H
#define RECURVA_CLI_IMAGE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "recurva/host/uncleared_allocator.h"

namespace recurva::cli {

// The sample depths the effect renders.
enum class Depth { kByte, kShort, kFloat };

// "8", "16" or "float"; nothing for anything else.
std::optional<Depth> parseDepth(const std::string& text);
const char* depthName(Depth depth);
// "8-bit", "16-bit" or "float", for messages.
const char* depthPhrase(Depth depth);
std::size_t bytesPerSample(Depth depth);
// The sample value of full intensity: 255, 65535 or 1.
double maxSampleValue(Depth depth);

// Where a file's pixels lie, in the file's own coordinates (y downward, as OpenImageIO has
// them): the data window holds the pixels, the display window is the frame they belong to.
// Most files have one window for both, at (0, 0).
struct FileWindows {
  int x = 0, y = 0, width = 0, height = 0;                  // data window
  int fullX = 0, fullY = 0, fullWidth = 0, fullHeight = 0;  // display window
};

// What an output file is told beside its pixels. Empty or unset fields leave the file as the
// format writes it by default.
struct ImageTags {
  std::string colourSpace;  // "sRGB", "linear", ...
  double pixelAspectRatio = 1.0;
  std::optional<FileWindows> windows;  // when the format holds them
};

using PixelBytes = std::vector<unsigned char, host::UnclearedAllocator<unsigned char>>;

// An image as the effect sees it: packed samples, 4 (RGBA) or 1 (alpha) per pixel (3, RGB, on
// the way out of a picture without alpha), rows in OpenFX order, row 0 at the bottom. Files
// have row 0 at the top; image_io turns the rows over on the way in and out, and nothing else
// in the command line flips anything.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;
  Depth depth = Depth::kByte;
  PixelBytes pixels;
  ImageTags tags;  // for the file it is written into

  // kUncleared leaves the samples undefined: only for a picture written whole before it is read.
  enum class Fill { kZeroed, kUncleared };

  Image() = default;
  Image(int width, int height, int channels, Depth depth, Fill fill = Fill::kZeroed);

  std::size_t pixelBytes() const {
    return static_cast<std::size_t>(channels) * bytesPerSample(depth);
  }
  std::size_t rowBytes() const { return pixelBytes() * static_cast<std::size_t>(width); }
  unsigned char* row(int y) { return pixels.data() + rowBytes() * static_cast<std::size_t>(y); }
  const unsigned char* row(int y) const {
    return pixels.data() + rowBytes() * static_cast<std::size_t>(y);
  }
};

// The one-channel alpha image of an RGBA image (its fourth samples).
Image alphaOf(const Image& rgba);

}  // namespace recurva::cli

#endif
