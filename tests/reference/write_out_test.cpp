// Storing the accumulator into a destination pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "reference_renderer.h"

namespace {

using reference::Depth;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Sends one value through writePixel as a one-component pixel and reads the sample back. A double
// holds every 8-bit, 16-bit and float sample exactly, so callers can compare with EXPECT_EQ.
double storedValue(Depth depth, float value) {
  unsigned char pixel[16];
  // The pattern makes a sample that was never written read as 171 in Byte, not as a plausible 0.
  std::memset(pixel, 0xAB, sizeof pixel);
  const float accumulator[4] = {value, 0, 0, 0};
  reference::writePixel(accumulator, depth, 1, pixel);
  switch (depth) {
    case Depth::Byte:
      return pixel[0];
    case Depth::Short: {
      unsigned short v;
      std::memcpy(&v, pixel, sizeof v);
      return v;
    }
    case Depth::Float: {
      float v;
      std::memcpy(&v, pixel, sizeof v);
      return v;
    }
  }
  // No integer sample can equal -1, so a depth the switch does not handle fails the integer
  // comparisons.
  return -1;
}

TEST(WritePixel, IntegerSamplesAreTruncatedProducts) {
  struct Case {
    const char* what;
    Depth depth;
    float value;
    double expected;
  };
  const Case cases[] = {
      {"0.999 truncates, not rounds", Depth::Byte, 0.999f, 254},
      {"half, 8 bit", Depth::Byte, 0.5f, 127},
      {"half, 16 bit", Depth::Short, 0.5f, 32767},
      {"one, 8 bit", Depth::Byte, 1.0f, 255},
      {"one, 16 bit", Depth::Short, 1.0f, 65535},
      {"zero", Depth::Short, 0.0f, 0},
      {"just below one step", Depth::Byte, 0.9f / 255, 0},
      {"above one clamps, 8 bit", Depth::Byte, 1.5f, 255},
      {"above one clamps, 16 bit", Depth::Short, 2.0f, 65535},
      {"infinity clamps", Depth::Short, kInf, 65535},
      {"negative clamps to 0", Depth::Byte, -0.5f, 0},
      {"minus infinity clamps to 0", Depth::Short, -kInf, 0},
      {"not a number gives 0, 8 bit", Depth::Byte, kNan, 0},
      {"not a number gives 0, 16 bit", Depth::Short, kNan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(storedValue(c.depth, c.value), c.expected);
  }
}

TEST(WritePixel, FloatSamplesAreStoredUnchanged) {
  for (float value : {-0.25f, 3.0f, 0.0f, 1e-30f, 1e30f, -kInf}) {
    EXPECT_EQ(storedValue(Depth::Float, value), value);
  }
  // NaN compares unequal to itself, so it cannot join the loop above.
  EXPECT_TRUE(std::isnan(storedValue(Depth::Float, kNan)));
}

// Each channel converts on its own, in R, G, B, A order, and only `components` samples are
// written.
TEST(WritePixel, WritesExactlyTheComponentsOfThePixel) {
  // One value for each path: truncation twice, the clamp at one, and not a number.
  const float accumulator[4] = {0.999f, 0.5f, 1.5f, kNan};

  unsigned char rgba[5];
  std::memset(rgba, 0xAB, sizeof rgba);
  reference::writePixel(accumulator, Depth::Byte, 4, rgba);
  EXPECT_EQ(rgba[0], 254);
  EXPECT_EQ(rgba[1], 127);
  EXPECT_EQ(rgba[2], 255);
  EXPECT_EQ(rgba[3], 0);
  // The fifth element lies just past the pixel and must keep its fill.
  EXPECT_EQ(rgba[4], 0xAB);

  unsigned short shorts[5] = {1, 1, 1, 1, 1};
  reference::writePixel(accumulator, Depth::Short, 4, shorts);
  EXPECT_EQ(shorts[0], 65469);  // 0.999f * 65535 = 65469.465
  EXPECT_EQ(shorts[1], 32767);
  EXPECT_EQ(shorts[2], 65535);
  EXPECT_EQ(shorts[3], 0);
  EXPECT_EQ(shorts[4], 1);

  // The same accumulator with one component: the second byte would become 127 if G were written
  // too.
  unsigned char alpha[2];
  std::memset(alpha, 0xAB, sizeof alpha);
  reference::writePixel(accumulator, Depth::Byte, 1, alpha);
  EXPECT_EQ(alpha[0], 254);
  EXPECT_EQ(alpha[1], 0xAB);

  float floats[2] = {7, 7};
  reference::writePixel(accumulator, Depth::Float, 1, floats);
  EXPECT_EQ(floats[0], 0.999f);
  EXPECT_EQ(floats[1], 7.0f);
}

}  // namespace
