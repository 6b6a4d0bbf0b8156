// The counters every frame benchmark reports: per_pixel and per_level, the wall time of one
// pixel and of one level of one pixel, in seconds (the console shows them as ns).
#ifndef RECURVA_BENCH_BENCH_COUNTERS_H
#define RECURVA_BENCH_BENCH_COUNTERS_H

#include <benchmark/benchmark.h>

#include "bench_names.h"
#include "bench_pictures.h"

namespace recurva::bench {

// For one 1920 x 1080 frame per iteration; per_level divides by the levels of the range (by 1
// for an empty range).
inline void setFrameCounters(benchmark::State& state, const DepthRange& depths) {
  const double pixels = double(kFrameWidth) * kFrameHeight;
  const double levels = depths.levels() > 0 ? depths.levels() : 1;
  // An inverted rate is time per unit.
  const auto perUnit = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["per_pixel"] = benchmark::Counter(pixels, perUnit);
  state.counters["per_level"] = benchmark::Counter(pixels * levels, perUnit);
}

}  // namespace recurva::bench

#endif
