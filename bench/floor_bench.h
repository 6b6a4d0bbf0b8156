// The floor: only the standard-library math that the mapping of a frame cannot avoid, per pixel
// one square root, logarithm, arctangent, floating-point remainder, sine and cosine, per level
// one exponential, on the arguments the default parameters give for a 1920 x 1080 frame.
#ifndef RECURVA_BENCH_FLOOR_BENCH_H
#define RECURVA_BENCH_FLOOR_BENCH_H

#include <benchmark/benchmark.h>

#include "bench_names.h"

namespace recurva::bench {

// The sum of every result, so that no call can be left out.
double floorFrame(const DepthRange& depths);

void floorBench(benchmark::State& state, DepthRange depths);

}  // namespace recurva::bench

#endif
