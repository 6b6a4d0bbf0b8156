/*
 * Compares images pixel by pixel and reports the outcome as gtest assertion results, so that a
 * failure can name the pixel at fault. Pixels are located through each layout's own addressing and
 * only inside its bounds, so row padding is not examined. Equality is decided on raw bytes, while
 * decoded samples serve the messages, the NaN test and the search for a non-zero sample. The
 * window checks treat rectangles as half-open and ignore whatever part of a window lies outside
 * the image.
 */
#include "image_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace render_test {
namespace {

// Formats the samples as "(12, 0, 7, 255)". The stream's default precision is six significant
// digits, so floats that differ only in their lowest bits can print alike.
std::string describePixel(const PixelLayout& image, int x, int y) {
  std::ostringstream out;
  out << "(";
  for (int c = 0; c < image.format.components; ++c) {
    out << (c ? ", " : "") << image.read(x, y, c);
  }
  out << ")";
  return out.str();
}

// x2 and y2 are exclusive: a window from 0 to 4 holds columns 0 to 3, and one with x1 equal to x2
// holds nothing.
bool inside(OfxRectI r, int x, int y) { return r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2; }

bool pixelIs(const PixelLayout& image, int x, int y, unsigned char fill) {
  const unsigned char* p = image.pixel(x, y);
  return std::all_of(p, p + image.format.bytesPerPixel(),
                     [fill](unsigned char b) { return b == fill; });
}

}  // namespace

::testing::AssertionResult sameBytes(const PixelLayout& expected, const PixelLayout& actual) {
  // Bounds and format are matched first, because the loops below use the expected image's bounds
  // and pixel size to address both images.
  const OfxRectI e = expected.bounds;
  const OfxRectI a = actual.bounds;
  if (e.x1 != a.x1 || e.y1 != a.y1 || e.x2 != a.x2 || e.y2 != a.y2 ||
      expected.format.type != actual.format.type ||
      expected.format.components != actual.format.components) {
    return ::testing::AssertionFailure() << "images differ in bounds or format";
  }
  long differing = 0;
  std::ostringstream first;
  for (int y = e.y1; y < e.y2; ++y) {
    for (int x = e.x1; x < e.x2; ++x) {
      // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here, and identical
      // NaNs match.
      if (std::memcmp(expected.pixel(x, y), actual.pixel(x, y), expected.format.bytesPerPixel()) !=
          0) {
        // The post-increment counts each differing pixel but lets only the first one write its
        // description.
        if (differing++ == 0) {
          first << "first at pixel (" << x << ", " << y << "): expected "
                << describePixel(expected, x, y) << ", got " << describePixel(actual, x, y);
        }
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ; " << first.str();
}

::testing::AssertionResult sameValuesNaNAware(const PixelLayout& expected,
                                              const PixelLayout& actual) {
  const ::testing::AssertionResult bytes = sameBytes(expected, actual);
  // Integer samples cannot be NaN, so for them the byte comparison is final.
  if (bytes || expected.format.type != SampleType::kFloat) return bytes;
  const OfxRectI b = expected.bounds;
  const std::size_t sampleSize = expected.format.bytesPerSample();
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) {
      for (int c = 0; c < expected.format.components; ++c) {
        const double e = expected.read(x, y, c);
        const double a = actual.read(x, y, c);
        // Both must be NaN to be skipped; a NaN in just one image falls through to the byte
        // comparison and fails.
        if (std::isnan(e) && std::isnan(a)) continue;
        if (std::memcmp(expected.pixel(x, y) + c * sampleSize, actual.pixel(x, y) + c * sampleSize,
                        sampleSize) != 0) {
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c
                                               << ": expected " << e << ", got " << a;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult untouchedOutside(const PixelLayout& image, OfxRectI window,
                                            unsigned char fill) {
  const OfxRectI b = image.bounds;
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) {
      if (!inside(window, x, y) && !pixelIs(image, x, y, fill)) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y
               << ") outside the window was written: " << describePixel(image, x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult untouched(const PixelLayout& image, unsigned char fill) {
  // The empty window contains no pixel, not even (0, 0), so every pixel of the image is checked.
  return untouchedOutside(image, OfxRectI{0, 0, 0, 0}, fill);
}

bool anyNonZeroInside(const PixelLayout& image, OfxRectI window) {
  // Loops over the overlap of window and image: columns -4 to 12 on an image spanning 0 to 8 visit
  // 0 to 7. Without overlap the result is false.
  for (int y = std::max(window.y1, image.bounds.y1); y < std::min(window.y2, image.bounds.y2);
       ++y) {
    for (int x = std::max(window.x1, image.bounds.x1); x < std::min(window.x2, image.bounds.x2);
         ++x) {
      for (int c = 0; c < image.format.components; ++c) {
        if (image.read(x, y, c) != 0.0) return true;
      }
    }
  }
  return false;
}

::testing::AssertionResult allZeroInside(const PixelLayout& image, OfxRectI window) {
  for (int y = std::max(window.y1, image.bounds.y1); y < std::min(window.y2, image.bounds.y2);
       ++y) {
    for (int x = std::max(window.x1, image.bounds.x1); x < std::min(window.x2, image.bounds.x2);
         ++x) {
      const unsigned char* p = image.pixel(x, y);
      // Tests bytes, not values, so a float -0.0 fails here although anyNonZeroInside counts it as
      // zero. A window that misses the image succeeds.
      if (!std::all_of(p, p + image.format.bytesPerPixel(),
                       [](unsigned char v) { return v == 0; })) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << describePixel(image, x, y)
               << ", not transparent black";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace render_test
