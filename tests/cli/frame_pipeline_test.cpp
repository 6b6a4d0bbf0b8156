// The frame pipeline with a frame source and writer made by hand, which count what is rendered,
// held and delivered: every frame in order with its note, never more frames in flight than the
// shape allows, and a failure that stops rendering and encoding at once.
#include "output/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using recurva::cli::choosePipelineShape;
using recurva::cli::CpuSlots;
using recurva::cli::EncodedFrame;
using recurva::cli::FrameSource;
using recurva::cli::FrameWriter;
using recurva::cli::PipelineShape;
using recurva::cli::runFramePipeline;
using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::Image;

constexpr std::size_t kMiB = std::size_t(1) << 20;
// 3840 x 2160 RGBA in 32-bit float.
constexpr std::size_t k4kFloatBytes = std::size_t(3840) * 2160 * 4 * 4;

struct ShapeCase {
  const char* what;
  unsigned cpus;
  std::size_t frameBytes;
  unsigned framesInFlight;
  unsigned writers;
};

// The expected shapes are worked out by hand from the rule: min(CPUs + 1, 512 MiB / (2 x frame
// bytes)) frames in flight, at least 2, and as many writers as CPUs but no more than frames.
TEST(ChoosePipelineShape, CpusBoundSmallFramesMemoryBoundLargeOnes) {
  const ShapeCase cases[] = {
      {"small frames: a frame for each CPU and one more", 4, 1 * kMiB, 5, 4},
      {"one CPU still overlaps a render and a write", 1, 1 * kMiB, 2, 1},
      {"nothing to hold", 3, 0, 4, 3},
      {"32 MiB frames on 16 CPUs: 512 / 64 = 8", 16, 32 * kMiB, 8, 8},
      {"just under the memory's limit: 512 / 50 = 10 on 16 CPUs", 16, 25 * kMiB, 10, 10},
      {"memory bound above the CPUs' does not bind", 4, 32 * kMiB, 5, 4},
      {"4K float on 8 CPUs: 512 MiB / 253 MiB = 2", 8, k4kFloatBytes, 2, 2},
      {"frames larger than the whole budget: never below two", 8, 600 * kMiB, 2, 2},
  };
  for (const ShapeCase& c : cases) {
    const PipelineShape shape = choosePipelineShape(c.cpus, c.frameBytes);
    EXPECT_EQ(shape.framesInFlight, c.framesInFlight) << c.what;
    EXPECT_EQ(shape.writers, c.writers) << c.what;
  }
}

// An encoded frame that remembers its index.
struct Numbered : EncodedFrame {
  explicit Numbered(int i) : index(i) {}
  int index;
};

// Counts renders, live rendered images and deliveries, and checks the bound on each render: a
// render starts only while fewer than framesInFlight frames are rendered and not delivered.
class CountingRun : public FrameWriter {
 public:
  CountingRun(int count, PipelineShape shape, int concurrentRenders = 1) : _shape(shape) {
    source.count = count;
    source.concurrentRenders = concurrentRenders;
    source.render = [this](int index) { return render(index); };
    source.written = [this](int index) {
      const std::lock_guard<std::mutex> lock(_mutex);
      written.push_back(index);
    };
  }

  std::unique_ptr<EncodedFrame> encode(int index, const Image&, CpuSlots&) override {
    std::unique_lock<std::mutex> lock(_mutex);
    if (index == 0) {
      // The first frame waits for the renders to run ahead of it as far as the shape lets them,
      // then a moment more: with the bound they stop there and the second wait ends on its
      // timeout; without it they go past at once.
      const int ahead = std::min(source.count, int(_shape.framesInFlight));
      _changed.wait(lock, [&] { return _renders >= ahead; });
      _changed.wait_for(lock, std::chrono::milliseconds(200),
                        [&] { return _renders > int(_shape.framesInFlight); });
    }
    return std::make_unique<Numbered>(index);
  }
  void deliver(int index, std::unique_ptr<EncodedFrame> frame) override {
    const std::lock_guard<std::mutex> lock(_mutex);
    EXPECT_EQ(static_cast<Numbered&>(*frame).index, index);
    delivered.push_back(index);
  }
  void finish() override {
    const std::lock_guard<std::mutex> lock(_mutex);
    ++finished;
  }
  std::vector<std::string> takeNotes() override { return {}; }

