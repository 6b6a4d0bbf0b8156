#ifndef RECURVA_TESTS_RENDER_PIXEL_FORMATS_H
#define RECURVA_TESTS_RENDER_PIXEL_FORMATS_H

#include <array>
#include <cstddef>
#include <ostream>
#include <string>

namespace render_test {

enum class SampleType { kByte, kShort, kFloat };

// One of the six pixel types the effect renders: sample type x component count.
struct PixelFormat {
  SampleType type;
  int components;  // 4 (RGBA) or 1 (alpha)
  const char* name;

  std::size_t bytesPerSample() const;
  std::size_t bytesPerPixel() const { return bytesPerSample() * components; }
  double maxValue() const;  // 255, 65535 or 1
};

extern const std::array<PixelFormat, 6> kAllPixelFormats;

// For test names and failure messages.
inline void PrintTo(const PixelFormat& format, std::ostream* os) { *os << format.name; }

}  // namespace render_test

#endif
