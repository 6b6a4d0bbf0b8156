// Instances render at the same time on different host threads: they share the bundle and the
// host's thread pool, nothing else, so each must give the pixels it gives alone.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "bundle_harness.h"
#include "image_compare.h"

namespace render_test {
namespace {

// Inputs of one instance, used unchanged for its render alone, its concurrent renders and the
// reference.
struct Job {
  PixelFormat format;
  EffectValues values;
  RenderSetup setup;
};

// Job i takes pixel format i and its own parameters, so values mixed up between instances can
// change a picture: job 3 has radius 45, spin 1 and layering 1.
std::vector<Job> jobs() {
  std::vector<Job> list;
  for (int i = 0; i < 6; ++i) {
    Job job{kAllPixelFormats[i], EffectValues{}, RenderSetup{}};
    job.values.radius = 30.0 + 5.0 * i;
    job.values.spin = i - 2;
    job.values.rotation = 0.1 * i;
    job.values.layering = i % 2;
    job.values.center = {32.0, 24.0};
    job.values.position = {20.0 + 10.0 * i, 6.0};
    // 4096 x 6 pixels: each render asks the shared pool for threads while the others do too.
    job.setup.outputBounds = {0, 0, 4096, 6};
    job.setup.window = {0, 0, 4096, 6};
    list.push_back(job);
  }
  return list;
}

TEST(ConcurrentInstances, RenderTheSamePixelsAsOneAtATime) {
  const std::vector<Job> work = jobs();
  HostBehaviour behaviour;
  behaviour.numCPUs = 4;
  EffectRig first(behaviour);
  std::vector<EffectRig*> rigs{&first};
  std::vector<std::unique_ptr<EffectRig>> siblings;
  // The pointers in rigs stay valid while siblings grows, because growing moves the unique_ptrs
  // and not the rigs they own.
  for (std::size_t i = 1; i < work.size(); ++i) {
    siblings.push_back(first.sibling());
    rigs.push_back(siblings.back().get());
  }
  std::vector<OwnedImage> sources;
  for (std::size_t i = 0; i < work.size(); ++i) {
    sources.push_back(testCardSource(work[i].format, work[i].setup));
    rigs[i]->setValues(work[i].values);
    rigs[i]->setSource(sources[i].layout());
  }

  // Baselines are finished before a thread starts. Blank pictures would compare equal whatever
  // went wrong, hence the non-zero check.
  std::vector<OwnedImage> alone;
  for (std::size_t i = 0; i < work.size(); ++i) {
    ASSERT_EQ(rigs[i]->render(work[i].format, work[i].setup), kOfxStatOK);
    alone.push_back(rigs[i]->output());
    ASSERT_TRUE(anyNonZeroInside(alone.back().layout(), work[i].setup.window)) << i;
  }

  constexpr int kRounds = 4;
  // Sized up front, so each thread appends only to its own element i and the outer vectors never
  // reallocate meanwhile.
  std::vector<std::vector<OwnedImage>> together(work.size());
  std::vector<std::vector<OfxStatus>> statuses(work.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < work.size(); ++i) {
    // i is captured by value since the loop goes on changing it. The output is copied each round
    // because the next render replaces it.
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        statuses[i].push_back(rigs[i]->render(work[i].format, work[i].setup));
        together[i].push_back(rigs[i]->output());
      }
    });
  }
  // The results are read only after every join, which also keeps the assertions on the test's own
  // thread.
  for (std::thread& t : threads) t.join();

  for (std::size_t i = 0; i < work.size(); ++i) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(statuses[i][round], kOfxStatOK) << "instance " << i << " round " << round;
      EXPECT_TRUE(sameBytes(alone[i].layout(), together[i][round].layout()))
          << "instance " << i << " round " << round;
    }
    // Agreement between the two sets of renders would not reveal an error common to both, so the
    // baseline is also held against the reference.
    EXPECT_TRUE(sameBytes(
        renderReference(work[i].format, work[i].setup, work[i].values, &sources[i].layout())
            .layout(),
        alone[i].layout()))
        << "instance " << i;
  }
}

}  // namespace
}  // namespace render_test