  FrameSource source;
  std::vector<int> delivered;
  std::vector<int> written;
  int finished = 0;
  int mostInFlight = 0;
  int mostImages = 0;

 private:
  std::shared_ptr<const Image> render(int index) {
    const std::lock_guard<std::mutex> lock(_mutex);
    ++_renders;
    const int inFlight = index - int(delivered.size());
    mostInFlight = std::max(mostInFlight, inFlight + 1);
    ++_liveImages;
    mostImages = std::max(mostImages, _liveImages);
    _changed.notify_all();
    return std::shared_ptr<const Image>(
        new Image(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 1, 1}), [this](const Image* i) {
          delete i;
          const std::lock_guard<std::mutex> lock(_mutex);
          --_liveImages;
        });
  }

  const PipelineShape _shape;
  std::mutex _mutex;
  std::condition_variable _changed;
  int _renders = 0;
  int _liveImages = 0;
};

struct RunCase {
  const char* what;
  PipelineShape shape;
  int frames;
  int concurrentRenders = 1;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.what; }

class PipelineRun : public testing::TestWithParam<RunCase> {};

TEST_P(PipelineRun, EveryFrameInOrderToldOnceWithinTheFramesInFlight) {
  const RunCase& c = GetParam();
  CountingRun run(c.frames, c.shape, c.concurrentRenders);
  CpuSlots slots(4, false);
  runFramePipeline(run.source, run, slots, c.shape);
  std::vector<int> all(c.frames);
  for (int i = 0; i < c.frames; ++i) all[i] = i;
  EXPECT_EQ(run.delivered, all);
  EXPECT_EQ(run.written, all) << "each delivered frame is told, in order";
  EXPECT_EQ(run.finished, 1);
  EXPECT_LE(run.mostInFlight, int(c.shape.framesInFlight));
  EXPECT_LE(run.mostImages, int(c.shape.framesInFlight)) << "rendered images held at once";
  EXPECT_EQ(run.mostInFlight, std::min(c.frames, int(c.shape.framesInFlight)))
      << "the renders ran ahead as far as the shape lets them";
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, PipelineRun,
    testing::Values(RunCase{"two in flight, one writer", {2, 1}, 40},
                    RunCase{"five in flight, four writers", {5, 4}, 60},
                    RunCase{"eight in flight, two writers", {8, 2}, 60},
                    RunCase{"fewer frames than may be in flight", {8, 4}, 3},
                    // Where the memory bound binds: 4K float frames on many CPUs.
                    RunCase{"the shape of 4K float frames on 8 CPUs",
                            choosePipelineShape(8, k4kFloatBytes), 30},
                    // A frame being rendered holds its place: two renders at once stay within
                    // the frames in flight, also when only two may be.
                    RunCase{"two renders at once, five in flight", {5, 4}, 60, 2},
                    RunCase{"two renders at once, two in flight", {2, 1}, 40, 2},
                    RunCase{"three renders at once, fewer frames", {8, 4}, 2, 3}));

