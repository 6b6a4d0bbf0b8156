// recurva_bench_report: reads the JSON of recurva_bench (and of recurva_bench_run) and prints the
// tables and the ratios. The depth plot is drawn from the same JSON by plot_depth.py.
//
//   recurva_bench_report --benchmarks FILE.json [--command FILE.json [MEASURES]]...
//
// Each command (the JSON of recurva_bench_run) may be followed by what it is measured against:
//   --against FILE.json            a floor (also recurva_bench_run's JSON); its ratio is printed
//   --most-over-floor R            the target for the ratio to the last floor given
//   --most-over-spread-encoding R  the target for its time over start-up + reading + rendering +
//                                  encoding divided among the CPUs (its stages, measured)
//   --most-seconds S               the target for its median
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "bench_results.h"
#include "report_text.h"

namespace recurva::bench {
namespace {

int run(int argc, char** argv) {
  std::string benchmarks;
  std::vector<CommandTiming> timings;
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: recurva_bench_report --benchmarks FILE.json [--command FILE.json "
                 "[--against FILE.json]... [--most-over-floor R] [--most-over-spread-encoding R] "
                 "[--most-seconds S]]...\n");
    return 2;
  };
  const auto number = [](const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && *value > 0;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!hasValue) return usage();
    const char* value = argv[++i];
    double figure = 0;
    if (arg == "--benchmarks") {
      benchmarks = value;
    } else if (arg == "--command") {
      timings.push_back(readCommandTiming(value));
    } else if (timings.empty()) {
      return usage();  // the measures belong to the command before them
    } else if (arg == "--against") {
      timings.back().floors.push_back(readCommandTiming(value));
    } else if (arg == "--most-over-floor" && number(value, &figure)) {
      timings.back().mostOverFloor = figure;
    } else if (arg == "--most-over-spread-encoding" && number(value, &figure)) {
      timings.back().mostOverSpreadEncoding = figure;
    } else if (arg == "--most-seconds" && number(value, &figure)) {
      timings.back().mostSeconds = figure;
    } else {
      return usage();
    }
  }
  if (benchmarks.empty()) {
    std::fprintf(stderr, "recurva_bench_report: --benchmarks is required\n");
    return 2;
  }
  const BenchResults results = readBenchResults(benchmarks);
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
