// The image processor base: thread count, bands, and what process() runs.

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_host.h"
#include "ofxsException.h"
#include "ofxsImageProcessor.h"
#include "ofxsMultiThread.h"
#include "ofxsSuites.h"

namespace {

// Follows a render from choosing a thread count, through cutting rows into bands, to the full
// process() run of pre step, bands and post step. The first two are pure arithmetic and are tested
// with tables. The rest use a processor that records its calls instead of touching pixels, with
// the fake host supplying the CPU count, the thread status and the abort answer. A window must be
// set before process(), and the fixture sets the destination image.
TEST(ProcessorThreadCount, BlocksOf4096PixelsBoundTheThreads) {
  const struct {
    const char* what;
    OfxRectI window;
    unsigned int cpus;
    unsigned int expected;
  } cases[] = {
      {"100 x 20 is less than one block", {0, 0, 100, 20}, 8, 1},
      {"HD frame, CPUs decide", {0, 0, 1920, 1080}, 8, 8},
      {"HD frame has 506 blocks", {0, 0, 1920, 1080}, 1000, 506},
      {"a CPU count of 0 still gives one thread", {0, 0, 1920, 1080}, 0, 1},
      {"one 4096-pixel row", {0, 0, 4096, 1}, 8, 1},
      {"width counts only up to 4096: one thread per row", {0, 0, 100000, 3}, 8, 3},
      {"just under one block", {0, 0, 4095, 1}, 8, 1},
      {"offset window", {-500, -300, 1420, 780}, 1000, 506},
      // In 32 bits the product would overflow; the count must stay the CPU count.
      {"the whole int range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 16, 16},
  };
  for (const auto& c : cases) {
    // An HD frame has 2073600 pixels, or 506 whole blocks of 4096, so 1000 CPUs are cut to 506
    // while 8 remain 8. The result never drops below 1 in these cases, even with no full block or
    // no CPU.
    EXPECT_EQ(OFX::processorThreadCount(c.window, c.cpus), c.expected) << c.what;
  }
}

// Each band gets the row count divided by the threads, rounded up: 10 rows on 4 threads give 3, 3,
// 3 and 1. On 6 threads the size is 2, five bands use up the rows and the sixth starts and ends at
// 10. For the whole int range the size is 2147483648, which does not fit an int, so the arithmetic
// must be wider.
TEST(ThreadRange, ChunksOfCeilingSizeWithEmptyTails) {
  const struct {
    const char* what;
    int begin, end;
    unsigned int n;
    std::vector<std::pair<int, int>> expected;
  } cases[] = {
      {"10 rows, 4 threads", 0, 10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {"10 rows, 6 threads: the last is empty",
       0,
       10,
       6,
       {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 10}}},
      {"more threads than rows", -5, -2, 5, {{-5, -4}, {-4, -3}, {-3, -2}, {-2, -2}, {-2, -2}}},
      {"one thread", 7, 19, 1, {{7, 19}}},
      {"the whole int range", INT_MIN, INT_MAX, 2, {{INT_MIN, 0}, {0, INT_MAX}}},
  };
  for (const auto& c : cases) {
    for (unsigned int i = 0; i < c.n; ++i) {
      // Start values that occur in no expected band, so an output left unwritten shows up.
      int b = 1234, e = 5678;
      OFX::MultiThread::getThreadRange(i, c.n, c.begin, c.end, &b, &e);
      EXPECT_EQ(b, c.expected[i].first) << c.what << " band " << i;
      EXPECT_EQ(e, c.expected[i].second) << c.what << " band " << i;
    }
  }
}

// Records what the base does; the fake host runs "threads" one after the other.
class RecordingProcessor : public OFX::ImageProcessor {
 public:
  using OFX::ImageProcessor::ImageProcessor;
  void preProcess() override { calls.push_back("pre"); }
  // The unguarded push_back works only because the fake runs its bands one after the other; with
  // real threads it would need a lock.
  void multiThreadProcessImages(OfxRectI w) override {
    // Thrown before the band is recorded, so a failed band leaves no entry.
    if (throwInBand) throw std::runtime_error("band failed");
    bands.push_back(w);
  }
  void postProcess() override { calls.push_back("post"); }

  std::vector<std::string> calls;
  std::vector<OfxRectI> bands;
  bool throwInBand = false;
};

// An effect over the fake host; the processor needs one only for abort().
class TestEffect : public OFX::ImageEffect {
 public:
  using OFX::ImageEffect::ImageEffect;
  void render(const OFX::RenderArguments&) override {}
};

class ProcessorTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    // Present but null: a strict read of a missing property would be an error, not a null pointer.
    effectProps.pointer(kOfxPropInstanceData, nullptr);
    effect = std::make_unique<TestEffect>(fake::effectHandle(effectProps));
    dstProps = fake::imageProps(kOfxImageComponentRGBA, kOfxBitDepthFloat, {0, 0, 1920, 1080},
                                1920 * 16, pixels);
    dst = std::make_unique<OFX::Image>(dstProps.handle());
    processor = std::make_unique<RecordingProcessor>(*effect);
    // The processor gets a plain pointer, so dst must stay alive in the fixture while it runs.
    processor->setDstImg(dst.get());
  }

