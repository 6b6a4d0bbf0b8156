// recurva_bench_report: reads the JSON of recurva_bench (and of recurva_bench_run), prints the
// tables and the ratios, and writes the depth plot.
//
//   recurva_bench_report --benchmarks FILE.json [--command FILE.json] [--plot FILE.png]
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bench_results.h"
#include "depth_plot.h"
#include "report_text.h"

namespace recurva::bench {
namespace {

void writePlot(const BenchResults& results, const std::string& path) {
  const std::vector<unsigned> threads = threadCountsOf(results);
  const unsigned all = threads.empty() ? 1 : threads.back();
  PlotSeries reference{"reference renderer", {200, 60, 40}, false, {}};
  PlotSeries one{"processor, 1 thread", {30, 90, 200}, false, {}};
  PlotSeries many{"processor, " + std::to_string(all) + " threads", {40, 160, 80}, false, {}};
  PlotSeries floor{"floor (the math alone), 1 thread", {120, 120, 120}, true, {}};
  for (const DepthRange& d : kDepthSweep) {
    const auto add = [&](PlotSeries& s, const RunName& name) {
      if (const RunResult* r = results.find(name)) s.points.push_back({d, r->msPerFrame});
    };
    add(reference, {"reference", "rgba8", "opaque", 1, d});
    add(one, {"processor", "rgba8", "opaque", 1, d});
    if (all > 1) add(many, {"processor", "rgba8", "opaque", all, d});
    add(floor, {"floor", "", "", 1, d});
  }
  std::vector<PlotSeries> series{reference, one};
  if (!many.points.empty()) series.push_back(many);
  series.push_back(floor);
  writeDepthPlot(path, "Recurva: one 1920 x 1080 RGBA 8-bit frame", series);
}

int run(int argc, char** argv) {
  std::string benchmarks, plot;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--benchmarks" && hasValue) {
      benchmarks = argv[++i];
    } else if (arg == "--command" && hasValue) {
      commands.push_back(argv[++i]);
    } else if (arg == "--plot" && hasValue) {
      plot = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: recurva_bench_report --benchmarks FILE.json [--command FILE.json ...] "
                   "[--plot FILE.png]\n");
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
  if (!plot.empty()) {
    writePlot(results, plot);
    std::printf("\nplot: %s\n", plot.c_str());
  }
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
