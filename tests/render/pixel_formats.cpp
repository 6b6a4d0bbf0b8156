/*
 * Lists the pixel formats the parameterized tests run over and derives sample size and full-scale
 * value from the sample type.
 */
#include "pixel_formats.h"

namespace render_test {

// The order matters to callers that index it: LayeringReachesTheProcessor takes element 2,
// RgbaFloat.
const std::array<PixelFormat, 6> kAllPixelFormats{{
    {SampleType::kByte, 4, "RgbaByte"},
    {SampleType::kShort, 4, "RgbaShort"},
    {SampleType::kFloat, 4, "RgbaFloat"},
    {SampleType::kByte, 1, "AlphaByte"},
    {SampleType::kShort, 1, "AlphaShort"},
    {SampleType::kFloat, 1, "AlphaFloat"},
}};

std::size_t PixelFormat::bytesPerSample() const {
  switch (type) {
    case SampleType::kByte:
      return 1;
    case SampleType::kShort:
      return 2;
    case SampleType::kFloat:
      return 4;
  }
  // Reached only if type holds a value outside the enumerators.
  return 0;
}

double PixelFormat::maxValue() const {
  switch (type) {
    case SampleType::kByte:
      return 255.0;
    case SampleType::kShort:
      return 65535.0;
    case SampleType::kFloat:
      return 1.0;
  }
  return 0.0;
}

}  // namespace render_test
