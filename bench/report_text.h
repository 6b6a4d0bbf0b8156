// The report `make bench` prints: the tables of one benchmark run, the three ratios against
// their targets, and the timing of the whole command line.
#ifndef RECURVA_BENCH_REPORT_TEXT_H
#define RECURVA_BENCH_REPORT_TEXT_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_results.h"

namespace recurva::bench {

// What recurva_bench_run measured of one command.
struct CommandTiming {
  std::string command;
  std::string label;  // what the command does, for the report; may be empty
  int runs = 0;
  double medianSeconds = 0.0;
  double peakRssKiB = 0.0;
  int exitStatus = 0;
  std::vector<std::pair<std::string, double>> stages;  // medians, in the order measured
  std::optional<double> cpuSeconds;           // user + system, with the processes it waited for
  std::vector<double> loadBefore, loadAfter;  // the machine's load averages, 1, 5 and 15 min

  // What the report measures it against, given with it: its floors (programs doing only part of
  // its work), the most its median may be over the last floor's, the most it may be over
  // start-up + reading + rendering + encoding spread over every CPU (from its stages), and the
  // most seconds it may take.
  std::vector<CommandTiming> floors;
  std::optional<double> mostOverFloor;
  std::optional<double> mostOverSpreadEncoding;
  std::optional<double> mostSeconds;
};

// Reads the JSON file recurva_bench_run writes; throws std::runtime_error.
CommandTiming readCommandTiming(const std::string& path);

std::string reportText(const BenchResults& results, const std::vector<CommandTiming>& commands);

// The thread counts the run has for RGBA 8-bit at the default depths, ascending.
std::vector<unsigned> threadCountsOf(const BenchResults& results);

}  // namespace recurva::bench

#endif
