// Sampling and compositing through the bundle, as tables of exact values. The mapping is set up
// so that one level lands on source pixel centres (or exactly between them): no spin, r2 = 1,
// and a period so long that no pixel wraps, which leaves s = q - position + center. The log and
// exp round by about 1e-13 pixel; the neighbour that should not count then weighs about 1e-26,
// which the float or integer result absorbs as long as the pixel read is not zero beside a
// neighbour that is not (the tables keep to that).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundle_harness.h"
#include "image_compare.h"

namespace render_test {
namespace {

// One level at 0 whose sample position is the output pixel's own position moved by `shift`
// source pixels. shift (0.5, 0.5) puts output pixel (x, y) on the centre of source pixel (x, y).
EffectValues translation(OfxPointD shift) {
  EffectValues v;
  v.spin = 0;
  v.radius = 1048576.0;       // 2^20
  v.ratio = 1.0 / 1048576.0;  // r2 = 1 exactly, period 20 ln 2: nothing within 1e6 wraps
  v.minDepth = 0;
  v.maxDepth = 0;
  v.position = {-1000.0, -1000.0};  // far from the picture, so no pixel sits on it
  v.center = {-1000.0 + shift.x, -1000.0 + shift.y};
  return v;
}

using SourceValue = std::function<double(int x, int y, int c)>;
using ExpectedValue = std::function<double(const PixelLayout& source, int x, int y, int c)>;

struct ExactCase {
  std::string name;
  PixelFormat format;
  OfxRectI sourceBounds;
  SourceValue sourceValue;
  OfxPointD shift;
  OfxRectI outputBounds;
  ExpectedValue expected;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

// Source value at (x, y), zero outside the bounds: what the sampler reads there.
double at(const PixelLayout& source, int x, int y, int c) {
  return source.contains(x, y) ? source.read(x, y, c) : 0.0;
}

const std::vector<ExactCase>& exactCases() {
  static const std::vector<ExactCase> cases = {
      // Every 8-bit value 0..255, one opaque level on pixel centres, comes back unchanged.
      {"EveryByteValueUnchanged", PixelFormat{SampleType::kByte, 4, "RgbaByte"},
       OfxRectI{0, 0, 16, 16},
       [](int x, int y, int c) {
         const int v = y * 16 + x;
         const int channel[4] = {v, 255 - v, (v * 37) % 256, 255};
         return static_cast<double>(channel[c]);
       },
       OfxPointD{0.5, 0.5}, OfxRectI{0, 0, 16, 16},
       [](const PixelLayout& s, int x, int y, int c) { return at(s, x, y, c); }},
      // Every 16-bit value 0..65535 likewise: the unit-range round trip loses nothing.
      {"EveryShortValueUnchanged", PixelFormat{SampleType::kShort, 4, "RgbaShort"},
       OfxRectI{0, 0, 256, 256},
       [](int x, int y, int c) {
         const int v = y * 256 + x;
         const int channel[4] = {v, 65535 - v, (v * 7919) % 65536, 65535};
         return static_cast<double>(channel[c]);
       },
       OfxPointD{0.5, 0.5}, OfxRectI{0, 0, 256, 256},
       [](const PixelLayout& s, int x, int y, int c) { return at(s, x, y, c); }},
      // Float colour outside 0..1 is neither clamped nor scaled.
      {"FloatOutOfRangeUnchanged", PixelFormat{SampleType::kFloat, 4, "RgbaFloat"},
       OfxRectI{0, 0, 8, 4},
       [](int x, int y, int c) {
         const double colours[4] = {-0.25, 3.0, 0.5, 1.75};
         return c == 3 ? 1.0 : colours[(x + y + c) % 4];
       },
       OfxPointD{0.5, 0.5}, OfxRectI{0, 0, 8, 4},
       [](const PixelLayout& s, int x, int y, int c) { return at(s, x, y, c); }},
      // A source moved by whole pixels is read moved by whole pixels.
      {"WholePixelShift", PixelFormat{SampleType::kByte, 4, "RgbaByte"}, OfxRectI{0, 0, 12, 10},
       [](int x, int y, int c) { return c == 3 ? 255.0 : static_cast<double>(20 * x + 7 * y + c); },
       OfxPointD{3.5, -1.5}, OfxRectI{-4, 0, 12, 12},
       [](const PixelLayout& s, int x, int y, int c) { return at(s, x + 3, y - 2, c); }},
      // Alpha 0 everywhere: whatever the colour, the result is transparent black.
      {"AlphaZeroGivesZeros", PixelFormat{SampleType::kByte, 4, "RgbaByte"}, OfxRectI{0, 0, 10, 10},
       [](int x, int y, int c) { return c == 3 ? 0.0 : static_cast<double>(100 + x + y); },
       OfxPointD{0.5, 0.5}, OfxRectI{0, 0, 10, 10},
       [](const PixelLayout&, int, int, int) { return 0.0; }},
      // Whole-number positions: the mean of the four pixels around, a quarter each.
      {"WholeNumberPositionIsMeanOfFour", PixelFormat{SampleType::kFloat, 4, "RgbaFloat"},
       OfxRectI{0, 0, 6, 6},
       [](int x, int y, int c) { return c == 3 ? 1.0 : 0.125 * ((x * 3 + y * 5 + c) % 8 + 1); },
       OfxPointD{0.0, 0.0}, OfxRectI{1, 1, 6, 6},
       [](const PixelLayout& s, int x, int y, int c) {
         return (at(s, x - 1, y - 1, c) + at(s, x, y - 1, c) + at(s, x - 1, y, c) +
                 at(s, x, y, c)) /
                4.0;
       }},
      // Halfway between columns, on row centres: the mean of two. At the first and last
      // column one neighbour lies outside and counts as zero in every channel, alpha included:
      // half the edge pixel, with no edge extension. A column further out reads nothing.
      {"EdgeColumnsHalfTheEdgePixel", PixelFormat{SampleType::kFloat, 4, "RgbaFloat"},
       OfxRectI{2, 0, 7, 4},
       [](int x, int y, int c) { return c == 3 ? 1.0 : 0.125 * ((x + 2 * y + c) % 7 + 1); },
       OfxPointD{0.0, 0.5}, OfxRectI{0, 0, 10, 4},
       [](const PixelLayout& s, int x, int y, int c) {
         // Alpha 1 or 1/2 divides out exactly, so colour keeps the sample's value.
         return (at(s, x - 1, y, c) + at(s, x, y, c)) / 2.0;
       }},
      // Alpha images with one level: the sample stands for colour and alpha alike; dyadic values
      // keep the straight-alpha division exact, so they come back unchanged.
      {"AlphaFloatDyadicUnchanged", PixelFormat{SampleType::kFloat, 1, "AlphaFloat"},
       OfxRectI{0, 0, 8, 2},
       [](int x, int y, int) {
         const double values[8] = {0.0625, 0.125, 0.25, 0.375, 0.5, 0.75, 0.875, 1.0};
         return values[(x + 3 * y) % 8];
       },
       OfxPointD{0.5, 0.5}, OfxRectI{0, 0, 8, 2},
       [](const PixelLayout& s, int x, int y, int c) { return at(s, x, y, c); }},
  };
  return cases;
}

class ExactValues : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactValues, OutputHoldsTheExpectedSamples) {
  const ExactCase& c = GetParam();
  OwnedImage source(c.format, c.sourceBounds);
  const PixelLayout& src = source.layout();
  for (int y = src.bounds.y1; y < src.bounds.y2; ++y) {
    for (int x = src.bounds.x1; x < src.bounds.x2; ++x) {
      for (int k = 0; k < c.format.components; ++k) src.write(x, y, k, c.sourceValue(x, y, k));
    }
  }
  RenderSetup setup;
  setup.outputBounds = c.outputBounds;
  setup.window = c.outputBounds;

