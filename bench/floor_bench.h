// The level math (runs named "floor"): only the standard-library math of mapping every level of
// a frame, per pixel one square root, logarithm, arctangent, floating-point remainder, sine and
// cosine, per level one exponential, on the arguments the default parameters give for a
// 1920 x 1080 frame. Not a floor for the processor, which does not map the levels that cannot
// reach the source and so beats it on wide depth ranges.
#ifndef RECURVA_BENCH_FLOOR_BENCH_H
#define RECURVA_BENCH_FLOOR_BENCH_H

#include <benchmark/benchmark.h>

#include "bench_names.h"

namespace recurva::bench {

// The sum of every result over rows [firstRow, endRow), so that no call can be left out.
double floorRows(const DepthRange& depths, int firstRow, int endRow);

// The whole frame on the calling thread.
void floorBench(benchmark::State& state, DepthRange depths);

// The frame cut into bands of whole rows, one per thread, as the processor cuts it: how well
// this machine runs plain arithmetic on that many threads at once.
void floorThreadsBench(benchmark::State& state, DepthRange depths, unsigned threads);

}  // namespace recurva::bench

#endif