// Two renders at once: frame 0's render waits until frame 1's has started, and frame 1 is done
// first; the frames are still encoded and delivered in order, and no more than two render at
// once.
TEST(Pipeline, TwoRendersRunAtOnceAndTheirFramesAreDeliveredInOrder) {
  struct OrderRun : FrameWriter {
    std::unique_ptr<EncodedFrame> encode(int index, const Image&, CpuSlots&) override {
      return std::make_unique<Numbered>(index);
    }
    void deliver(int index, std::unique_ptr<EncodedFrame> frame) override {
      const std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(static_cast<Numbered&>(*frame).index, index);
      delivered.push_back(index);
    }
    void finish() override {}
    std::vector<std::string> takeNotes() override { return {}; }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> delivered;
    std::vector<int> finishedRenders;
    int rendering = 0;
    int mostRendering = 0;
    bool secondStarted = false;
    bool firstSawSecond = false;
  } run;
  FrameSource source;
  source.count = 12;
  source.concurrentRenders = 2;
  source.render = [&](int index) {
    std::unique_lock<std::mutex> lock(run.mutex);
    ++run.rendering;
    run.mostRendering = std::max(run.mostRendering, run.rendering);
    if (index == 1) run.secondStarted = true;
    run.changed.notify_all();
    if (index == 0) {
      run.firstSawSecond =
          run.changed.wait_for(lock, std::chrono::seconds(10), [&] { return run.secondStarted; });
    }
    --run.rendering;
    run.finishedRenders.push_back(index);
    return std::make_shared<const Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 1, 1});
  };
  CpuSlots slots(4, false);
  runFramePipeline(source, run, slots, {4, 2});
  EXPECT_TRUE(run.firstSawSecond) << "frame 1 did not start while frame 0 rendered";
  ASSERT_GE(run.finishedRenders.size(), 2u);
  EXPECT_EQ(run.finishedRenders[0], 1) << "frame 1's render ended first";
  EXPECT_EQ(run.mostRendering, 2);
  std::vector<int> all(12);
  for (int i = 0; i < 12; ++i) all[i] = i;
  EXPECT_EQ(run.delivered, all);
}

// Frame 1 renders first of two at once and cannot be written (image files are written whole as
// they are encoded): it is taken for writing only after frame 0, so frame 0 is still written,
// and the run ends with frame 1's failure. Taken as they came, frame 1 would fail before frame 0
// was rendered, and frame 0 would be dropped.
TEST(Pipeline, AFrameThatCannotBeWrittenWaitsForTheFramesBeforeItToBeWritten) {
  struct FailingSecond : FrameWriter {
    std::unique_ptr<EncodedFrame> encode(int index, const Image&, CpuSlots&) override {
      const std::lock_guard<std::mutex> lock(mutex);
      encoded.push_back(index);
      if (index == 1) throw std::runtime_error("cannot write frame 1");
      return std::make_unique<Numbered>(index);
    }
    void deliver(int, std::unique_ptr<EncodedFrame>) override {}
    void finish() override {}
    std::vector<std::string> takeNotes() override { return {}; }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> encoded;
    bool secondRendered = false;
    bool firstWaited = false;
  } run;
  FrameSource source;
  source.count = 8;
  source.concurrentRenders = 2;
  source.render = [&](int index) {
    std::unique_lock<std::mutex> lock(run.mutex);
    if (index == 0) {
      run.firstWaited =
          run.changed.wait_for(lock, std::chrono::seconds(10), [&] { return run.secondRendered; });
      // A moment for frame 1 to reach a worker, as it would without the order.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lock.lock();
    }
    if (index == 1) {
      run.secondRendered = true;
      run.changed.notify_all();
    }
    return std::make_shared<const Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 1, 1});
  };
  CpuSlots slots(4, false);
  try {
    runFramePipeline(source, run, slots, {4, 2});
    ADD_FAILURE() << "the failed write was not thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "cannot write frame 1");
  }
  EXPECT_TRUE(run.firstWaited) << "frame 1 did not render while frame 0 did";
  EXPECT_NE(std::find(run.encoded.begin(), run.encoded.end(), 0), run.encoded.end())
      << "frame 0 was dropped";
}

