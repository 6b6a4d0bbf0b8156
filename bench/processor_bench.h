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

}  // namespace recurva::bench

#endif