  // Far smaller than the 1920 x 1080 image that claims it. This holds only as long as no test
  // reads or writes pixels through dst.
  float pixels[4] = {};
  fake::PropSet effectProps;
  fake::PropSet dstProps;
  std::unique_ptr<TestEffect> effect;
  std::unique_ptr<OFX::Image> dst;
  std::unique_ptr<RecordingProcessor> processor;
};

TEST_F(ProcessorTest, WindowNotInsideTheBoundsOrEmptyRunsNothing) {
  // The first four windows stick out by one pixel on one side each; the others have zero width,
  // zero height, or x1 beyond x2.
  const OfxRectI windows[] = {
      {-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 1921, 10}, {0, 0, 10, 1081},
      {5, 5, 5, 10},   {5, 5, 10, 5},   {10, 5, 5, 10},
  };
  for (const OfxRectI& w : windows) {
    processor->setRenderWindow(w);
    processor->process();
  }
  // The recorder is not cleared between windows, so this one check covers all seven.
  EXPECT_TRUE(processor->calls.empty());
  EXPECT_TRUE(processor->bands.empty());
}

TEST_F(ProcessorTest, NoDestinationImageRunsNothing) {
  processor->setDstImg(nullptr);
  processor->setRenderWindow({0, 0, 10, 10});
  processor->process();
  EXPECT_TRUE(processor->calls.empty());
  EXPECT_TRUE(processor->bands.empty());
}

TEST_F(ProcessorTest, SmallWindowRunsOnTheCallingThreadAsOneBand) {
  // Eight CPUs are on offer, so only the window's size, 2000 pixels and less than one block, can
  // bring the count down to one.
  host().nCPUs = 8;
  processor->setRenderWindow({10, 20, 110, 40});
  processor->process();
  EXPECT_TRUE(host().multiThreadRequests.empty()) << "the host was asked for threads";
  ASSERT_EQ(processor->bands.size(), 1u);
  EXPECT_EQ(processor->bands[0].x1, 10);
  EXPECT_EQ(processor->bands[0].y1, 20);
  EXPECT_EQ(processor->bands[0].x2, 110);
  EXPECT_EQ(processor->bands[0].y2, 40);
  EXPECT_EQ(processor->calls, (std::vector<std::string>{"pre", "post"}));
}

