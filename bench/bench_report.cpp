// recurva_bench_report: reads the JSON of recurva_bench (and of recurva_bench_run) and prints the
// tables and the ratios. The depth plot is drawn from the same JSON by plot_depth.py.
//
//   recurva_bench_report --benchmarks FILE.json [--command FILE.json]
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "bench_results.h"
#include "report_text.h"

namespace recurva::bench {
namespace {

int run(int argc, char** argv) {
  std::string benchmarks;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--benchmarks" && hasValue) {
      benchmarks = argv[++i];
    } else if (arg == "--command" && hasValue) {
      commands.push_back(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: recurva_bench_report --benchmarks FILE.json [--command FILE.json ...]\n");
      return 2;
    }
  }
  if (benchmarks.empty()) {
    std::fprintf(stderr, "recurva_bench_report: --benchmarks is required\n");
    return 2;
  }
  const BenchResults results = readBenchResults(benchmarks);
  std::vector<CommandTiming> timings;
  for (const std::string& command : commands) timings.push_back(readCommandTiming(command));
  std::fputs(reportText(results, timings).c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace recurva::bench

int main(int argc, char** argv) {
  try {
    return recurva::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recurva_bench_report: %s\n", e.what());
    return 1;
  }
}
