#ifndef RECURVA_TESTS_RENDER_PIXEL_LAYOUT_H
#define RECURVA_TESTS_RENDER_PIXEL_LAYOUT_H

#include <cstddef>

#include "ofxCore.h"
#include "pixel_formats.h"

namespace render_test {

// Pixels laid out as a host hands them over: origin is the pixel (bounds.x1, bounds.y1), rows are
// rowBytes apart going up in y (negative when the top row comes first in memory).
struct PixelLayout {
  void* origin = nullptr;
  OfxRectI bounds{0, 0, 0, 0};
  std::ptrdiff_t rowBytes = 0;
  PixelFormat format{SampleType::kByte, 4, ""};

  bool contains(int x, int y) const {
    return bounds.x1 <= x && x < bounds.x2 && bounds.y1 <= y && y < bounds.y2;
  }
  unsigned char* pixel(int x, int y) const {
    return static_cast<unsigned char*>(origin) + (y - bounds.y1) * rowBytes +
           static_cast<std::ptrdiff_t>(x - bounds.x1) * format.bytesPerPixel();
  }
  // Sample c of pixel (x, y) as a double, in the stored units (0..255, 0..65535, float as is).
  double read(int x, int y, int c) const;
  // Stores a value given in stored units: integers must already be in range and whole.
  void write(int x, int y, int c, double value) const;
};

}  // namespace render_test

#endif
