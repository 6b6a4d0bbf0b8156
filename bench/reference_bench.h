// The plain reference renderer on the same pictures and parameters as the processor, one pixel
// and one level at a time on the calling thread, into an output allocated once.
#ifndef RECURVA_BENCH_REFERENCE_BENCH_H
#define RECURVA_BENCH_REFERENCE_BENCH_H

#include <benchmark/benchmark.h>

#include "frame_cases.h"

namespace recurva::bench {

void referenceBench(benchmark::State& state, FrameCase c);

}  // namespace recurva::bench

#endif
