#include "stage_times.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace recurva::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStages = 5;
std::atomic<long long> stageNanoseconds[kStages];

long long sinceEpoch(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Static initialisation runs once the dynamic libraries are loaded, just before main.
const long long processStart = sinceEpoch(Clock::now());
std::atomic<long long> renderStart{0};

}  // namespace

void addStageTime(Stage stage, Clock::duration duration) {
  stageNanoseconds[static_cast<int>(stage)] +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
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
