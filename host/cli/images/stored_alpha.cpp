#include "stored_alpha.h"

#include <algorithm>
#include <cstring>

namespace recurva::cli {

bool readsAssociatedAlpha(const std::string& format, bool hasAlpha, bool reportedStraight) {
  if (!hasAlpha) return false;
  if (format == "openexr") return true;
  if (format == "tiff" || format == "targa") return !reportedStraight;
  return false;
}

bool writesAssociatedAlpha(const std::string& format) { return format == "openexr"; }

float straightSample(float colour, float alpha) { return alpha > 0.0f ? colour / alpha : colour; }

float associatedSample(float colour, float alpha) {
  // Written out, not multiplied: an infinite colour under no alpha would give NaN.
  return alpha == 0.0f ? 0.0f : colour * alpha;
}

unsigned straightSample(unsigned colour, unsigned alpha, unsigned full) {
  if (alpha == 0) return colour;
  const unsigned long long scaled = static_cast<unsigned long long>(colour) * full + alpha / 2;
  return static_cast<unsigned>(std::min<unsigned long long>(full, scaled / alpha));
}

unsigned associatedSample(unsigned colour, unsigned alpha, unsigned full) {
  return static_cast<unsigned>((static_cast<unsigned long long>(colour) * alpha + full / 2) / full);
}

namespace {

template <typename Sample, typename Convert>
void convertPixels(Image& image, Convert convert) {
  if (image.channels != 4) return;
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  unsigned char* pixel = image.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, pixel += 4 * sizeof(Sample)) {
    Sample rgba[4];
    std::memcpy(rgba, pixel, sizeof rgba);
    for (int c = 0; c < 3; ++c) rgba[c] = convert(rgba[c], rgba[3]);
    std::memcpy(pixel, rgba, sizeof rgba);
  }
}

template <bool kToStraight>
void convertImage(Image& image) {
  switch (image.depth) {
    case Depth::kByte:
      convertPixels<unsigned char>(image, [](unsigned char colour, unsigned char alpha) {
        return static_cast<unsigned char>(kToStraight ? straightSample(colour, alpha, 255u)
                                                      : associatedSample(colour, alpha, 255u));
      });
      return;
    case Depth::kShort:
      convertPixels<unsigned short>(image, [](unsigned short colour, unsigned short alpha) {
        return static_cast<unsigned short>(kToStraight ? straightSample(colour, alpha, 65535u)
                                                       : associatedSample(colour, alpha, 65535u));
      });
      return;
    case Depth::kFloat:
      convertPixels<float>(image, [](float colour, float alpha) {
        return kToStraight ? straightSample(colour, alpha) : associatedSample(colour, alpha);
      });
      return;
  }
}

}  // namespace

void unpremultiply(Image& image) { convertImage<true>(image); }

void premultiply(Image& image) { convertImage<false>(image); }

namespace {

// Whether every fourth sample, from the first alpha on, is `full`.
template <typename T>
bool alphaSamplesAre(const Image& image, T full) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  const unsigned char* alpha = image.pixels.data() + 3 * sizeof(T);
  for (std::size_t i = 0; i < pixels; ++i, alpha += 4 * sizeof(T)) {
    T value;
    std::memcpy(&value, alpha, sizeof value);
    if (value != full) return false;
  }
  return true;
}

}  // namespace

bool alphaIsOpaque(const Image& image) {
  if (image.channels != 4) return true;
  switch (image.depth) {
    case Depth::kByte:
      return alphaSamplesAre<unsigned char>(image, 255);
    case Depth::kShort:
      return alphaSamplesAre<unsigned short>(image, 65535);
    case Depth::kFloat:
      break;
  }
  return alphaSamplesAre<float>(image, 1.0f);
}

}  // namespace recurva::cli
