/*
 * Answers questions about sample depths and allocates the packed pixel buffer whose size follows
 * from them. In the switches kFloat breaks out to the final return, so a new depth without a case
 * of its own would be treated as float. bytesPerSample underlies the buffer size, the row
 * addresses and the offsets in alphaOf.
 */
#include "image.h"

#include <cstring>

namespace recurva::cli {

std::optional<Depth> parseDepth(const std::string& text) {
  if (text == "8") return Depth::kByte;
  if (text == "16") return Depth::kShort;
  if (text == "float") return Depth::kFloat;
  return std::nullopt;
}

const char* depthName(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return "8";
    case Depth::kShort:
      return "16";
    case Depth::kFloat:
      break;
  }
  return "float";
}

std::size_t bytesPerSample(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return 1;
    case Depth::kShort:
      return 2;
    case Depth::kFloat:
      break;
  }
  return 4;
}

const char* depthPhrase(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return "8-bit";
    case Depth::kShort:
      return "16-bit";
    case Depth::kFloat:
      break;
  }
  return "float";
}

double maxSampleValue(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return 255.0;
    case Depth::kShort:
      return 65535.0;
    case Depth::kFloat:
      break;
  }
  return 1.0;
}

Image::Image(int width, int height, int channels, Depth depth, Fill fill)
    : width(width), height(height), channels(channels), depth(depth) {
  // Each factor is widened before multiplying: 40000x20000 RGBA float needs 12800000000 bytes,
  // more than a 32-bit int holds.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(channels) * bytesPerSample(depth);
  if (fill == Fill::kZeroed) {
    pixels.assign(bytes, 0);
  } else {
    // It is the allocator of PixelBytes that leaves these bytes unset; a plain vector would zero
    // them here.
    pixels.resize(bytes);
  }
}

Image alphaOf(const Image& rgba) {
  Image alpha(rgba.width, rgba.height, 1, rgba.depth);
  const std::size_t sample = bytesPerSample(rgba.depth);
  const std::size_t pixels = static_cast<std::size_t>(rgba.width) * rgba.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    // Needs four channels. At 16 bits, the alpha of pixel 2 is read from byte (4 * 2 + 3) * 2 = 22
    // and stored at byte 4.
    std::memcpy(alpha.pixels.data() + i * sample, rgba.pixels.data() + (4 * i + 3) * sample,
                sample);
  }
  return alpha;
}

}  // namespace recurva::cli
