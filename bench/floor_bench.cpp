/*
 * Times a fixed load of standard math as a yardstick. floorRows does the work for a range of rows
 * and returns a sum; floorBench runs it over the whole frame on the calling thread, and
 * floorThreadsBench hands out ranges of rows to a BandWorkers that lives as long as the run.
 */
#include "floor_bench.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "band_workers.h"
#include "bench_counters.h"
#include "bench_pictures.h"

namespace recurva::bench {

double floorRows(const DepthRange& depths, int firstRow, int endRow) {
  // The default parameters: vanishing point at the frame's centre, ratio 0.5.
  const double period = std::log(2.0);
  const double cx = 0.5 * kFrameWidth;
  const double cy = 0.5 * kFrameHeight;
  double sum = 0.0;
  for (int y = firstRow; y < endRow; ++y) {
    // Distances go from pixel centres. With cy at 540 and cx at 960 neither offset gets below 0.5
    // in size, so the logarithm never sees zero.
    const double zy = (y + 0.5) - cy;
    for (int x = 0; x < kFrameWidth; ++x) {
      const double zx = (x + 0.5) - cx;
      const double modulus = std::sqrt(zx * zx + zy * zy);
      const double wrapped = std::fmod(std::log(modulus), period);
      const double angle = std::atan2(zy, zx);
      sum += std::sin(angle) + std::cos(angle);
      for (int n = depths.minDepth; n <= depths.maxDepth; ++n) {
        sum += std::exp(period * n + wrapped);
      }
    }
  }
  return sum;
}

void floorBench(benchmark::State& state, DepthRange depths) {
  for (auto _ : state) {
    double sum = floorRows(depths, 0, kFrameHeight);
    benchmark::DoNotOptimize(sum);
  }
  setFrameCounters(state, depths);
}

void floorThreadsBench(benchmark::State& state, DepthRange depths, unsigned threads) {
  BandWorkers workers(threads);
  // Rounded up so the bands cover every row: 7 threads give 155 rows each, and the last band gets
  // the remaining 150.
  const int chunk = static_cast<int>((kFrameHeight + threads - 1) / threads);
  // One slot per band, so the workers write without a lock.
  std::vector<double> sums(threads);
  for (auto _ : state) {
    workers.run([&](unsigned i) {
      // With many threads the rounding can use up the rows early; the clamp then makes a late band
      // empty, and its sum is 0.
      const int first = std::min(kFrameHeight, static_cast<int>(i) * chunk);
      sums[i] = floorRows(depths, first, std::min(kFrameHeight, first + chunk));
    });
    benchmark::DoNotOptimize(sums.data());
    benchmark::ClobberMemory();
  }
  setFrameCounters(state, depths);
}

}  // namespace recurva::bench