TEST_F(ProcessorTest, LargeWindowIsCutIntoRowBandsOnHostThreads) {
  host().nCPUs = 4;
  processor->setRenderWindow({0, 0, 1920, 1080});
  processor->process();
  // A single request for 4 threads: the 506 blocks would allow more, so the CPU count decides.
  EXPECT_EQ(host().multiThreadRequests, std::vector<unsigned int>{4});
  ASSERT_EQ(processor->bands.size(), 4u);
  int nextRow = 0;
  for (const OfxRectI& band : processor->bands) {
    EXPECT_EQ(band.x1, 0);
    EXPECT_EQ(band.x2, 1920);
    // Each band must start where the one before it ended, so a gap or an overlap in the rows fails
    // here. The order can be relied on because the fake runs thread 0 first.
    EXPECT_EQ(band.y1, nextRow);
    EXPECT_EQ(band.y2 - band.y1, 270);
    nextRow = band.y2;
  }
  EXPECT_EQ(nextRow, 1080);
}

TEST_F(ProcessorTest, HostThreadFailureThrowsAndSkipsPostProcess) {
  host().nCPUs = 4;
  processor->setRenderWindow({0, 0, 1920, 1080});
  host().multiThreadStatus = kOfxStatErrFatal;
  try {
    processor->process();
    ADD_FAILURE() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrFatal);
  }
  // The pre step comes before the host is asked for threads, so it has run, while the post step
  // must not follow a failed render.
  EXPECT_EQ(processor->calls, std::vector<std::string>{"pre"});

  host().multiThreadStatus = kOfxStatErrMemory;
  EXPECT_THROW(processor->process(), std::bad_alloc);
}

TEST_F(ProcessorTest, ExceptionOnAHostThreadIsRaisedAgainOnTheCaller) {
  host().nCPUs = 4;
  processor->setRenderWindow({0, 0, 1920, 1080});
  processor->throwInBand = true;
  // An exception must not travel through the host's C call, so it has to be held on the thread and
  // thrown again after the host returns, with its type kept.
  EXPECT_THROW(processor->process(), std::runtime_error);
}

TEST_F(ProcessorTest, AbortIsTheHostsAnswer) {
  EXPECT_FALSE(effect->abort());
  host().abortAnswer = 1;
  EXPECT_TRUE(effect->abort());
}

class NumCPUsTest : public FakeHostTest {};

TEST_F(NumCPUsTest, HostCountOrOneWhenUnavailable) {
  host().nCPUs = 6;
  EXPECT_EQ(OFX::MultiThread::getNumCPUs(), 6u);
  // The count is still 6 here, so the answer of 1 shows that it is ignored when the status is a
  // failure.
  host().numCPUsStatus = kOfxStatFailed;
  EXPECT_EQ(OFX::MultiThread::getNumCPUs(), 1u);
  host().numCPUsStatus = kOfxStatOK;
  host().nCPUs = 0;
  EXPECT_EQ(OFX::MultiThread::getNumCPUs(), 1u);
  // With no thread suite at all the answer is still 1, without a call through the null pointer.
  // The next test's set-up installs the suite again.
  OFX::Private::gThreadSuite = nullptr;
  EXPECT_EQ(OFX::MultiThread::getNumCPUs(), 1u);
}

struct CountingProcessor : OFX::MultiThread::Processor {
  void multiThreadFunction(unsigned int i, unsigned int n) override { seen.push_back({i, n}); }
  std::vector<std::pair<unsigned int, unsigned int>> seen;
};

TEST_F(NumCPUsTest, ZeroThreadsMeansTheHostsCount) {
  host().nCPUs = 3;
  CountingProcessor p;
  p.multiThread(0);
  EXPECT_EQ(host().multiThreadRequests, std::vector<unsigned int>{3});
  ASSERT_EQ(p.seen.size(), 3u);
  // Indices start at 0 and the second value is the total, so the last of three calls gets (2, 3).
  EXPECT_EQ(p.seen[2], std::make_pair(2u, 3u));
  // One thread: the calling thread, the host not asked.
  CountingProcessor q;
  q.multiThread(1);
  // The one request left in the list is from the first processor, so the second made none.
  EXPECT_EQ(host().multiThreadRequests.size(), 1u);
  EXPECT_EQ(q.seen, (std::vector<std::pair<unsigned int, unsigned int>>{{0, 1}}));
}

}  // namespace
