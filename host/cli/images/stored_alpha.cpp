/*
 * Changes colour samples in place at three depths and scans alpha for full coverage. unpremultiply
 * and premultiply fix the direction at compile time, convertImage picks the sample type from the
 * image's depth, and convertPixels walks bands of rows, passing each colour sample and its pixel's
 * alpha to the scalar functions. alphaIsOpaque reads the same kind of bands, which share one
 * atomic flag so that a band that finds a lower alpha stops the others early.
 */
#include "stored_alpha.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/row_bands.h"

namespace recurva::cli {

bool readsAssociatedAlpha(const std::string& format, bool hasAlpha, bool reportedStraight) {
  // Tested first, so even an OpenEXR file counts as straight when it has no alpha to divide by.
  if (!hasAlpha) return false;
  if (format == "openexr") return true;
  if (format == "tiff" || format == "targa") return !reportedStraight;
  return false;
}

bool writesAssociatedAlpha(const std::string& format) { return format == "openexr"; }

// A negative or NaN alpha fails the comparison too and leaves the colour alone. Nothing is
// clamped: 0.5 under alpha 0.25 becomes 2.
float straightSample(float colour, float alpha) { return alpha > 0.0f ? colour / alpha : colour; }

float associatedSample(float colour, float alpha) {
  // Written out, not multiplied: an infinite colour under no alpha would give NaN.
  return alpha == 0.0f ? 0.0f : colour * alpha;
}

unsigned straightSample(unsigned colour, unsigned alpha, unsigned full) {
  if (alpha == 0) return colour;
  // Half the divisor is added so that the division rounds to nearest: 64 under alpha 128 of 255
  // gives (16320 + 64) / 128 = 128. A colour larger than its alpha would pass full, hence the
  // minimum below.
  const unsigned long long scaled = static_cast<unsigned long long>(colour) * full + alpha / 2;
  return static_cast<unsigned>(std::min<unsigned long long>(full, scaled / alpha));
}

unsigned associatedSample(unsigned colour, unsigned alpha, unsigned full) {
  // The 128 of the example above comes back as (16384 + 127) / 255 = 64. Low alphas lose detail:
  // 200 under alpha 1 is stored as 1, which reads back as 255.
  return static_cast<unsigned>((static_cast<unsigned long long>(colour) * alpha + full / 2) / full);
}

namespace {

template <typename Sample, typename Convert>
void convertPixels(Image& image, Convert convert, int threads) {
  if (image.channels != 4) return;
  forEachRowBand(image.height, threads, [&](int first, int end) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * (end - first);
    // One pointer runs through the whole band, so rows must lie one after another in memory with
    // no padding between them.
    unsigned char* pixel = image.row(first);
    for (std::size_t i = 0; i < pixels; ++i, pixel += 4 * sizeof(Sample)) {
      Sample rgba[4];
      // Copied out and back because the image is addressed as bytes, which need not be aligned for
      // Sample.
      std::memcpy(rgba, pixel, sizeof rgba);
      // The alpha itself is never changed, so all three colours are converted with the same value.
      for (int c = 0; c < 3; ++c) rgba[c] = convert(rgba[c], rgba[3]);
      std::memcpy(pixel, rgba, sizeof rgba);
    }
  });
}

template <bool kToStraight>
void convertImage(Image& image, int threads) {
  switch (image.depth) {
    case Depth::kByte:
      convertPixels<unsigned char>(
          image,
          [](unsigned char colour, unsigned char alpha) {
            // Both directions stay within 0 to 255, so the narrowing cast drops nothing.
            return static_cast<unsigned char>(kToStraight ? straightSample(colour, alpha, 255u)
                                                          : associatedSample(colour, alpha, 255u));
          },
          threads);
      return;
    case Depth::kShort:
      convertPixels<unsigned short>(
          image,
          [](unsigned short colour, unsigned short alpha) {
            return static_cast<unsigned short>(kToStraight
                                                   ? straightSample(colour, alpha, 65535u)
                                                   : associatedSample(colour, alpha, 65535u));
          },
          threads);
      return;
    case Depth::kFloat:
      convertPixels<float>(
          image,
          [](float colour, float alpha) {
            return kToStraight ? straightSample(colour, alpha) : associatedSample(colour, alpha);
          },
          threads);
      return;
  }
}

// Whether every alpha of rows [first, end) is `full`, stopping early once `seenOther` is. The
// stride is known at compile time: this runs over every pixel of every frame.
template <typename T>
bool rowsOpaque(const Image& image, int first, int end, T full,
                const std::atomic<bool>& seenOther) {
  // The flag is looked at once per row. Relaxed order is enough, since seeing it late costs only
  // some extra reading.
  for (int y = first; y < end && !seenOther.load(std::memory_order_relaxed); ++y) {
    const unsigned char* alpha = image.row(y) + 3 * sizeof(T);
    for (int x = 0; x < image.width; ++x, alpha += 4 * sizeof(T)) {
      T value;
      std::memcpy(&value, alpha, sizeof value);
      if (value != full) return false;
    }
  }
  // Also reached when another band's find ended the loop; that cannot turn the answer, because the
  // flag is already set and is never cleared.
  return true;
}

}  // namespace

void unpremultiply(Image& image, int threads) { convertImage<true>(image, threads); }

void premultiply(Image& image, int threads) { convertImage<false>(image, threads); }

bool alphaIsOpaque(const Image& image, int threads) {
  if (image.channels != 4) return true;
  std::atomic<bool> seenOther{false};
  forEachRowBand(image.height, threads, [&](int first, int end) {
    bool opaque = true;
    switch (image.depth) {
      case Depth::kByte:
        opaque = rowsOpaque<unsigned char>(image, first, end, 255, seenOther);
        break;
      case Depth::kShort:
        opaque = rowsOpaque<unsigned short>(image, first, end, 65535, seenOther);
        break;
      case Depth::kFloat:
        // Float alpha must equal 1 exactly: 0.999, 1.5 and NaN all count as not opaque.
        opaque = rowsOpaque<float>(image, first, end, 1.0f, seenOther);
        break;
    }
    if (!opaque) seenOther.store(true);
  });
  return !seenOther.load();
}

}  // namespace recurva::cli
