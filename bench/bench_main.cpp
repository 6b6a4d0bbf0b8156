// The benchmark program: the processor through the bundle and the host, the reference renderer
// and the floor, on the same frame in one run. Run names: bench_names.h.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "floor_bench.h"
#include "frame_check.h"
#include "processor_bench.h"
#include "recurva/host/settings.h"
#include "reference_bench.h"

namespace recurva::bench {
namespace {

// Single thread, two threads (what CI machines have) and every core this process may use.
std::vector<unsigned> threadCounts() {
  const unsigned cores = host::availableCPUs();
  std::vector<unsigned> counts{1};
  if (cores >= 2) counts.push_back(2);
  if (cores > 2) counts.push_back(cores);
  return counts;
}

class Registry {
 public:
  void processor(const FrameCase& c) {
    add({"processor", c.pixels.label, pictureLabel(c.picture), c.threads, c.depths},
        [c](benchmark::State& state) { processorBench(state, c); });
  }
  void bands(const FrameCase& c) {
    add({"bands", c.pixels.label, pictureLabel(c.picture), c.threads, c.depths},
        [c](benchmark::State& state) { bandsBench(state, c); });
  }
  void reference(const FrameCase& c) {
    add({"reference", c.pixels.label, pictureLabel(c.picture), 1, c.depths},
        [c](benchmark::State& state) { referenceBench(state, c); });
  }
  void floor(const DepthRange& depths, unsigned threads = 1) {
    add({"floor", "", "", threads, depths}, [depths, threads](benchmark::State& state) {
      if (threads == 1) {
        floorBench(state, depths);
      } else {
        floorThreadsBench(state, depths, threads);
      }
    });
  }

 private:
  template <class Body>
  void add(const RunName& name, Body body) {
    const std::string text = formatRunName(name);
    if (!names_.insert(text).second) return;  // the same run asked for twice
    benchmark::RegisterBenchmark(text.c_str(), body)
        ->UseRealTime()  // the work runs on the host's threads, not the calling one
        ->Unit(benchmark::kMillisecond);
  }

  std::set<std::string> names_;
};

void registerRuns() {
  Registry runs;
  const std::vector<unsigned> threads = threadCounts();
  const unsigned allCores = threads.back();

  // The floor on each thread count: what this machine gives plain arithmetic on many threads.
  for (unsigned n : threads) runs.floor(kDefaultDepths, n);
  // Every pixel type at the default depths, on each thread count, with its reference.
  for (const PixelType& pixels : kPixelTypes) {
    for (unsigned n : threads) runs.processor({pixels, PictureKind::Opaque, n, kDefaultDepths});
    runs.reference({pixels, PictureKind::Opaque, 1, kDefaultDepths});
  }
  // How evenly the processor's split shares the work out, for each thread count above one.
  for (unsigned n : threads) {
    if (n > 1) runs.bands({kPixelTypes[0], PictureKind::Opaque, n, kDefaultDepths});
  }
  // The depth sweep of the plot, RGBA 8-bit.
  const PixelType& rgba8 = kPixelTypes[0];
  for (const DepthRange& depths : kDepthSweep) {
    runs.floor(depths);
    runs.processor({rgba8, PictureKind::Opaque, 1, depths});
    runs.processor({rgba8, PictureKind::Opaque, allCores, depths});
    runs.reference({rgba8, PictureKind::Opaque, 1, depths});
  }
  // A picture without an opaque pixel: every level has to be stacked.
  for (unsigned n : threads) runs.processor({rgba8, PictureKind::Translucent, n, kDefaultDepths});
  runs.reference({rgba8, PictureKind::Translucent, 1, kDefaultDepths});
  // No level at all: what a render costs besides the levels (host, bands, write-out).
  runs.processor({rgba8, PictureKind::Opaque, 1, DepthRange{1, 0}});
  runs.processor({rgba8, PictureKind::Opaque, allCores, DepthRange{1, 0}});
}

}  // namespace
}  // namespace recurva::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  recurva::bench::registerRuns();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (recurva::bench::anyFrameWrong()) {
    std::fprintf(stderr, "recurva_bench: a benchmarked frame differs from the reference\n");
    return 1;
  }
  return 0;
}
