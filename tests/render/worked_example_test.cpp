// The worked example of the mapping, through the bundle: at the defaults, output pixel (123, 45)
// samples the source at a known canonical position for each level. A source that holds one
// distinctive 2 x 2 block exactly around that position, and a ramp everywhere else, shows that
// the pixel reads the block and nothing beside it.
#include <gtest/gtest.h>

#include <cmath>

#include "bundle_harness.h"

namespace render_test {
namespace {

struct LevelPosition {
  int level;
  OfxPointD canonical;  // where pixel (123, 45) samples at this level, to four decimals
};

void PrintTo(const LevelPosition& p, std::ostream* os) { *os << "level " << p.level; }

class WorkedExample : public ::testing::TestWithParam<LevelPosition> {};

constexpr double kBlock[4] = {201, 77, 13, 255};

TEST_P(WorkedExample, PixelReadsTheBlockAtItsLevel) {
  const LevelPosition& expected = GetParam();
  // Render scale 1 and pixel aspect 1: pixel units are the canonical ones less a half pixel, and
  // the sampler's four neighbours start at floor(u - 0.5).
  const int x0 = static_cast<int>(std::floor(expected.canonical.x - 0.5 - 0.5));
  const int y0 = static_cast<int>(std::floor(expected.canonical.y - 0.5 - 0.5));

  const PixelFormat format = kAllPixelFormats[0];
  OwnedImage source(format, OfxRectI{x0 - 5, y0 - 5, x0 + 7, y0 + 7});
  const PixelLayout& src = source.layout();
  for (int y = src.bounds.y1; y < src.bounds.y2; ++y) {
    for (int x = src.bounds.x1; x < src.bounds.x2; ++x) {
      const bool inBlock = (x == x0 || x == x0 + 1) && (y == y0 || y == y0 + 1);
      src.write(x, y, 0, inBlock ? kBlock[0] : 10 + 3 * (x - src.bounds.x1));
      src.write(x, y, 1, inBlock ? kBlock[1] : 20 + 5 * (y - src.bounds.y1));
      src.write(x, y, 2, inBlock ? kBlock[2] : 100);
      src.write(x, y, 3, 255);
    }
  }

  EffectValues values;  // the defaults, one level
  values.minDepth = expected.level;
  values.maxDepth = expected.level;
  RenderSetup setup;
  setup.outputBounds = {120, 42, 127, 49};
  setup.window = setup.outputBounds;

  EffectRig rig;
  rig.setValues(values);
  rig.setSource(src);
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  const PixelLayout& out = rig.output().layout();
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(out.read(123, 45, c), kBlock[c]) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultLevels, WorkedExample,
                         ::testing::Values(LevelPosition{-2, {65.6726, -12.3136}},
                                           LevelPosition{-1, {131.3452, -24.6271}},
                                           LevelPosition{0, {262.6905, -49.2543}},
                                           LevelPosition{1, {525.3810, -98.5086}},
                                           LevelPosition{2, {1050.7619, -197.0172}}),
                         [](const ::testing::TestParamInfo<LevelPosition>& info) {
                           return "Level" + std::string(info.param.level < 0 ? "Minus" : "") +
                                  std::to_string(std::abs(info.param.level));
                         });

}  // namespace
}  // namespace render_test
