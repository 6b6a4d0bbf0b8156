// The rows a video writer feeds ffmpeg: every sample rounded to the nearest in the fed depth, as
// the image writers round, whatever the loop the compiler makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "output/video_writer.h"

namespace recurva::cli {
namespace {

// The rounding rule written plainly, one sample at a time.
unsigned plainlyRounded(double value, double most) {
  if (std::isnan(value)) return 0;
  return static_cast<unsigned>(std::floor(std::clamp(value, 0.0, 1.0) * most + 0.5));
}

template <typename T>
std::vector<unsigned char> bytesOf(const std::vector<T>& samples) {
  std::vector<unsigned char> bytes(samples.size() * sizeof(T));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

template <typename T>
std::vector<T> samplesOf(const std::vector<unsigned char>& bytes) {
  std::vector<T> samples(bytes.size() / sizeof(T));
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

// `samples` as one row of RGBA pixels in `fromDepth`, converted to `toDepth` with the same
// channels; the fed samples, widened.
template <typename From>
std::vector<unsigned> converted(const std::vector<From>& samples, Depth fromDepth, Depth toDepth) {
  const std::vector<unsigned char> from = bytesOf(samples);
  const std::size_t toBytes = toDepth == Depth::kByte ? 1 : 2;
  std::vector<unsigned char> to(samples.size() * toBytes);
  convertVideoRow(from.data(), 4, fromDepth, to.data(), 4, toDepth,
                  static_cast<int>(samples.size() / 4));
  std::vector<unsigned> result;
  if (toDepth == Depth::kByte) {
    result.assign(to.begin(), to.end());
  } else {
    const std::vector<std::uint16_t> wide = samplesOf<std::uint16_t>(to);
    result.assign(wide.begin(), wide.end());
  }
  return result;
}

TEST(VideoRow, EverySixteenBitSampleToEightBitsRoundsToTheNearest) {
  std::vector<std::uint16_t> samples(65536);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i);
  const std::vector<unsigned> got = converted(samples, Depth::kShort, Depth::kByte);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(got[i], plainlyRounded(i / 65535.0, 255.0)) << "16-bit sample " << i;
  }
}

TEST(VideoRow, EveryEightBitSampleToSixteenBitsIsExact) {
  std::vector<std::uint8_t> samples(256);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i);
  const std::vector<unsigned> got = converted(samples, Depth::kByte, Depth::kShort);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(got[i], plainlyRounded(i / 255.0, 65535.0)) << "8-bit sample " << i;
  }
}

// Floats outside 0-1 and not numbers, and the floats on both sides of every halfway point
// between two fed values, where a rounding done in float instead of double, or truncated
// instead of rounded, would show.
std::vector<float> hardFloats(double most) {
  const float infinity = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1e-30f,
                               1.0000001f,
                               2.0f,
                               -2.0f,
                               infinity,
                               -infinity,
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               0.5f};
  for (int k = 0; k < static_cast<int>(most); ++k) {
    const float halfway = static_cast<float>((k + 0.5) / most);
    float below = halfway;
    float above = halfway;
    for (int step = 0; step < 3; ++step) {
      values.insert(values.end(), {below, above});
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, 1.0f);
    }
  }
  while (values.size() % 4 != 0) values.push_back(0.25f);
  return values;
}

TEST(VideoRow, FloatSamplesAreClampedAndRoundedToTheNearest) {
  for (const Depth toDepth : {Depth::kByte, Depth::kShort}) {
    const double most = toDepth == Depth::kByte ? 255.0 : 65535.0;
    const std::vector<float> samples = hardFloats(most);
    const std::vector<unsigned> got = converted(samples, Depth::kFloat, toDepth);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(got[i], plainlyRounded(samples[i], most))
          << "float " << samples[i] << " to " << depthName(toDepth) << " (sample " << i << ")";
    }
  }
}

// RGBA to RGB, as a GIF is fed: each pixel's alpha left out, the colour kept in its place, in
// every depth.
TEST(VideoRow, AlphaIsLeftOutOfEveryPixel) {
  constexpr int kWidth = 37;  // not a multiple of any vector's width
  std::vector<std::uint16_t> wide(kWidth * 4);
  std::vector<float> floats(kWidth * 4);
  std::vector<std::uint8_t> narrow(kWidth * 4);
  for (int i = 0; i < kWidth * 4; ++i) {
    const bool alpha = i % 4 == 3;
    narrow[i] = static_cast<std::uint8_t>(alpha ? 7 : i);
    wide[i] = static_cast<std::uint16_t>(narrow[i] * 257);
    floats[i] = narrow[i] / 255.0f;
  }
  const std::vector<std::vector<unsigned char>> rows = {bytesOf(narrow), bytesOf(wide),
                                                        bytesOf(floats)};
  const Depth depths[] = {Depth::kByte, Depth::kShort, Depth::kFloat};
  for (int d = 0; d < 3; ++d) {
    std::vector<unsigned char> to(kWidth * 3, 0xee);
    convertVideoRow(rows[d].data(), 4, depths[d], to.data(), 3, Depth::kByte, kWidth);
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(to[x * 3 + c], narrow[x * 4 + c])
            << depthName(depths[d]) << " pixel " << x << " channel " << c;
      }
    }
  }
}

}  // namespace
}  // namespace recurva::cli
