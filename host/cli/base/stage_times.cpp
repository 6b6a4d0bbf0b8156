/*
 * Keeps one atomic nanosecond total per stage, so timers on different threads add to them without
 * a lock. Wall timers also share a count and a start instant per stage, and a mutex makes these
 * two change together. At the end the totals and three instants are written out as seconds.
 */
#include "stage_times.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace recurva::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Must equal the number of Stage enumerators: a stage's value indexes these arrays, and the names
// in writeStageTimes follow the same order.
constexpr int kStages = 5;
std::atomic<long long> stageNanoseconds[kStages];

long long sinceEpoch(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Static initialisation runs once the dynamic libraries are loaded, just before main.
const long long processStart = sinceEpoch(Clock::now());
// Stays 0, and is written as 0, when markRenderStart was not called.
std::atomic<long long> renderStart{0};

}  // namespace

void addStageTime(Stage stage, Clock::duration duration) {
  stageNanoseconds[static_cast<int>(stage)] +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

namespace {

// The wall timers of each stage alive, and since when one has been.
std::mutex wallMutex;
int wallTimers[kStages];
Clock::time_point wallSince[kStages];

}  // namespace

WallStageTimer::WallStageTimer(Stage stage) : _stage(stage) {
  const std::lock_guard<std::mutex> lock(wallMutex);
  // The first live timer opens the interval and the last one closes it: lifetimes of 0-4 s and 1-6
  // s add 6 s, not 9.
  if (wallTimers[static_cast<int>(stage)]++ == 0) wallSince[static_cast<int>(stage)] = Clock::now();
}

WallStageTimer::~WallStageTimer() {
  const std::lock_guard<std::mutex> lock(wallMutex);
  if (--wallTimers[static_cast<int>(_stage)] == 0) {
    addStageTime(_stage, Clock::now() - wallSince[static_cast<int>(_stage)]);
  }
}

void markRenderStart() { renderStart = sinceEpoch(Clock::now()); }

void writeStageTimes() {
  const char* path = std::getenv("RECURVA_STAGE_TIMES");
  if (!path || !*path) return;
  std::FILE* out = std::fopen(path, "w");
  if (!out) return;
  const char* names[kStages] = {"read", "render", "convert", "encode", "finish"};
  std::fprintf(out, "clock_libraries_loaded %.9f\n", processStart / 1e9);
  std::fprintf(out, "clock_render_start %.9f\n", renderStart.load() / 1e9);
  std::fprintf(out, "clock_end %.9f\n", sinceEpoch(Clock::now()) / 1e9);
  for (int i = 0; i < kStages; ++i) {
    std::fprintf(out, "%s %.9f\n", names[i], stageNanoseconds[i].load() / 1e9);
  }
  std::fclose(out);
}

}  // namespace recurva::cli
