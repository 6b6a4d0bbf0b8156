// The supersampler's pieces on hand-made renders: where the samples go, how they are averaged
// and written, and which values of --supersample are refused.
#include "rendering/supersample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/cli_error.h"

namespace {

using recurva::cli::checkSupersamplingPossible;
using recurva::cli::CliError;
using recurva::cli::EffectDescription;
using recurva::cli::ParamDescription;
using recurva::cli::meanOfOffsetRenders;
using recurva::cli::movedOutputPoint;
using recurva::cli::parseSamplesPerSide;
using recurva::cli::subpixelOffsets;
using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::Image;

// Each pixel side is split into n equal cells and a sample sits in the middle of each, at (i +
// 0.5) / n - 0.5 from the pixel's centre: for n = 2 that is 0.5 / 2 - 0.5 = -0.25 and 1.5 / 2 -
// 0.5 = 0.25. x runs fastest, then y upwards. These values are exact in binary, so plain equality
// is enough.
TEST(SubpixelOffsets, SpreadEvenlyOverThePixelRowByRowFromTheBottom) {
  const std::vector<OfxPointD> two = subpixelOffsets(2);
  const std::vector<OfxPointD> expected = {
      {-0.25, -0.25}, {0.25, -0.25}, {-0.25, 0.25}, {0.25, 0.25}};
  ASSERT_EQ(two.size(), expected.size());
  for (std::size_t i = 0; i < two.size(); ++i) {
    EXPECT_EQ(two[i].x, expected[i].x) << i;
    EXPECT_EQ(two[i].y, expected[i].y) << i;
  }
  // A lone sample lands on the pixel's centre, so one per side moves nothing.
  const std::vector<OfxPointD> one = subpixelOffsets(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 0.0);
  EXPECT_EQ(one[0].y, 0.0);

  // 16 per side: every offset inside the pixel, the mean of them all at its centre.
  const std::vector<OfxPointD> many = subpixelOffsets(16);
  ASSERT_EQ(many.size(), 256u);
  double sumX = 0, sumY = 0;
  // The bounds are strict because the outermost samples stay half a cell inside the pixel, here at
  // -0.46875 and 0.46875. A sample on the edge would be shared with the neighbouring pixel.
  for (const OfxPointD& offset : many) {
    EXPECT_GT(offset.x, -0.5);
    EXPECT_LT(offset.x, 0.5);
    sumX += offset.x;
    sumY += offset.y;
  }
  // Offsets that did not cancel out would shift the whole averaged picture by a part of a pixel.
  EXPECT_NEAR(sumX, 0.0, 1e-12);
  EXPECT_NEAR(sumY, 0.0, 1e-12);
  // Neighbours in the list are one step apart in x, and index 16 starts the second row, one step
  // up in y.
  EXPECT_EQ(many[1].x - many[0].x, 1.0 / 16);
  EXPECT_EQ(many[16].y - many[0].y, 1.0 / 16);
}

// The point moves by minus the offset, turned from pixels into canonical units: x by offset * par
// / scale, y by offset / scale. With offset 0.25, scale 1 and par 2, x becomes 100 - 0.25 * 2 / 1
// = 99.5. The y offset is negative, so y goes up.
TEST(MovedOutputPoint, MovesAgainstTheSamplesInCanonicalUnits) {
  struct Case {
    const char* what;
    OfxPointD offset, scale;
    double par;
    OfxPointD expected;
  } cases[] = {
      {"full size, square pixels: canonical = pixels", {0.25, -0.125}, {1, 1}, 1, {99.75, 50.125}},
      {"half scale: a pixel is two canonical units", {0.25, -0.125}, {0.5, 0.5}, 1, {99.5, 50.25}},
      {"wide pixels stretch x only", {0.25, -0.125}, {1, 1}, 2, {99.5, 50.125}},
      {"no offset leaves the point alone", {0, 0}, {0.3, 0.7}, 1.5, {100, 50}},
  };
  for (const Case& c : cases) {
    const OfxPointD moved = movedOutputPoint({100, 50}, c.offset, c.scale, c.par);
    EXPECT_DOUBLE_EQ(moved.x, c.expected.x) << c.what;
    EXPECT_DOUBLE_EQ(moved.y, c.expected.y) << c.what;
  }
}

TEST(ParseSamplesPerSide, TakesWholeNumbersFromOneToSixteen) {
  // An empty value is not an error but means one sample per side.
  EXPECT_EQ(parseSamplesPerSide(""), 1);
  EXPECT_EQ(parseSamplesPerSide("1"), 1);
  EXPECT_EQ(parseSamplesPerSide("4"), 4);
  EXPECT_EQ(parseSamplesPerSide("16"), 16);
  // Among these, "4x" needs the text after the number to be looked at, " " must not pass for the
  // empty value, and the twenty-digit number does not fit in 64 bits, so it must not wrap round
  // into the range.
  for (const char* refused :
       {"0", "-1", "17", "nan", "NaN", "inf", "2.5", "4x", " ", "abc", "99999999999999999999"}) {
    try {
      parseSamplesPerSide(refused);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining values are still tried.
      ADD_FAILURE() << "'" << refused << "' was taken";
    } catch (const CliError& error) {
      EXPECT_EQ(error.exitStatus(), 2) << refused;
      const std::string message = error.what();
      EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
      EXPECT_NE(message.find("--supersample"), std::string::npos) << message;
    }
  }
}

// Supersampling moves the plug-in's 2D point "position" by fractions of a pixel: a plug-in without
// one (any other plug-in) is refused only when more than one sample is asked for.
TEST(CheckSupersamplingPossible, NeedsAFractional2DPositionOnlyForMoreThanOneSample) {
  // Puts an unrelated 1D parameter ahead of the one under test, so a check that looks only at the
  // first parameter would fail.
  const auto withParam = [](const char* name, int dimension, bool whole) {
    EffectDescription effect;
    ParamDescription gain;
    gain.name = "gain";
    gain.dimension = 1;
    ParamDescription param;
    param.name = name;
    param.dimension = dimension;
    param.wholeNumbers = whole;
    effect.params = {gain, param};
    return effect;
  };
  struct Case {
    const char* what;
    // Per side, while the case names give the total: 2 here is four samples, 3 is nine.
    int samplesPerSide;
    EffectDescription effect;
    bool refused;
  };
  const Case cases[] = {
      {"one sample, no parameters at all", 1, EffectDescription{}, false},
      {"one sample, no position", 1, withParam("centre", 2, false), false},
      {"one sample, a whole-number position", 1, withParam("position", 2, true), false},
      {"four samples, a fractional 2D position", 2, withParam("position", 2, false), false},
      {"four samples, no position", 2, withParam("centre", 2, false), true},
      {"four samples, a 1D position", 2, withParam("position", 1, false), true},
      {"nine samples, a whole-number position", 3, withParam("position", 2, true), true},
  };
  for (const Case& c : cases) {
    // A throw skips the first expectation and a normal return skips the handler, so each case is
    // judged once, whichever way the call ends.
    try {
      checkSupersamplingPossible(c.samplesPerSide, c.effect, "--supersample");
      EXPECT_FALSE(c.refused) << c.what << ": taken";
    } catch (const CliError& error) {
      EXPECT_TRUE(c.refused) << c.what << ": refused: " << error.what();
      EXPECT_EQ(error.exitStatus(), 2) << c.what;
      EXPECT_NE(std::string(error.what()).find("--supersample"), std::string::npos) << c.what;
    }
  }
}

// Renders made by hand, one per offset, in the order the offsets come.
class HandMadeRenders {
 public:
  // Every picture is filled before any is handed out, so growing the vector cannot invalidate a
  // reference the caller holds. The bounds are two pixels wide and one tall with an origin away
  // from zero, negative in y, which shows up code that counts pixels from 0, 0.
  HandMadeRenders(BitDepth depth, Components components, std::vector<std::vector<double>> pixels)
      : _pixels(std::move(pixels)) {
    for (const std::vector<double>& samples : _pixels) {
      _renders.emplace_back(depth, components, OfxRectI{3, -2, 5, -1});
      _renders.back().fill(samples);
    }
  }
  // The callback ignores the offset and gives the next picture in turn; at() throws once they run
  // out. It holds a pointer to this object, which must outlive it and stay where it is.
  recurva::cli::RenderAtOffset renderAt() {
    return [this](OfxPointD) -> const Image& { return _renders.at(_next++); };
  }
  int rendered() const { return static_cast<int>(_next); }

