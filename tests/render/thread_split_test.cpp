// How the processor spreads a render over the host's threads: how many it asks for, and that the
// bands it cuts cover every row of the window exactly once.
#include <gtest/gtest.h>

#include <vector>

#include "bundle_harness.h"
#include "image_compare.h"

namespace render_test {
namespace {

// 100 x 20 is 2000 pixels, less than one 4096-pixel block: the calling thread renders it all.
TEST(ThreadCount, SmallWindowRunsOnTheCallingThread) {
  RenderSetup setup;
  setup.outputBounds = {0, 0, 100, 20};
  setup.window = setup.outputBounds;
  HostBehaviour behaviour;
  behaviour.numCPUs = 8;
  const PixelFormat format = kAllPixelFormats[0];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig(behaviour);
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(rig.multiThreadRequests().empty());
  EXPECT_EQ(rig.abortPolls(), 20);
  EXPECT_TRUE(sameBytes(renderReference(format, setup, framedValues(), &source.layout()).layout(),
                        rig.output().layout()));
}

struct CountCase {
  unsigned cpus;
  std::vector<unsigned> expectedRequests;  // empty: the host is not asked for threads
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.cpus << " CPUs"; }

class FullHdThreadCount : public ::testing::TestWithParam<CountCase> {};

// 1920 x 1080 holds 506 whole 4096-pixel blocks: the host's CPU count decides below that, 506
// above it, and one CPU means no multithread call at all.
TEST_P(FullHdThreadCount, AsksForTheSmallerOfBlocksAndCpus) {
  RenderSetup setup;
  setup.outputBounds = {0, 0, 1920, 1080};
  setup.window = setup.outputBounds;
  HostBehaviour behaviour;
  behaviour.numCPUs = GetParam().cpus;
  EffectValues values = framedValues();
  values.minDepth = 0;  // one level keeps the two million pixels quick
  values.maxDepth = 0;
  EffectRig rig(behaviour);
  rig.setValues(values);
  rig.disconnectSource();
  ASSERT_EQ(rig.render(kAllPixelFormats[3], setup), kOfxStatOK);
  EXPECT_EQ(rig.multiThreadRequests(), GetParam().expectedRequests);
  EXPECT_EQ(rig.abortPolls(), 1080) << "every row is polled once";
  EXPECT_TRUE(allZeroInside(rig.output().layout(), setup.window)) << "every row is written";
}

INSTANTIATE_TEST_SUITE_P(Cpus, FullHdThreadCount,
                         ::testing::Values(CountCase{1, {}}, CountCase{4, {4}},
                                           CountCase{1000, {506}}),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                           return "Cpus" + std::to_string(info.param.cpus);
                         });

class BandSplit : public ::testing::TestWithParam<unsigned> {};

// A 4096-wide window of 10 rows is 10 blocks, so the CPU count is the thread count. Bands of
// ceil(10 / T) rows (4 threads: 3, 3, 3, 1; 6 threads: five of 2 and an empty one) must together
// render each row once: one abort poll per row, and every row equal to the reference.
TEST_P(BandSplit, EveryRowRenderedOnceAndEqualToTheReference) {
  const unsigned threads = GetParam();
  RenderSetup setup;
  // Rows and columns start away from 0, so bands must add y1 and keep x1; the window leaves
  // columns of the output on both sides.
  setup.outputBounds = {-100, 7, 4100, 17};
  setup.window = {-50, 7, 4046, 17};
  setup.sourceBounds = {0, 0, 64, 48};
  HostBehaviour behaviour;
  behaviour.numCPUs = threads;
  // Enough levels that every pixel of the long rows finds one inside the card.
  EffectValues values = framedValues();
  values.position = {2048.0, 12.0};
  values.minDepth = -12;
  const PixelFormat format = kAllPixelFormats[2];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig(behaviour);
  rig.setValues(values);
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_EQ(rig.multiThreadRequests(), std::vector<unsigned>{threads});
  EXPECT_EQ(rig.abortPolls(), 10);
  EXPECT_TRUE(sameBytes(renderReference(format, setup, values, &source.layout()).layout(),
                        rig.output().layout()));
  EXPECT_TRUE(untouchedOutside(rig.output().layout(), setup.window, kSentinel));
  for (int y = setup.window.y1; y < setup.window.y2; ++y) {
    EXPECT_TRUE(anyNonZeroInside(rig.output().layout(), {-50, y, 4046, y + 1})) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, BandSplit, ::testing::Values(3u, 4u, 6u, 10u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Threads" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace render_test
