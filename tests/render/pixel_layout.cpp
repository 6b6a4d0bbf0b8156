/*
 * Converts single samples between their stored type and double, finding them through pixel(), so
 * either row direction works. Neither direction rescales or checks bounds.
 */
#include "pixel_layout.h"

#include <cstring>

namespace render_test {

double PixelLayout::read(int x, int y, int c) const {
  const unsigned char* p = pixel(x, y) + c * format.bytesPerSample();
  switch (format.type) {
    case SampleType::kByte:
      return *p;
    case SampleType::kShort: {
      unsigned short v;
      // Copied bytewise, since a raw row pointer need not be aligned for the sample type.
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case SampleType::kFloat: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
  return 0.0;
}

void PixelLayout::write(int x, int y, int c, double value) const {
  unsigned char* p = pixel(x, y) + c * format.bytesPerSample();
  switch (format.type) {
    case SampleType::kByte:
      *p = static_cast<unsigned char>(value);
      return;
    case SampleType::kShort: {
      // The cast drops any fraction, so 254.9 would be stored as 254.
      const unsigned short v = static_cast<unsigned short>(value);
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case SampleType::kFloat: {
      const float v = static_cast<float>(value);
      std::memcpy(p, &v, sizeof v);
      return;
    }
  }
}

}  // namespace render_test