// Frames 0 and 1 delivered by one thread in one go (frame 1 was encoded first): the render
// waiting for a free place goes on as soon as frame 0 is delivered, not only when the slow
// delivery of frame 1 is over. Nothing else wakes it here: frame 2's encode waits for that
// delivery too.
TEST(Pipeline, ADeliveredFrameLetsTheNextRenderStartDuringTheDeliveriesAfterIt) {
  constexpr PipelineShape kShape{3, 2};
  struct ChainRun : FrameWriter {
    std::unique_ptr<EncodedFrame> encode(int index, const Image&, CpuSlots&) override {
      std::unique_lock<std::mutex> lock(mutex);
      encodeStarted[std::min(index, 3)] = true;
      changed.notify_all();
      // Frame 1 is encoded and handed in before frame 0: encoding frame 2 means it was.
      if (index == 0) changed.wait(lock, [&] { return encodeStarted[2]; });
      if (index == 2) changed.wait(lock, [&] { return frameOneDelivered; });
      return std::make_unique<Numbered>(index);
    }
    void deliver(int index, std::unique_ptr<EncodedFrame>) override {
      std::unique_lock<std::mutex> lock(mutex);
      if (index == 1) {
        // Frame 0 is delivered: one place is free, and frame 3 may be rendered.
        renderedDuringDelivery =
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return renders >= 4; });
        frameOneDelivered = true;
        changed.notify_all();
      }
    }
    void finish() override {}
    std::vector<std::string> takeNotes() override { return {}; }

    std::mutex mutex;
    std::condition_variable changed;
    bool encodeStarted[4] = {false, false, false, false};
    bool frameOneDelivered = false;
    bool renderedDuringDelivery = false;
    int renders = 0;
  } run;
  FrameSource source;
  source.count = 6;
  source.render = [&](int) {
    const std::lock_guard<std::mutex> lock(run.mutex);
    ++run.renders;
    run.changed.notify_all();
    return std::make_shared<const Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 1, 1});
  };
  CpuSlots slots(2, false);
  runFramePipeline(source, run, slots, kShape);
  EXPECT_TRUE(run.renderedDuringDelivery)
      << "frame 3 was not rendered while frame 1 was being delivered";
}

// A writer whose delivery of frame kFailing fails once the pipeline is full: every frame it may
// render is rendered (frame kFailing's encode waits for it) and every other worker is encoding a
// later frame. Those encodes end only
// when the failing thread has ended (after the pipeline took the failure in), so any render or
// encode that starts after the failure is one the failure did not stop.
class FailingRun : public FrameWriter {
 public:
  static constexpr int kFailing = 2;

  explicit FailingRun(PipelineShape shape) : _shape(shape) {
    source.count = 1000;
    source.render = [this](int) {
      const std::lock_guard<std::mutex> lock(_mutex);
      ++_renders;
      rendersAfter += _failed;
      _changed.notify_all();
      return std::make_shared<const Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 1, 1});
    };
    source.written = [this](int index) {
      const std::lock_guard<std::mutex> lock(_mutex);
      written.push_back(index);
    };
  }

  std::unique_ptr<EncodedFrame> encode(int index, const Image&, CpuSlots&) override {
    std::unique_lock<std::mutex> lock(_mutex);
    encodesAfter += _failed;
    if (index == kFailing) {
      // Frames 0 and 1 are delivered by the other workers, so the renders reach frame
      // kFailing + framesInFlight - 1, and the other workers each take a later frame.
      _changed.wait(lock, [&] {
        return _renders >= kFailing + int(_shape.framesInFlight) &&
               _waitingEncodes == int(_shape.writers) - 1;
      });
    } else if (index > kFailing) {
      ++_waitingEncodes;
      _changed.notify_all();
      _changed.wait(lock, [&] { return _failingThreadEnded; });
    }
    return std::make_unique<Numbered>(index);
  }
  void deliver(int index, std::unique_ptr<EncodedFrame>) override {
    std::unique_lock<std::mutex> lock(_mutex);
    EXPECT_FALSE(_failed) << "frame " << index << " delivered after the failure";
    delivered.push_back(index);
    if (index != kFailing) return;
    _failed = true;
    thread_local const AtThreadEnd ended(*this);
    throw std::runtime_error("disk full");
  }
  void finish() override { ++finished; }
  std::vector<std::string> takeNotes() override { return {}; }

  FrameSource source;
  std::vector<int> delivered;
  std::vector<int> written;
  int rendersAfter = 0;
  int encodesAfter = 0;
  int finished = 0;

 private:
  struct AtThreadEnd {
    explicit AtThreadEnd(FailingRun& run) : run(run) {}
    ~AtThreadEnd() {
      const std::lock_guard<std::mutex> lock(run._mutex);
      run._failingThreadEnded = true;
      run._changed.notify_all();
    }
    FailingRun& run;
  };

  const PipelineShape _shape;
  std::mutex _mutex;
  std::condition_variable _changed;
  int _renders = 0;
  int _waitingEncodes = 0;
  bool _failed = false;
  bool _failingThreadEnded = false;
};

