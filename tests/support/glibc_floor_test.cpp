// The bundle's own definitions of what a newer glibc would give it (Recurva/glibc_floor.cpp),
// in a library linked as the bundle is (glibc_floor_probe), through its probes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

extern "C" int recurvaProbeOnce(pthread_once_t* once, void (*init)());
extern "C" long recurvaProbeSharedCount(int threads, int copies);

namespace {

using namespace std::chrono_literals;

// A pthread_once that never returns must fail the test, not hang it: the call runs on a
// thread of its own, left behind (blocked) if it does not come back.
bool returns(std::function<void()> call) {
  std::packaged_task<void()> task(std::move(call));
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(20s) != std::future_status::ready) return false;
  done.get();
  return true;
}

std::atomic<int> gRuns{0};
std::atomic<bool> gThrowNext{false};
pthread_once_t gOnce = PTHREAD_ONCE_INIT;

void initialise() {
  ++gRuns;
  if (gThrowNext.exchange(false)) throw std::runtime_error("initialiser failed");
}

void callOnce() { recurvaProbeOnce(&gOnce, initialise); }

class GlibcFloorOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    gOnce = PTHREAD_ONCE_INIT;
    gRuns = 0;
    gThrowNext = false;
  }
};

TEST_F(GlibcFloorOnce, RunsTheInitialiserOnceAndThenReturnsAtOnce) {
  for (int call = 0; call < 3; ++call) {
    ASSERT_TRUE(returns(callOnce)) << "call " << call << " of pthread_once did not return";
    EXPECT_EQ(gRuns, 1) << "after call " << call;
  }
}

// Callers that come while the initialiser runs wait for it; every one returns after it ran.
TEST_F(GlibcFloorOnce, EveryConcurrentCallerReturnsAfterTheOneRun) {
  constexpr int kThreads = 8;
  static std::atomic<int> sawRun;
  sawRun = 0;
  ASSERT_TRUE(returns([] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([] {
        callOnce();
        if (gRuns.load() == 1) ++sawRun;
      });
    }
    for (std::thread& thread : threads) thread.join();
  })) << "concurrent callers of pthread_once did not return";
  EXPECT_EQ(gRuns, 1);
  EXPECT_EQ(sawRun, kThreads);
  ASSERT_TRUE(returns(callOnce));
  EXPECT_EQ(gRuns, 1);
}

// As with the C library's: an initialiser that throws has not run, so the next caller runs it.
TEST_F(GlibcFloorOnce, AnInitialiserThatThrowsIsRunAgainByTheNextCaller) {
  gThrowNext = true;
  EXPECT_THROW(callOnce(), std::runtime_error);
  ASSERT_TRUE(returns(callOnce)) << "pthread_once did not return after a failed initialiser";
  EXPECT_EQ(gRuns, 2);
  ASSERT_TRUE(returns(callOnce));
  EXPECT_EQ(gRuns, 2);
}

// The C++ runtime counts references without atomic operations while the C library says the
// process has one thread; the bundle's answer must never say so, or threads sharing an object
// lose counts (and free it while it is in use).
TEST(GlibcFloorThreads, SharedCountsStayExactAcrossThreads) {
  EXPECT_EQ(recurvaProbeSharedCount(4, 1000000), 1);
}

}  // namespace
