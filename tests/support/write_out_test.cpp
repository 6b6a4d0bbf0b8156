// The write-out of one accumulator element into a sample: truncation for integers, held in
// range; floats unchanged.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recurva.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct IntCase {
  const char* what;
  float value;
  int expected;
};

TEST(WriteOut, EightBitTruncatesAndHoldsTheRange) {
  const IntCase cases[] = {
      {"truncation, not rounding", 0.999f, 254},
      {"half", 0.5f, 127},
      {"one", 1.0f, 255},
      {"zero", 0.0f, 0},
      {"largest float below one", 0x1.fffffep-1f, 254},
      {"above one is held at the top", 1.5f, 255},
      {"below zero is held at zero", -0.25f, 0},
      {"negative zero", -0.0f, 0},
      {"not a number gives zero", kNaN, 0},
      {"infinity", kInf, 255},
      {"minus infinity", -kInf, 0},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ((writeOutSample<unsigned char, 255>(c.value)), c.expected) << c.what;
  }
}

TEST(WriteOut, SixteenBitUsesTheSinglePrecisionProduct) {
  const IntCase cases[] = {
      {"half", 0.5f, 32767},
      {"one", 1.0f, 65535},
      {"above one", 2.0f, 65535},
      {"below zero", -1.0f, 0},
      // The float product rounds up to a whole number that the double product stays below
      // (1 and 8 here, 0 and 7 in double): the product is single precision.
      {"one step, float product", 0x1.0001p-16f, 1},
      {"eight steps, float product", 0x1.0001p-13f, 8},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ((writeOutSample<unsigned short, 65535>(c.value)), c.expected) << c.what;
  }
}

TEST(WriteOut, FloatIsStoredUnchanged) {
  for (float v : {-0.25f, 3.0f, 0.0f, 1.0f, 1e30f, -kInf}) {
    EXPECT_EQ((writeOutSample<float, 1>(v)), v);
  }
  EXPECT_TRUE(std::isnan((writeOutSample<float, 1>(kNaN))));
}

TEST(WriteOut, PixelStoresOnlyItsComponents) {
  const float accumulator[4] = {0.5f, 0.25f, 1.0f, 0.999f};
  unsigned char rgba[5] = {9, 9, 9, 9, 9};
  writeOutPixel<unsigned char, 4, 255>(accumulator, rgba);
  EXPECT_EQ(rgba[0], 127);
  EXPECT_EQ(rgba[1], 63);
  EXPECT_EQ(rgba[2], 255);
  EXPECT_EQ(rgba[3], 254);
  EXPECT_EQ(rgba[4], 9) << "wrote past the pixel";

  // An alpha pixel takes element 0 and nothing more.
  unsigned short alpha[2] = {7, 7};
  writeOutPixel<unsigned short, 1, 65535>(accumulator, alpha);
  EXPECT_EQ(alpha[0], 32767);
  EXPECT_EQ(alpha[1], 7);
}

}  // namespace