// After the first failure no frame is rendered, no queued frame is encoded and nothing more is
// delivered or told; the failure is what the run throws, and the output is not finished.
TEST(Pipeline, AFailedDeliveryStopsRenderingAndEncoding) {
  // At least as many frames in flight as writers, so that every other writer has a frame.
  const PipelineShape shapes[] = {{8, 2}, {6, 4}};
  for (const PipelineShape& shape : shapes) {
    FailingRun run(shape);
    CpuSlots slots(4, false);
    try {
      runFramePipeline(run.source, run, slots, shape);
      ADD_FAILURE() << "the failure was not thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "disk full");
    }
    const std::string what = std::to_string(shape.framesInFlight) + " in flight, " +
                             std::to_string(shape.writers) + " writers";
    EXPECT_EQ(run.rendersAfter, 0) << what;
    EXPECT_EQ(run.encodesAfter, 0) << what << ": queued frames were encoded";
    EXPECT_EQ(run.delivered, (std::vector<int>{0, 1, 2})) << what;
    EXPECT_EQ(run.written, (std::vector<int>{0, 1})) << what << ": the failed frame is not told";
    EXPECT_EQ(run.finished, 0) << what;
  }
}

// A frame that fails to render (the plug-in refused it) ends the run with its failure: no frame
// after it is rendered, what is delivered is the frames before it in order, and the output is
// not finished. With two renders at once the other one's thread is joined too: frame 6 is never
// delivered, so without the stop it would wait for a place for good.
TEST(Pipeline, AFailedRenderStopsTheRunWithItsFailure) {
  constexpr int kFailing = 6;
  const struct {
    PipelineShape shape;
    int concurrentRenders;
  } cases[] = {{{2, 1}, 1}, {{5, 4}, 1}, {{5, 4}, 2}};
  for (const auto& c : cases) {
    CountingRun run(c.concurrentRenders == 1 ? 20 : 40, c.shape, c.concurrentRenders);
    FrameSource failing = run.source;
    std::mutex askedMutex;
    std::vector<int> asked;
    failing.render = [&](int index) {
      {
        const std::lock_guard<std::mutex> lock(askedMutex);
        asked.push_back(index);
      }
      if (index == kFailing) throw std::runtime_error("the plug-in failed to render frame 6");
      return run.source.render(index);
    };
    CpuSlots slots(4, false);
    try {
      runFramePipeline(failing, run, slots, c.shape);
      ADD_FAILURE() << "the failed render was not thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the plug-in failed to render frame 6");
    }
    const std::string what = std::to_string(c.shape.framesInFlight) + " in flight, " +
                             std::to_string(c.shape.writers) + " writers, " +
                             std::to_string(c.concurrentRenders) + " renders at once";
    // One render at a time asks for them on the calling thread, in order.
    if (c.concurrentRenders == 1) {
      EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << what;
    }
    EXPECT_EQ(run.finished, 0) << what;
    ASSERT_LE(run.delivered.size(), std::size_t(kFailing)) << what;
    for (std::size_t i = 0; i < run.delivered.size(); ++i) {
      EXPECT_EQ(run.delivered[i], int(i)) << what;
    }
  }
}

}  // namespace