 private:
  std::vector<std::vector<double>> _pixels;
  std::vector<Image> _renders;
  std::size_t _next = 0;
};

// Reads the bottom left pixel at the image's own origin. T must match the stored depth, since the
// samples are read as they lie in memory.
template <typename T>
std::vector<double> firstPixel(const Image& image, int channels) {
  const T* samples = image.pixel<T>(image.bounds().x1, image.bounds().y1);
  return std::vector<double>(samples, samples + channels);
}

// Values stay in the units of the depth, 0 to 255 or 0 to 65535 for integers, with no scaling to
// unit range, so the cases below can be written in stored numbers.
std::vector<double> firstPixelOf(const Image& image) {
  const int channels = recurva::host::samplesPerPixel(image.components());
  switch (image.depth()) {
    case BitDepth::Byte:
      return firstPixel<unsigned char>(image, channels);
    case BitDepth::Short:
      return firstPixel<unsigned short>(image, channels);
    default:
      return firstPixel<float>(image, channels);
  }
}

// Colour is summed times alpha and divided by the summed alpha, while alpha is divided by the
// number of renders. In the weighted case blue is 255 * 85 / 340 = 63.75, stored as 63, and alpha
// is 340 / 4 = 85. When the summed alpha is 0 there is nothing to divide by, and the colour is 0.
TEST(MeanOfOffsetRenders, AveragesColourWeightedByAlphaAndWritesLikeTheEffect) {
  struct Case {
    const char* what;
    BitDepth depth;
    Components components;
    std::vector<std::vector<double>> samples;  // one pixel per render, 2 x 2 renders
    std::vector<double> expected;
  } cases[] = {
      {"equal 8-bit samples come back unchanged",
       BitDepth::Byte,
       Components::RGBA,
       {{17, 254, 1, 255}, {17, 254, 1, 255}, {17, 254, 1, 255}, {17, 254, 1, 255}},
       {17, 254, 1, 255}},
      {"equal 16-bit samples come back unchanged",
       BitDepth::Short,
       Components::RGBA,
       {{65535, 3, 40000, 1}, {65535, 3, 40000, 1}, {65535, 3, 40000, 1}, {65535, 3, 40000, 1}},
       {65535, 3, 40000, 1}},
      {"transparent samples do not darken the colour",
       BitDepth::Byte,
       Components::RGBA,
       {{200, 100, 50, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 50, 255}},
       {200, 100, 50, 127}},
      {"colour weighted by alpha: (255 x 255 + 0 x 85) / 340",
       BitDepth::Byte,
       Components::RGBA,
       {{255, 0, 0, 255}, {0, 0, 255, 85}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {191, 0, 63, 85}},
      {"every sample transparent: colour 0",
       BitDepth::Byte,
       Components::RGBA,
       {{255, 9, 9, 0}, {3, 3, 3, 0}, {0, 0, 200, 0}, {1, 1, 1, 0}},
       {0, 0, 0, 0}},
      {"integers truncated toward zero: (0 + 0 + 0 + 255) / 4 = 63.75",
       BitDepth::Byte,
       Components::RGBA,
       {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
       {63, 63, 63, 255}},
      {"16-bit truncated: (1 + 2 + 2 + 2) / 4 = 1.75",
       BitDepth::Short,
       Components::RGBA,
       {{1, 0, 0, 65535}, {2, 0, 0, 65535}, {2, 0, 0, 65535}, {2, 0, 0, 65535}},
       {1, 0, 0, 65535}},
      {"float keeps values outside 0..1 and fractions",
       BitDepth::Float,
       Components::RGBA,
       {{-0.5, 3, 0.25, 1}, {0.5, 1, 0.25, 1}, {1.5, 2, 0.25, 0.5}, {1.5, 2, 0.25, 0.5}},
       {(-0.5 + 0.5 + 0.75 + 0.75) / 3, (3 + 1 + 1 + 1) / 3.0, 0.25, 0.75}},
      {"alpha alone: the plain mean",
       BitDepth::Byte,
       Components::Alpha,
       {{0}, {255}, {255}, {100}},
       {152}},
      {"float alpha alone",
       BitDepth::Float,
       Components::Alpha,
       {{0.125}, {0.25}, {-1}, {2}},
       {0.34375}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because the position in the list is never rewound.
    HandMadeRenders renders(c.depth, c.components, c.samples);
    const Image mean = meanOfOffsetRenders(2, renders.renderAt());
    // One render per offset, 2 x 2: a fifth call would throw, and a skipped one leaves the count
    // short.
    EXPECT_EQ(renders.rendered(), 4) << c.what;
    EXPECT_EQ(mean.depth(), c.depth) << c.what;
    EXPECT_EQ(mean.components(), c.components) << c.what;
    // The mean takes its place from the renders, not from 0, 0.
    EXPECT_EQ(mean.bounds().x1, 3) << c.what;
    EXPECT_EQ(mean.bounds().y2, -1) << c.what;
    const std::vector<double> got = firstPixelOf(mean);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The tolerance of a few float steps is for the float cases. Whole numbers up to 65535 are
      // exact in float and lie much further apart than that, so an integer result off by one still
      // fails.
      EXPECT_FLOAT_EQ(static_cast<float>(got[i]), static_cast<float>(c.expected[i]))
          << c.what << ", channel " << i;
    }
  }
}

TEST(MeanOfOffsetRenders, EveryEightBitValueSurvivesAFlatArea) {
  // The unit-range mean times 255 must not fall just below a whole number and lose one.
  for (int value = 0; value <= 255; ++value) {
    // Nine equal samples have the value itself as their mean, so a lower result can come only from
    // rounding: 28.99999 would be cut to 28.
    std::vector<std::vector<double>> samples(9, std::vector<double>{double(value), 0, 0, 255});
    HandMadeRenders renders(BitDepth::Byte, Components::RGBA, samples);
    const Image mean = meanOfOffsetRenders(3, renders.renderAt());
    EXPECT_EQ(firstPixelOf(mean)[0], value);
  }
}

TEST(MeanOfOffsetRenders, RefusesRendersThatDoNotMatch) {
  // The other two each differ from this one in a single respect, the bounds or the depth, so each
  // check is tested by itself.
  Image first(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 2, 2});
  Image wider(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 3, 2});
  Image deeper(BitDepth::Float, Components::RGBA, OfxRectI{0, 0, 2, 2});
  for (const Image* other : {&wider, &deeper}) {
    // Counted afresh for each pair: the first call gives the matching picture and later ones the
    // odd one, so the mismatch can first be seen at the second render.
    int calls = 0;
    EXPECT_THROW(meanOfOffsetRenders(
                     2, [&](OfxPointD) -> const Image& { return calls++ == 0 ? first : *other; }),
                 std::logic_error);
  }
}

}  // namespace
