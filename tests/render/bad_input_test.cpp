// Values no user should give, and layouts a host may: the render must finish with a status,
// write only the window, and give what the reference gives; where the mapping means nothing the
// window is transparent black.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bundle_harness.h"
#include "image_compare.h"

namespace render_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Expect {
  kPicture,           // as the reference, and the window has content: the values still draw
  kTransparentBlack,  // as the reference, and every level misses the source: all zeros
};

struct BadCase {
  std::string name;
  EffectValues values;
  RenderSetup setup;
  Expect expect;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

using Edit = std::function<void(EffectValues&, RenderSetup&)>;

BadCase framed(const std::string& name, Expect expect, const Edit& edit) {
  BadCase c{name, framedValues(), RenderSetup{}, expect};
  edit(c.values, c.setup);
  return c;
}

const std::vector<BadCase>& badCases() {
  static const std::vector<BadCase> cases = {
      // Values that are not numbers where the mapping needs one: every level outside.
      framed("RadiusNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.radius = kNaN; }),
      framed("RadiusInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.radius = kInf; }),
      framed("RatioNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.ratio = kNaN; }),
      // An infinite ratio makes the period infinite: no distance wraps into a level.
      framed("RatioInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.ratio = kInf; }),
      framed("ZoomNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.zoom = kNaN; }),
      framed("ZoomInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.zoom = kInf; }),
      framed("RotationNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.rotation = kNaN; }),
      // fmod of an infinite dividend is not a number.
      framed("RotationInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.rotation = -kInf; }),
      framed("EvolutionNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.evolution = kNaN; }),
      framed("EvolutionInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.evolution = kInf; }),
      framed("CenterNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.center.y = kNaN; }),
      framed("CenterInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.center.x = kInf; }),
      framed("PositionNaN", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.position.x = kNaN; }),
      // Every pixel infinitely far from the vanishing point.
      framed("PositionInfinite", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.position.y = -kInf; }),
      // Positions far beyond the int range of pixel indices count as outside.
      framed("CenterHuge", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) {
               v.center = {1e300, -3e10};
             }),
      framed("CenterJustPastIntRange", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) {
               v.center = {2147483648.0 + 10.0, 24.0};
             }),
      // Every level of the default range lies beyond the source.
      framed("RadiusHuge", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) { v.radius = 1e300; }),
      framed("RadiusTiny", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) { v.radius = 1e-300; }),
      // The pixel whose centre is the vanishing point: ln 0, that pixel is zero.
      framed("PositionOnAPixelCentre", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) {
               v.position = {40.5, 30.5};
             }),
      // Depth ranges at the ends of the int range must stop after the last level. A ratio just
      // above 1 keeps the levels near INT_MAX within reach of the card (about e^-2 of the
      // radius), so that they draw.
      framed("DepthsAtIntMax", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) {
               v.ratio = 1.000000001;
               v.minDepth = INT_MAX - 2;
               v.maxDepth = INT_MAX;
             }),
      framed("DepthsAtIntMaxOnBack", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) {
               v.ratio = 1.000000001;
               v.minDepth = INT_MAX - 2;
               v.maxDepth = INT_MAX;
               v.layering = 1;
             }),
      framed("DepthIntMaxOnly", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) {
               v.ratio = 1.000000001;
               v.minDepth = INT_MAX;
               v.maxDepth = INT_MAX;
             }),
      framed("DepthsAtIntMin", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = INT_MIN;
               v.maxDepth = INT_MIN + 2;
             }),
      framed("DepthsAtIntMinOnBack", Expect::kPicture,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = INT_MIN;
               v.maxDepth = INT_MIN + 2;
               v.layering = 1;
             }),
      // No source and a range far below zero: the empty reach must not run the level loop up
      // to zero (billions of steps per pixel).
      framed("DepthsAtIntMinUnconnected", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup& s) {
               v.minDepth = INT_MIN;
               v.maxDepth = INT_MIN + 2;
               s.sourceConnected = false;
             }),
      framed("DepthsReversedAtTheEnds", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = INT_MAX;
               v.maxDepth = INT_MIN;
             }),
      // Thousands of levels, on a window small enough to finish quickly.
      framed("DepthsVeryWide", Expect::kPicture,
             [](EffectValues& v, RenderSetup& s) {
               v.minDepth = -3000;
               v.maxDepth = 3000;
               v.layering = 1;
               s.window = {36, 27, 44, 33};
             }),
      framed("RadiusZeroRatioZero", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) {
               v.radius = 0.0;
               v.ratio = 0.0;
             }),
      framed("RadiusNegativeRatioNegative", Expect::kTransparentBlack,
             [](EffectValues& v, RenderSetup&) {
               v.radius = -40.0;
               v.ratio = -0.5;
             }),
      // Render scale 0: canonical positions are infinite, every pixel infinitely far.
      framed("RenderScaleZero", Expect::kTransparentBlack,
             [](EffectValues&, RenderSetup& s) {
               s.renderScale = {0.0, 0.0};
             }),
      framed("RenderScaleZeroInX", Expect::kTransparentBlack,
             [](EffectValues&, RenderSetup& s) {
               s.renderScale = {0.0, 1.0};
             }),
      // A pixel aspect ratio of 0 or not finite cannot be converted with.
      framed("PixelAspectZero", Expect::kTransparentBlack,
             [](EffectValues&, RenderSetup& s) { s.pixelAspectRatio = 0.0; }),
      framed("PixelAspectNaN", Expect::kTransparentBlack,
             [](EffectValues&, RenderSetup& s) { s.pixelAspectRatio = kNaN; }),
      framed("PixelAspectInfinite", Expect::kTransparentBlack,
             [](EffectValues&, RenderSetup& s) { s.pixelAspectRatio = kInf; }),
      framed("PixelAspectNegative", Expect::kPicture,
             [](EffectValues&, RenderSetup& s) { s.pixelAspectRatio = -1.0; }),
      // Negative row bytes on both images at once, with a window that is not the whole output.
      framed("BothTopRowFirst", Expect::kPicture,
             [](EffectValues&, RenderSetup& s) {
               s.sourceTopRowFirst = true;
               s.outputTopRowFirst = true;
               s.window = {3, 2, 71, 55};
             }),
      // A source that does not overlap the output, with the vanishing point in it: the picture
      // comes from pixels far from the output.
      framed("SourceFarFromOutput", Expect::kPicture,
             [](EffectValues& v, RenderSetup& s) {
               s.sourceBounds = {300, -200, 364, -152};
               v.center = {332.0, -176.0};
             }),
      // The same with the vanishing point away from it: nothing to sample.
      framed("SourceFarFromOutputNothingSampled", Expect::kTransparentBlack,
             [](EffectValues&, RenderSetup& s) {
               s.sourceBounds = {300, -200, 364, -152};
             }),
      // An output far out in pixel space.
      framed("OutputFarOut", Expect::kPicture,
             [](EffectValues& v, RenderSetup& s) {
               s.outputBounds = {1000000, -2000000, 1000040, -1999970};
               s.window = s.outputBounds;
               v.position = {1000020.0, -1999985.0};
             }),
  };
  return cases;
}

