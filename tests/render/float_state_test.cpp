// The effect's numbers do not depend on the floating-point state of the host's threads: renders
// on threads set to another x87 precision, rounding mode or denormal handling equal the render
// on threads in the usual state, and every thread is given back in the state it was in.
//
// The state is set on the calling thread and on every thread of the host's pool (through the
// host's own multithread suite, one task per pool thread), as a host whose threads run so would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bundle_harness.h"
#include "image_compare.h"
#include "ofxMultiThread.h"
#include "recurva/host/host.h"

namespace render_test {
namespace {

#if defined(__x86_64__)

// What a thread's state is made of on x86-64: the x87 control word, its exception flags and
// the SSE unit's MXCSR.
struct ThreadState {
  unsigned short x87Control;
  unsigned short x87Flags;
  unsigned int mxcsr;

  bool operator==(const ThreadState& o) const {
    return x87Control == o.x87Control && x87Flags == o.x87Flags && mxcsr == o.mxcsr;
  }
};

std::ostream& operator<<(std::ostream& os, const ThreadState& s) {
  return os << std::hex << "x87 control 0x" << s.x87Control << ", x87 flags 0x" << s.x87Flags
            << ", mxcsr 0x" << s.mxcsr << std::dec;
}

ThreadState readThreadState() {
  ThreadState s{};
  unsigned short status = 0;
  __asm__ volatile("fnstcw %0" : "=m"(s.x87Control));
  __asm__ volatile("fnstsw %0" : "=m"(status));
  __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
  s.x87Flags = status & 0x3F;
  return s;
}

// The x87 flags cannot be set by a control-word load; the states below all have them clear.
void writeThreadState(const ThreadState& s) {
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(s.x87Control));
  __asm__ volatile("ldmxcsr %0" : : "m"(s.mxcsr));
}

// x87 control: precision in bits 8-9 (0 24-bit, 2 53-bit, 3 64-bit), rounding in bits 10-11;
// MXCSR: rounding in bits 13-14, flush-to-zero bit 15, denormals-are-zero bit 6. All masked.
constexpr ThreadState kUsual{0x037F, 0, 0x1F80};

struct StateCase {
  const char* name;
  ThreadState state;
};

const std::vector<StateCase> kStates = {
    // Windows' usual precision: MinGW's exp gives other bits at 53 bits.
    {"X87Precision53", {0x027F, 0, 0x1F80}},
    {"X87Precision24", {0x007F, 0, 0x1F80}},
    // The usual state itself: nothing to set, but it must come back as it was.
    {"Usual", kUsual},
    {"RoundUpward", {0x0B7F, 0, 0x5F80}},
    {"RoundDownward", {0x077F, 0, 0x3F80}},
    {"RoundTowardZero", {0x0F7F, 0, 0x7F80}},
    {"FlushToZeroDenormalsAreZero", {0x037F, 0, 0x9FC0}},
    // Everything at once, with stale exception flags in MXCSR that must survive the render.
    {"AllChangedFlagsRaised", {0x0A7F, 0, 0xDFC0 | 0x3F}},
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

#endif

struct Scene {
  const char* name;
  EffectValues values;
};

// Wide enough that the effect splits the window over the host's threads: the pool's threads
// render, not only the calling one.
RenderSetup wideSetup() {
  RenderSetup setup;
  setup.outputBounds = {0, 0, 1024, 48};
  setup.window = {0, 0, 1024, 48};
  return setup;
}

std::vector<Scene> scenes() {
  EffectValues framed = framedValues();
  framed.position = {512.0, 24.0};
  EffectValues mixed = framed;
  mixed.spin = -3;
  mixed.ratio = 0.6;
  mixed.radius = 33.0;
  mixed.zoom = -0.6;
  mixed.rotation = 0.85;
  mixed.evolution = -1.4;
  mixed.minDepth = -6;
  mixed.maxDepth = 5;
  mixed.layering = 1;
  EffectValues outside = framed;
  outside.center = {20.0, 75.0};
  outside.ratio = 0.75;
  outside.spin = 3;
  outside.minDepth = -12;
  outside.maxDepth = 12;
  return {{"Framed", framed}, {"Mixed", mixed}, {"CenterOutside", outside}};
}

#if defined(__x86_64__)

struct PoolStates {
  ThreadState set;
  std::vector<ThreadState> seen;
  std::atomic<unsigned> arrived{0};
};

// A pool thread that finished its task may take the next one of the same job, so each task
// waits until all have started: then every task is on a thread of its own, and all of the
// pool's threads are reached.
void waitForAllTasks(PoolStates& states, unsigned count) {
  states.arrived.fetch_add(1);
  while (states.arrived.load() < count) std::this_thread::yield();
}

void setOnPoolThread(unsigned index, unsigned count, void* arg) {
  auto* states = static_cast<PoolStates*>(arg);
  waitForAllTasks(*states, count);
  writeThreadState(states->set);
  states->seen[index] = readThreadState();
}

void readOnPoolThread(unsigned index, unsigned count, void* arg) {
  auto* states = static_cast<PoolStates*>(arg);
  waitForAllTasks(*states, count);
  states->seen[index] = readThreadState();
}

OfxStatus onEveryPoolThread(const OfxMultiThreadSuiteV1& suite, OfxThreadFunctionV1* func,
                            unsigned count, PoolStates& states) {
  states.arrived = 0;
  return suite.multiThread(func, count, &states);
}

class FloatState : public ::testing::TestWithParam<StateCase> {};

TEST_P(FloatState, RendersEqualTheUsualStateAndThreadsComeBackUnchanged) {
  constexpr unsigned kThreads = 4;
  HostBehaviour behaviour;
  behaviour.numCPUs = kThreads;
  EffectRig rig(behaviour);
  ASSERT_EQ(rig.createStatus(), kOfxStatOK);
  const auto* threads = static_cast<const OfxMultiThreadSuiteV1*>(
      rig.host().fetchSuite(kOfxMultiThreadSuite, 1));
  ASSERT_NE(threads, nullptr);
  const RenderSetup setup = wideSetup();
  // The calling thread in the usual state, without the exception flags earlier tests raised.
  writeThreadState(kUsual);

  PoolStates pool;
  pool.seen.resize(kThreads);
  for (const Scene& scene : scenes()) {
    for (const PixelFormat& format : kAllPixelFormats) {
      SCOPED_TRACE(std::string(scene.name) + " " + format.name);
      const OwnedImage source = testCardSource(format, setup);
      rig.setValues(scene.values);
      rig.setSource(source.layout());

      pool.set = kUsual;
      ASSERT_EQ(onEveryPoolThread(*threads, setOnPoolThread, kThreads, pool), kOfxStatOK);
      ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
      const OwnedImage usual = OwnedImage::copyOf(rig.output().layout());
      ASSERT_TRUE(anyNonZeroInside(usual.layout(), setup.window));

      pool.set = GetParam().state;
      ASSERT_EQ(onEveryPoolThread(*threads, setOnPoolThread, kThreads, pool), kOfxStatOK);
      for (const ThreadState& seen : pool.seen) ASSERT_EQ(seen, pool.set) << "not set";
      writeThreadState(pool.set);
      const OfxStatus status = rig.render(format, setup);
      const ThreadState callerAfter = readThreadState();
      writeThreadState(kUsual);
      ASSERT_EQ(status, kOfxStatOK);
      std::vector<unsigned> requests = rig.multiThreadRequests();
      ASSERT_FALSE(requests.empty());
      ASSERT_GT(requests.back(), 1u) << "the render did not use the pool's threads";

      EXPECT_EQ(callerAfter, pool.set) << "the calling thread";
      std::fill(pool.seen.begin(), pool.seen.end(), ThreadState{});
      ASSERT_EQ(onEveryPoolThread(*threads, readOnPoolThread, kThreads, pool), kOfxStatOK);
      for (unsigned i = 0; i < kThreads; ++i) EXPECT_EQ(pool.seen[i], pool.set) << "pool thread " << i;
      EXPECT_TRUE(sameBytes(usual.layout(), rig.output().layout()));
    }
  }
  pool.set = kUsual;
  ASSERT_EQ(onEveryPoolThread(*threads, setOnPoolThread, kThreads, pool), kOfxStatOK);
}

INSTANTIATE_TEST_SUITE_P(HostThreads, FloatState, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           return std::string(info.param.name);
                         });

#endif

}  // namespace
}  // namespace render_test