// Remembers the threads each frame was given to encode on.
class ThreadsGiven : public FrameWriter {
 public:
  std::unique_ptr<EncodedFrame> encode(int index, const Image& frame, CpuSlots& slots) override {
    return encodeOnThreads(index, frame, slots, 1);
  }
  std::unique_ptr<EncodedFrame> encodeOnThreads(int index, const Image&, CpuSlots&,
                                                int threads) override {
    const std::lock_guard<std::mutex> lock(_mutex);
    given.push_back({index, threads});
    return nullptr;
  }
  void deliver(int, std::unique_ptr<EncodedFrame>) override {}
  void finish() override {}
  std::vector<std::string> takeNotes() override { return {}; }

  std::vector<std::pair<int, int>> given;  // frame, threads

 private:
  std::mutex _mutex;
};

// A still is the only frame in flight: it is encoded on every CPU of the budget. Each frame of a
// sequence is given one thread at least and the budget at most.
TEST(Pipeline, AStillIsEncodedOnEveryCpuAFrameOfASequenceWithinTheBudget) {
  const auto oneByOne = [](int) {
    return std::make_shared<const Image>(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 1, 1});
  };
  for (const unsigned cpus : {1u, 2u, 6u}) {
    ThreadsGiven writer;
    CpuSlots slots(cpus);
    FrameSource still;
    still.count = 1;
    still.render = oneByOne;
    runFramePipeline(still, writer, slots, choosePipelineShape(cpus, 4));
    ASSERT_EQ(writer.given.size(), 1u);
    EXPECT_EQ(writer.given[0].second, static_cast<int>(cpus)) << cpus << " CPUs";

    ThreadsGiven sequenceWriter;
    FrameSource sequence;
    sequence.count = 12;
    sequence.render = oneByOne;
    runFramePipeline(sequence, sequenceWriter, slots, choosePipelineShape(cpus, 4));
    ASSERT_EQ(sequenceWriter.given.size(), 12u);
    for (const auto& [frame, threads] : sequenceWriter.given) {
      EXPECT_GE(threads, 1) << "frame " << frame;
      EXPECT_LE(threads, static_cast<int>(cpus)) << "frame " << frame;
    }
  }
}

// A writer waiting for several slots must not swallow the wake-up of one waiting for one: with
// both slots of two taken, one waits for two and one for one; a slot given back goes to the one
// that can take it, without waiting for the other slot.
TEST(CpuSlots, ASlotGivenBackReachesAWriterThatCanTakeItPastOneWaitingForSeveral) {
  CpuSlots slots(2);
  slots.takeOne();
  slots.takeOne();
  std::mutex mutex;
  std::condition_variable changed;
  bool severalTaken = false;
  bool oneTaken = false;
  std::thread several([&] {
    slots.takeSome(2);
    const std::lock_guard<std::mutex> lock(mutex);
    severalTaken = true;
    changed.notify_all();
  });
  // Let the writer for two wait first, so that it is the one a single wake-up would reach.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread one([&] {
    slots.takeOne();
    const std::lock_guard<std::mutex> lock(mutex);
    oneTaken = true;
    changed.notify_all();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  slots.releaseOne();
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return oneTaken; }))
        << "the slot given back stayed free while a writer waited for it";
    EXPECT_FALSE(severalTaken);
  }
  slots.releaseOne();  // the first writer's other slot
  slots.releaseOne();  // the one-slot writer's
  one.join();
  several.join();
  EXPECT_TRUE(severalTaken);
  slots.releaseSome(2);
}
