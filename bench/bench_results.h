// The runs of one benchmark program's JSON output, by name: the median of the repetitions when
// it has them (--benchmark_repetitions), else the one run.
#ifndef RECURVA_BENCH_BENCH_RESULTS_H
#define RECURVA_BENCH_BENCH_RESULTS_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_names.h"

namespace recurva::bench {

struct RunResult {
  RunName name;
  double msPerFrame = 0.0;  // wall time of one 1920 x 1080 frame
  double nsPerPixel = 0.0;
  double nsPerLevel = 0.0;
  // Bands runs: the sum of the band times over the band count times the slowest band, the
  // parallel efficiency the split itself allows; 0 for other runs.
  double balance = 0.0;
  bool median = false;  // from the median of repetitions
};

struct BenchResults {
  std::string date;
  std::string hostName;
  unsigned cpus = 0;
  double mhzPerCpu = 0.0;
  std::vector<RunResult> runs;

  // The run of this name (formatRunName), if there is one.
  const RunResult* find(const RunName& name) const;
};

// The JSON document in the file; std::runtime_error naming the file when it cannot be read or
// is not JSON.
nlohmann::json readJsonFile(const std::string& path);

// Reads the file written with --benchmark_out=FILE --benchmark_out_format=json; throws
// std::runtime_error when it cannot be read or is not such a file.
BenchResults readBenchResults(const std::string& path);

}  // namespace recurva::bench

#endif
