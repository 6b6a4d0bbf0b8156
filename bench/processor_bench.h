// The processor as users get it: a render action of the built bundle, loaded by the project's
// host library from its path, with the host's CPU count set for the case. Each iteration is
// one render of the whole 1920 x 1080 frame, the host's allocation of the output included. The
// environment variable RECURVA_BENCH_BUNDLE, when set, names another bundle to load instead.
#ifndef RECURVA_BENCH_PROCESSOR_BENCH_H
#define RECURVA_BENCH_PROCESSOR_BENCH_H

#include <benchmark/benchmark.h>

#include "frame_cases.h"

namespace recurva::bench {

void processorBench(benchmark::State& state, FrameCase c);

// The frame cut into the bands the processor makes for c.threads host CPUs, each band rendered
// alone, one after another, on one thread; counter "balance": the sum of the band times over
// the band count times the slowest band's. What the split allows on that many idle cores, with
// no other thread to share a core or a cache with.
void bandsBench(benchmark::State& state, FrameCase c);

}  // namespace recurva::bench

#endif
