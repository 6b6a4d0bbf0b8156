// The cubic step and the 2 x 2 source sampler, on small images held in the test.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "fake_host.h"
#include "ofxsFilter.h"
#include "ofxsImage.h"

namespace {

struct CubicCase {
  const char* what;
  double ip, in, d;
  bool clamp;
  double expected;
};

TEST(FilterCubic, HermiteStepValues) {
  const CubicCase cases[] = {
      {"start", 10, 20, 0.0, false, 10},
      {"end", 10, 20, 1.0, false, 20},
      {"middle is the mean", 10, 20, 0.5, false, 15},
      // Weight 3d^2 - 2d^3 = 0.15625 at d = 0.25 (bilinear would give 0.25).
      {"quarter", 0, 64, 0.25, false, 10},
      {"quarter, falling", 20, 10, 0.25, false, 18.4375},
      {"equal ends", 7, 7, 0.3, false, 7},
      // Outside [0, 1] the polynomial overshoots; only the clamp flag holds it.
      {"past the end, unclamped", 0, 1, 2.0, false, -4},
      {"before the start, unclamped", 0, 1, -1.0, false, 5},
      {"past the end, clamped", 0, 1, 2.0, true, 0},
      {"before the start, clamped", 0, 1, -1.0, true, 1},
  };
  for (const CubicCase& c : cases) {
    EXPECT_EQ(OFX::ofxsFilterCubic(c.ip, c.in, c.d, c.clamp), c.expected) << c.what;
  }
}

TEST(FilterCubic, ClampValHoldsBetweenEitherOrderOfBounds) {
  EXPECT_EQ(OFX::ofxsFilterClampVal(5, 1, 3), 3);
  EXPECT_EQ(OFX::ofxsFilterClampVal(5, 3, 1), 3);
  EXPECT_EQ(OFX::ofxsFilterClampVal(-1, 3, 1), 1);
  EXPECT_EQ(OFX::ofxsFilterClampVal(2, 1, 3), 2);
}

TEST(FilterGetPixComp, NullAddressReadsZero) {
  const unsigned short px[2] = {40000, 12};
  EXPECT_EQ(OFX::ofxsGetPixComp(px, 1), 12);
  EXPECT_EQ(OFX::ofxsGetPixComp<unsigned short>(nullptr, 1), 0);
}

// A small RGBA 8-bit image with bounds starting away from the origin; component c of pixel
// (i, j) is value(i, j, c), all distinct.
class SamplerTest : public FakeHostTest {
 protected:
  static constexpr int kX1 = 10, kY1 = -3, kW = 4, kH = 3;

  static int value(int i, int j, int c) { return 20 * (i - kX1) + 60 * (j - kY1) + c; }

  void SetUp() override {
    FakeHostTest::SetUp();
    pixels.resize(kW * kH * 4);
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i)
        for (int c = 0; c < 4; ++c) pixels[(j * kW + i) * 4 + c] = value(kX1 + i, kY1 + j, c);
    props = fake::imageProps(kOfxImageComponentRGBA, kOfxBitDepthByte,
                             {kX1, kY1, kX1 + kW, kY1 + kH}, kW * 4, pixels.data());
    image = std::make_unique<OFX::Image>(props.handle());
  }

  bool sample(double x, double y, float out[4]) {
    return OFX::ofxsFilterInterpolate2D<unsigned char, 4, OFX::eFilterCubic, false>(
        x, y, image.get(), true, out);
  }

  std::vector<unsigned char> pixels;
  fake::PropSet props;
  std::unique_ptr<OFX::Image> image;
};

TEST_F(SamplerTest, PixelCentreReturnsThePixelExactly) {
  for (int j = kY1; j < kY1 + kH; ++j) {
    for (int i = kX1; i < kX1 + kW; ++i) {
      float out[4];
      ASSERT_TRUE(sample(i + 0.5, j + 0.5, out));
      for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], value(i, j, c)) << i << "," << j << "," << c;
    }
  }
}

TEST_F(SamplerTest, WholeNumberPositionIsTheMeanOfFour) {
  const int i = kX1 + 2, j = kY1 + 1;
  float out[4];
  ASSERT_TRUE(sample(i, j, out));
  for (int c = 0; c < 4; ++c) {
    const double mean =
        (value(i - 1, j - 1, c) + value(i, j - 1, c) + value(i - 1, j, c) + value(i, j, c)) / 4.0;
    EXPECT_EQ(out[c], static_cast<float>(mean)) << c;
  }
}

TEST_F(SamplerTest, QuarterStepGivesTheRightNeighbourWeight0_15625) {
  // Between (11, -2) and (12, -2), a quarter of the way: values differ by 20.
  float out[4];
  ASSERT_TRUE(sample(11.75, -1.5, out));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(out[c], static_cast<float>(value(11, -2, c) + 20 * 0.15625)) << c;
  }
}