  EffectRig rig;
  rig.setValues(translation(c.shift));
  rig.setSource(src);
  ASSERT_EQ(rig.render(c.format, setup), kOfxStatOK);
  const PixelLayout& out = rig.output().layout();
  long wrong = 0;
  for (int y = out.bounds.y1; y < out.bounds.y2; ++y) {
    for (int x = out.bounds.x1; x < out.bounds.x2; ++x) {
      for (int k = 0; k < c.format.components; ++k) {
        const double want = c.expected(src, x, y, k);
        if (out.read(x, y, k) != want && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": expected " << want
                        << ", got " << out.read(x, y, k);
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ExactValues, ::testing::ValuesIn(exactCases()),
                         [](const ::testing::TestParamInfo<ExactCase>& info) {
                           return info.param.name;
                         });

// Four levels of a uniform 0.5 matte: the RGBA render's alpha is their combined coverage,
// 1 - 0.5^4, while the alpha-only render stacks the value as a matte over a matte and keeps its
// colour, 0.5 (the README says why the two cannot agree).
TEST(AlphaOnly, StacksAsAMatteNotAsCoverage) {
  EffectValues values = framedValues();
  values.center = {200.0, 200.0};  // every level of every pixel inside the 400 x 400 source
  values.minDepth = -1;
  values.maxDepth = 2;
  RenderSetup setup;
  setup.window = {0, 0, 30, 20};  // away from the vanishing point's own pixel (40, 30)
  for (const int components : {4, 1}) {
    const PixelFormat format{SampleType::kFloat, components,
                             components == 4 ? "RgbaFloat" : "AlphaFloat"};
    OwnedImage source(format, {0, 0, 400, 400});
    const PixelLayout& src = source.layout();
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) {
        for (int k = 0; k < components; ++k) src.write(x, y, k, 0.5);
      }
    }
    EffectRig rig;
    rig.setValues(values);
    rig.setSource(src);
    ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
    const double expected = components == 4 ? 0.9375 : 0.5;
    for (const OfxPointI p : {OfxPointI{0, 0}, OfxPointI{29, 19}, OfxPointI{12, 7}}) {
      EXPECT_NEAR(rig.output().layout().read(p.x, p.y, components - 1), expected, 1e-6)
          << format.name << " at (" << p.x << ", " << p.y << ")";
    }
  }
}

}  // namespace
}  // namespace render_test