class BadInput : public ::testing::TestWithParam<std::tuple<BadCase, PixelFormat>> {};

TEST_P(BadInput, FinishesWithinTheWindowAsTheReferenceDoes) {
  const BadCase& c = std::get<0>(GetParam());
  const PixelFormat& format = std::get<1>(GetParam());
  const BundleRender bundle = renderThroughBundle(format, c.setup, c.values);
  ASSERT_EQ(bundle.status, kOfxStatOK);
  EXPECT_TRUE(untouchedOutside(bundle.output.layout(), c.setup.window, kSentinel));
  EXPECT_TRUE(bundle.paddingUntouched);
  EXPECT_TRUE(
      sameBytes(renderReference(format, c.setup, c.values).layout(), bundle.output.layout()));
  if (c.expect == Expect::kTransparentBlack) {
    EXPECT_TRUE(allZeroInside(bundle.output.layout(), c.setup.window));
  } else if (c.expect == Expect::kPicture) {
    EXPECT_TRUE(anyNonZeroInside(bundle.output.layout(), c.setup.window))
        << "the picture is empty, so the comparison shows nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput,
                         ::testing::Combine(::testing::ValuesIn(badCases()),
                                            ::testing::ValuesIn(kAllPixelFormats)),
                         [](const ::testing::TestParamInfo<BadInput::ParamType>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// The pixel whose centre is the vanishing point takes ln 0 at every level and stays transparent
// black, while the pixels around it show the picture.
TEST(VanishingPointPixel, IsTransparentBlackAmidThePicture) {
  const PixelFormat format = kAllPixelFormats[0];
  RenderSetup setup;
  EffectValues values = framedValues();
  values.position = {40.5, 30.5};  // the centre of pixel (40, 30)
  const BundleRender bundle = renderThroughBundle(format, setup, values);
  ASSERT_EQ(bundle.status, kOfxStatOK);
  EXPECT_TRUE(allZeroInside(bundle.output.layout(), {40, 30, 41, 31}));
  EXPECT_TRUE(anyNonZeroInside(bundle.output.layout(), {39, 29, 40, 32}));
  EXPECT_TRUE(anyNonZeroInside(bundle.output.layout(), {41, 29, 42, 32}));
}

class NonFiniteFloatSource : public ::testing::TestWithParam<PixelFormat> {};

// A float source may hold samples that are not finite; they flow through the arithmetic like any
// other value, into the window only.
TEST_P(NonFiniteFloatSource, RendersAsTheReferenceDoes) {
  const PixelFormat format = GetParam();
  RenderSetup setup;
  OwnedImage source = testCardSource(format, setup);
  const PixelLayout& src = source.layout();
  const double specials[] = {kNaN, kInf, -kInf, 3.0e38, -kNaN, 1e-45};
  int i = 0;
  for (int y = 2; y < 48; y += 5) {
    for (int x = 1; x < 64; x += 7) {
      src.write(x, y, (x + y) % format.components, specials[i++ % 6]);
    }
  }
  const EffectValues values = framedValues();
  setup.window = {2, 3, 78, 57};
  EffectRig rig;
  rig.setValues(values);
  rig.setSource(src);
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(untouchedOutside(rig.output().layout(), setup.window, kSentinel));
  EXPECT_TRUE(rig.outputPaddingUntouched());
  EXPECT_TRUE(sameValuesNaNAware(renderReference(format, setup, values, &src).layout(),
                                 rig.output().layout()));
}

INSTANTIATE_TEST_SUITE_P(FloatTypes, NonFiniteFloatSource,
                         ::testing::Values(kAllPixelFormats[2], kAllPixelFormats[5]),
                         [](const ::testing::TestParamInfo<PixelFormat>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace render_test
