// The multithread suite over the host's persistent pool: which threads run, with which index
// and count, that they run at the same time, that no call creates threads, and the CPU count
// a default host reports.
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ofxMultiThread.h"
#include "recurva/host/host.h"

namespace host_test {
namespace {

using namespace recurva::host;

const OfxMultiThreadSuiteV1& threadsOf(const Host& host) {
  return *static_cast<const OfxMultiThreadSuiteV1*>(host.fetchSuite(kOfxMultiThreadSuite, 1));
}

HostSettings withCPUs(unsigned n) {
  HostSettings settings;
  settings.numCPUs = n;
  return settings;
}

// What every spawned call saw.
struct Seen {
  const OfxMultiThreadSuiteV1* suite = nullptr;
  std::array<std::atomic<int>, 16> runs{};
  std::atomic<unsigned> maxSeen{0};
  std::atomic<int> indexMismatches{0};
  std::atomic<int> notSpawned{0};
};

void record(unsigned index, unsigned max, void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  ++seen->runs[index];
  seen->maxSeen = max;
  unsigned reported = 99;
  seen->suite->multiThreadIndex(&reported);
  if (reported != index) ++seen->indexMismatches;
  if (!seen->suite->multiThreadIsSpawnedThread()) ++seen->notSpawned;
}

struct CountCase {
  unsigned cpus;
  unsigned requested;
  unsigned launched;  // the threadMax every call sees
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.requested << " asked of " << c.cpus << " CPUs";
}

class ThreadCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ThreadCountTest, RunsEveryIndexOnceWithTheCountLaunched) {
  const CountCase c = GetParam();
  Host host(withCPUs(c.cpus));
  Seen seen;
  seen.suite = &threadsOf(host);
  ASSERT_EQ(seen.suite->multiThread(record, c.requested, &seen), kOfxStatOK);
  for (unsigned i = 0; i < seen.runs.size(); ++i) {
    EXPECT_EQ(seen.runs[i], i < c.launched ? 1 : 0) << "index " << i;
  }
  EXPECT_EQ(seen.maxSeen, c.launched);
  EXPECT_EQ(seen.indexMismatches, 0);
  EXPECT_EQ(seen.notSpawned, 0);
  ASSERT_EQ(host.counters().multiThreadCalls.size(), 1u);
  EXPECT_EQ(host.counters().multiThreadCalls[0].requested, c.requested);
  EXPECT_EQ(host.counters().multiThreadCalls[0].launched, c.launched);
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadCountTest,
                         ::testing::Values(CountCase{4, 4, 4},   // as many as CPUs
                                           CountCase{4, 2, 2},   // fewer
                                           CountCase{4, 1, 1},   // one still runs on the pool
                                           CountCase{4, 9, 4},   // capped to the CPUs
                                           CountCase{3, 0, 3},   // 0 means every CPU
                                           CountCase{0, 2, 1}),  // a host reports at least 1
                         [](const auto& info) {
                           return "Ask" + std::to_string(info.param.requested) + "Of" +
                                  std::to_string(info.param.cpus);
                         });

struct Rendezvous {
  unsigned expected;
  std::atomic<unsigned> arrived{0};
  std::atomic<int> metEveryone{0};
};

// Returns once every sibling has arrived. The limit is far off and only keeps a pool that
// runs tasks one after another from hanging the test; it is no timing check.
void meet(unsigned, unsigned, void* arg) {
  auto* r = static_cast<Rendezvous*>(arg);
  ++r->arrived;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (r->arrived < r->expected && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  if (r->arrived >= r->expected) ++r->metEveryone;
}

TEST(ThreadPool, RunsTheThreadsOfOneCallAtTheSameTime) {
  Host host(withCPUs(4));
  Rendezvous r{4};
  ASSERT_EQ(threadsOf(host).multiThread(meet, 4, &r), kOfxStatOK);
  EXPECT_EQ(r.metEveryone, 4);
}

TEST(ThreadPool, CallsFromTwoThreadsShareThePoolAndBothRunAtOnce) {
  Host host(withCPUs(4));
  Rendezvous first{3}, second{3};
  OfxStatus a = kOfxStatFailed, b = kOfxStatFailed;
  std::thread one([&] { a = threadsOf(host).multiThread(meet, 3, &first); });
  std::thread two([&] { b = threadsOf(host).multiThread(meet, 3, &second); });
  one.join();
  two.join();
  EXPECT_EQ(a, kOfxStatOK);
  EXPECT_EQ(b, kOfxStatOK);
  EXPECT_EQ(first.metEveryone, 3);
  EXPECT_EQ(second.metEveryone, 3);
}

void nothing(unsigned, unsigned, void*) {}

// A host that keeps threads for two renders at once: two calls of every CPU each run at the
// same time (all six threads meet), while the count reported to plug-ins stays the CPUs'. The
// second set of threads starts only when the calls meet.
TEST(ThreadPool, ThreadsForTwoRendersLetTwoCallsOfEveryCpuRunAtOnce) {
  HostSettings settings = withCPUs(3);
  settings.concurrentRenders = 2;
  Host host(settings);
  EXPECT_EQ(host.counters().threadsStarted, 3u);
  ASSERT_EQ(threadsOf(host).multiThread(nothing, 0, nullptr), kOfxStatOK);
  EXPECT_EQ(host.counters().threadsStarted, 3u) << "one call alone needs no more";
  unsigned reported = 0;
  ASSERT_EQ(threadsOf(host).multiThreadNumCPUs(&reported), kOfxStatOK);
  EXPECT_EQ(reported, 3u);
  Rendezvous both{6};
  OfxStatus a = kOfxStatFailed, b = kOfxStatFailed;
  std::thread one([&] { a = threadsOf(host).multiThread(meet, 0, &both); });
  std::thread two([&] { b = threadsOf(host).multiThread(meet, 0, &both); });
  one.join();
  two.join();
  EXPECT_EQ(a, kOfxStatOK);
  EXPECT_EQ(b, kOfxStatOK);
  EXPECT_EQ(both.metEveryone, 6);
  EXPECT_EQ(host.counters().threadsStarted, 6u);
  for (const auto& call : host.counters().multiThreadCalls) EXPECT_EQ(call.launched, 3u);
}

struct Nested {
  const OfxMultiThreadSuiteV1* suite;
  std::atomic<int> exists{0};
  std::atomic<int> ranInside{0};
};

void countInside(unsigned, unsigned, void* arg) { ++static_cast<Nested*>(arg)->ranInside; }

void callAgain(unsigned, unsigned, void* arg) {
  auto* nested = static_cast<Nested*>(arg);
  if (nested->suite->multiThread(countInside, 2, arg) == kOfxStatErrExists) ++nested->exists;
}

TEST(ThreadPool, ACallFromASpawnedThreadAnswersExists) {
  Host host(withCPUs(3));
  Nested nested{&threadsOf(host)};
  ASSERT_EQ(nested.suite->multiThread(callAgain, 3, &nested), kOfxStatOK);
  EXPECT_EQ(nested.exists, 3);
  EXPECT_EQ(nested.ranInside, 0);
}

TEST(ThreadPool, ReusesItsThreadsInsteadOfStartingNewOnes) {
  Host host(withCPUs(3));
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(threadsOf(host).multiThread(nothing, 3, nullptr), kOfxStatOK);
  EXPECT_EQ(host.counters().threadsStarted, 3u);
  EXPECT_EQ(host.counters().multiThreadCalls.size(), 40u);
}

TEST(ThreadPool, TheCallingThreadIsNotASpawnedOne) {
  Host host(withCPUs(2));
  unsigned index = 99;
  EXPECT_EQ(threadsOf(host).multiThreadIsSpawnedThread(), 0);
  EXPECT_EQ(threadsOf(host).multiThreadIndex(&index), kOfxStatOK);
  EXPECT_EQ(index, 0u);
}

TEST(ThreadPool, AConfiguredFailureRunsNothing) {
  HostSettings settings = withCPUs(4);
  settings.multiThreadStatus = kOfxStatErrMemory;
  Host host(settings);
  Seen seen;
  seen.suite = &threadsOf(host);
  EXPECT_EQ(seen.suite->multiThread(record, 4, &seen), kOfxStatErrMemory);
  EXPECT_EQ(seen.runs[0], 0);
  ASSERT_EQ(host.counters().multiThreadCalls.size(), 1u);
  EXPECT_EQ(host.counters().multiThreadCalls[0].launched, 0u);
}

// ---- mutexes --------------------------------------------------------------------------------

bool lockableFromAnotherThread(const OfxMultiThreadSuiteV1& suite, OfxMutexHandle mutex) {
  OfxStatus status = kOfxStatOK;
  std::thread other([&] {
    status = suite.mutexTryLock(mutex);
    if (status == kOfxStatOK) suite.mutexUnLock(mutex);
  });
  other.join();
  return status == kOfxStatOK;
}

TEST(Mutexes, StartWithTheirLockCountHeldByTheCreator) {
  Host host;
  const OfxMultiThreadSuiteV1& suite = threadsOf(host);
  OfxMutexHandle mutex = nullptr;
  ASSERT_EQ(suite.mutexCreate(&mutex, 2), kOfxStatOK);
  EXPECT_FALSE(lockableFromAnotherThread(suite, mutex));
  ASSERT_EQ(suite.mutexUnLock(mutex), kOfxStatOK);
  EXPECT_FALSE(lockableFromAnotherThread(suite, mutex));  // one lock still held
  ASSERT_EQ(suite.mutexUnLock(mutex), kOfxStatOK);
  EXPECT_TRUE(lockableFromAnotherThread(suite, mutex));
  EXPECT_EQ(suite.mutexDestroy(mutex), kOfxStatOK);
}

TEST(Mutexes, AreRecursiveAndOnlyTheOwnerUnlocks) {
  Host host;
  const OfxMultiThreadSuiteV1& suite = threadsOf(host);
  OfxMutexHandle mutex = nullptr;
  ASSERT_EQ(suite.mutexCreate(&mutex, 0), kOfxStatOK);
  ASSERT_EQ(suite.mutexLock(mutex), kOfxStatOK);
  ASSERT_EQ(suite.mutexLock(mutex), kOfxStatOK);
  EXPECT_EQ(suite.mutexTryLock(mutex), kOfxStatOK);
  OfxStatus foreignUnlock = kOfxStatOK;
  std::thread other([&] { foreignUnlock = suite.mutexUnLock(mutex); });
  other.join();
  EXPECT_EQ(foreignUnlock, kOfxStatErrValue);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(suite.mutexUnLock(mutex), kOfxStatOK);
  EXPECT_EQ(suite.mutexUnLock(mutex), kOfxStatErrValue);  // no lock left
  EXPECT_TRUE(lockableFromAnotherThread(suite, mutex));
  ASSERT_EQ(suite.mutexDestroy(mutex), kOfxStatOK);
  EXPECT_EQ(suite.mutexLock(mutex), kOfxStatErrBadHandle);  // destroyed
}

// The default CPU count follows the processors the process may use, not the machine's total:
// a host pinned to a few CPUs (taskset, a container's CPU set) starts no more threads than that.
TEST(DefaultCPUCount, FollowsTheAffinityMaskOfTheCreatingThread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  for (std::size_t keep : {std::size_t(1), std::size_t(2)}) {
    if (keep > cpus.size()) continue;
    SCOPED_TRACE(keep);
    unsigned seen = 0;
    unsigned reported = 0;
    // A thread of its own, so that narrowing its mask leaves the test's thread as it was.
    std::thread pinned([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (std::size_t i = 0; i < keep; ++i) CPU_SET(cpus[i], &few);
      if (sched_setaffinity(0, sizeof few, &few) != 0) return;
      seen = availableCPUs();
      Host host{HostSettings{}};
      threadsOf(host).multiThreadNumCPUs(&reported);
    });
    pinned.join();
    EXPECT_EQ(seen, keep);
    EXPECT_EQ(reported, keep);
  }
}

}  // namespace
}  // namespace host_test
