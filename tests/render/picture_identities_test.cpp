// Values that must render the very same bytes as other values, through the bundle alone: whole
// turns and whole periods fold away exactly, a layering that is neither option is on front, and
// one level looks the same stacked either way. A fault here shows without any oracle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bundle_harness.h"
#include "image_compare.h"

namespace render_test {
namespace {

using Edit = std::function<void(EffectValues&)>;

struct Identity {
  std::string name;
  Edit left;
  Edit right;
};

void PrintTo(const Identity& c, std::ostream* os) { *os << c.name; }

EffectValues turnedValues() {
  EffectValues v = framedValues();
  v.rotation = 0.15;  // not zero, so that whole turns are added to something
  v.evolution = 0.2;
  return v;
}

class SamePicture : public ::testing::TestWithParam<std::tuple<Identity, PixelFormat>> {};

TEST_P(SamePicture, BothValueSetsRenderTheSameBytes) {
  const Identity& identity = std::get<0>(GetParam());
  const PixelFormat& format = std::get<1>(GetParam());
  EffectValues left = turnedValues();
  EffectValues right = turnedValues();
  identity.left(left);
  identity.right(right);
  RenderSetup setup;
  const BundleRender a = renderThroughBundle(format, setup, left);
  const BundleRender b = renderThroughBundle(format, setup, right);
  ASSERT_EQ(a.status, kOfxStatOK);
  ASSERT_EQ(b.status, kOfxStatOK);
  EXPECT_TRUE(anyNonZeroInside(a.output.layout(), setup.window));
  EXPECT_TRUE(sameBytes(a.output.layout(), b.output.layout()));
}

const Identity kIdentities[] = {
    // fmod(rotation, 1) drops whole turns exactly (for values whose fraction is exact).
    {"RotationPlusOneTurn", [](EffectValues& v) { v.rotation = 0.0; },
     [](EffectValues& v) { v.rotation = 1.0; }},
    {"RotationPlusTwoTurns", [](EffectValues& v) { v.rotation = 0.25; },
     [](EffectValues& v) { v.rotation = 2.25; }},
    {"RotationMinusOneTurn", [](EffectValues& v) { v.rotation = 0.0; },
     [](EffectValues& v) { v.rotation = -1.0; }},
    // fmod(evolution, 1) likewise drops whole periods.
    {"EvolutionPlusOnePeriod", [](EffectValues& v) { v.evolution = 0.0; },
     [](EffectValues& v) { v.evolution = 1.0; }},
    {"EvolutionMinusThreePeriods", [](EffectValues& v) { v.evolution = 0.0; },
     [](EffectValues& v) { v.evolution = -3.0; }},
    {"EvolutionPlusThreePeriods", [](EffectValues& v) { v.evolution = 0.5; },
     [](EffectValues& v) { v.evolution = 3.5; }},
    // Layering values other than 0 and 1 stack as on front.
    {"LayeringSevenIsOnFront", [](EffectValues& v) { v.layering = 0; },
     [](EffectValues& v) { v.layering = 7; }},
    {"LayeringMinusOneIsOnFront", [](EffectValues& v) { v.layering = 0; },
     [](EffectValues& v) { v.layering = -1; }},
    // One level is the same level for both layerings.
    {"OneLevelEitherLayering",
     [](EffectValues& v) {
       v.minDepth = v.maxDepth = 1;
       v.layering = 0;
     },
     [](EffectValues& v) {
       v.minDepth = v.maxDepth = 1;
       v.layering = 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(Pairs, SamePicture,
                         ::testing::Combine(::testing::ValuesIn(kIdentities),
                                            ::testing::ValuesIn(kAllPixelFormats)),
                         [](const ::testing::TestParamInfo<SamePicture::ParamType>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// On back stacks the levels in the opposite order, so with several levels it must differ from
// on front somewhere: otherwise the layering would not reach the processor at all.
TEST(LayeringReachesTheProcessor, OnBackDiffersFromOnFront) {
  EffectValues front = turnedValues();
  EffectValues back = turnedValues();
  back.layering = 1;
  RenderSetup setup;
  const BundleRender a = renderThroughBundle(kAllPixelFormats[2], setup, front);
  const BundleRender b = renderThroughBundle(kAllPixelFormats[2], setup, back);
  EXPECT_FALSE(sameBytes(a.output.layout(), b.output.layout()));
}

}  // namespace
}  // namespace render_test