TEST_F(SamplerTest, RightEdgeGivesHalfOfTheLastColumnIncludingAlpha) {
  // x = bounds.x2: halfway between the last column and the missing one to its right.
  const int last = kX1 + kW - 1;
  float out[4];
  ASSERT_TRUE(sample(kX1 + kW, kY1 + 1.5, out));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], value(last, kY1 + 1, c) / 2.0f) << c;
}

TEST_F(SamplerTest, LeftAndBottomEdgesFadeToZeroWithoutEdgeExtension) {
  // Halfway outside the first pixel, at its corner: a quarter of it.
  float out[4];
  ASSERT_TRUE(sample(kX1, kY1, out));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], value(kX1, kY1, c) / 4.0f) << c;
}

TEST_F(SamplerTest, PositionsWithNoNeighbourInsideGiveZeroAndFalse) {
  const double big = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double x, y;
  } cases[] = {
      {"one pixel beyond the right edge", kX1 + kW + 1.0, kY1 + 0.5},
      {"below", kX1 + 0.5, kY1 - 1.0},
      {"far away", -5000.5, 7000.25},
      {"not a number", nan, 0.5},
      {"infinite", kX1 + 0.5, inf},
      {"minus infinite", -inf, -inf},
      {"beyond the int range", big, kY1 + 0.5},
      {"below the int range", -big, kY1 + 0.5},
      // floor(x - 0.5) is INT_MAX: the neighbour after it would not fit an int.
      {"at the top of the int range", 2147483647.5, kY1 + 0.5},
      {"just past the int range", 2147483648.5, kY1 + 0.5},
      {"just below the int range", -2147483649.5, kY1 + 0.5},
  };
  for (const auto& c : cases) {
    float out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(sample(c.x, c.y, out)) << c.what;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], 0.0f) << c.what;
  }
}

TEST(Sampler, NullSourceGivesZeroAndFalse) {
  float out[4] = {9, 9, 9, 9};
  EXPECT_FALSE((OFX::ofxsFilterInterpolate2D<float, 4, OFX::eFilterCubic, false>(0.5, 0.5, nullptr,
                                                                                 true, out)));
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

class SamplerLayoutTest : public FakeHostTest {};

TEST_F(SamplerLayoutTest, NegativeRowBytesReadRowsUpwardFromTheData) {
  // Two rows stored top row first: the data pointer is at row y1 (the second in memory) and
  // rows go upward with a negative stride.
  float memory[2][2] = {{30.0f, 40.0f}, {10.0f, 20.0f}};
  fake::PropSet props = fake::imageProps(kOfxImageComponentAlpha, kOfxBitDepthFloat, {0, 0, 2, 2},
                                         -2 * static_cast<int>(sizeof(float)), memory[1]);
  OFX::Image image(props.handle());
  const struct {
    double x, y;
    float expected;
  } cases[] = {{0.5, 0.5, 10}, {1.5, 0.5, 20}, {0.5, 1.5, 30}, {1.5, 1.5, 40}, {1.0, 1.0, 25}};
  for (const auto& c : cases) {
    float out[1] = {-1};
    EXPECT_TRUE((OFX::ofxsFilterInterpolate2D<float, 1, OFX::eFilterCubic, false>(c.x, c.y, &image,
                                                                                  true, out)));
    EXPECT_EQ(out[0], c.expected) << c.x << "," << c.y;
  }
}

TEST_F(SamplerLayoutTest, SixteenBitAndFloatSamplesAreNotScaled) {
  unsigned short rgba16[4] = {65535, 0, 12345, 65535};
  fake::PropSet p16 =
      fake::imageProps(kOfxImageComponentRGBA, kOfxBitDepthShort, {0, 0, 1, 1}, 8, rgba16);
  OFX::Image img16(p16.handle());
  float out[4];
  OFX::ofxsFilterInterpolate2D<unsigned short, 4, OFX::eFilterCubic, false>(0.5, 0.5, &img16, true,
                                                                            out);
  EXPECT_EQ(out[0], 65535.0f);
  EXPECT_EQ(out[2], 12345.0f);

  // Float values outside [0, 1] pass through, and only one component is written.
  float alpha[2] = {-0.5f, 3.25f};
  fake::PropSet pf =
      fake::imageProps(kOfxImageComponentAlpha, kOfxBitDepthFloat, {0, 0, 2, 1}, 8, alpha);
  OFX::Image imgf(pf.handle());
  float one[2] = {9, 9};
  OFX::ofxsFilterInterpolate2D<float, 1, OFX::eFilterCubic, false>(1.0, 0.5, &imgf, true, one);
  EXPECT_EQ(one[0], 1.375f);
  EXPECT_EQ(one[1], 9.0f) << "wrote past nComponents";
}

}  // namespace
