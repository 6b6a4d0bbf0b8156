// The reporter's reading of benchmark output: run names both ways, which entry of a run is taken,
// and the ratios the report prints from them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_names.h"
#include "bench_results.h"
#include "report_text.h"

namespace recurva::bench {
namespace {

// Checks that a name survives formatRunName, parseRunName and formatRunName again. Comparing the
// two texts covers the kind, pixels and picture. Threads and depths are compared on their own,
// because a name can leave its thread count out and the parser then has to supply 1.
TEST(RunNames, FormatAndParseAgree) {
  // The cases include a range whose first depth lies above its last, {1, 0}, and a floor run with
  // and without a thread count. The checks after the loop index entries 0 and 3, so the order
  // matters.
  const RunName cases[] = {
      {"processor", "rgba8", "opaque", 15, {-2, 2}},
      {"processor", "alpha8", "translucent", 1, {1, 0}},
      {"reference", "rgbaf", "opaque", 1, {-10, 10}},
      {"floor", "", "", 1, {0, 0}},
      {"floor", "", "", 2, {-5, 5}},
      {"bands", "rgba8", "opaque", 4, {-2, 2}},
  };
  for (const RunName& name : cases) {
    const std::string text = formatRunName(name);
    const std::optional<RunName> back = parseRunName(text);
    // ASSERT rather than EXPECT, since the lines after it dereference the optional.
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(formatRunName(*back), text);
    EXPECT_EQ(back->threads, name.threads) << text;
    EXPECT_EQ(back->depths.minDepth, name.depths.minDepth) << text;
    EXPECT_EQ(back->depths.maxDepth, name.depths.maxDepth) << text;
  }
  // Pins the spelling itself: a round trip alone would still pass if both functions changed
  // together, while names in saved results would no longer be found. A floor on one thread drops
  // its empty parts and the thread count.
  EXPECT_EQ(formatRunName(cases[0]), "processor/rgba8/opaque/threads:15/depth:-2..2");
  EXPECT_EQ(formatRunName(cases[3]), "floor/depth:0..0");
}

TEST(RunNames, OthersAreRefused) {
  // Wrong in turn: an empty name, a processor run without threads, a single depth, a reference run
  // with a thread count, an unknown kind, zero threads, depths that are not numbers, and bands
  // without threads.
  for (const char* text : {"", "processor/rgba8/opaque/depth:-2..2", "floor/depth:-2",
                           "reference/rgba8/opaque/threads:2/depth:0..0", "other/depth:0..0",
                           "processor/rgba8/opaque/threads:0/depth:0..0", "floor/depth:a..b",
                           "bands/rgba8/opaque/depth:-2..2"}) {
    EXPECT_FALSE(parseRunName(text)) << text;
  }
}

// Gives a test one temporary file. A later write() in the same test replaces the earlier text, so
// the loops below can feed many inputs through one path, and TearDown removes the file at the end.
class ResultsFile : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }
  std::string write(const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // path reaches a reader.
    std::ofstream(path_) << text;
    return path_;
  }
  // One file per process: the cases run as processes of their own, several at once.
  std::string path_ =
      ::testing::TempDir() + "recurva_bench_results." + std::to_string(getpid()) + ".json";
};

// One run with repetitions (its median must win over the mean), one without, one that failed.
const char kResults[] = R"({
  "context": {"date": "today", "host_name": "box", "num_cpus": 4, "mhz_per_cpu": 3000},
  "benchmarks": [
    {"name": "processor/rgba8/opaque/threads:1/depth:-2..2/real_time_mean",
     "run_name": "processor/rgba8/opaque/threads:1/depth:-2..2/real_time",
     "run_type": "aggregate", "aggregate_name": "mean", "real_time": 999, "time_unit": "ms"},
    {"name": "processor/rgba8/opaque/threads:1/depth:-2..2/real_time_median",
     "run_name": "processor/rgba8/opaque/threads:1/depth:-2..2/real_time",
     "run_type": "aggregate", "aggregate_name": "median", "real_time": 200, "time_unit": "ms",
     "per_pixel": 9.6e-8, "per_level": 1.9e-8},
    {"name": "processor/rgba8/opaque/threads:4/depth:-2..2/real_time",
     "run_name": "processor/rgba8/opaque/threads:4/depth:-2..2/real_time",
     "run_type": "iteration", "real_time": 62500000, "time_unit": "ns"},
    {"name": "bands/rgba8/opaque/threads:4/depth:-2..2/real_time",
     "run_name": "bands/rgba8/opaque/threads:4/depth:-2..2/real_time",
     "run_type": "iteration", "real_time": 210, "time_unit": "ms", "balance": 0.875},
    {"name": "floor/depth:-2..2/real_time", "run_name": "floor/depth:-2..2/real_time",
     "run_type": "iteration", "real_time": 0.16, "time_unit": "s"},
    {"name": "reference/rgba8/opaque/depth:-2..2/real_time",
     "run_name": "reference/rgba8/opaque/depth:-2..2/real_time",
     "run_type": "iteration", "real_time": 1600, "time_unit": "ms"},
    {"name": "reference/rgba16/opaque/depth:-2..2/real_time",
     "run_name": "reference/rgba16/opaque/depth:-2..2/real_time", "run_type": "iteration",
     "error_occurred": true, "real_time": 1, "time_unit": "ms"}
  ]
})";

// The names in kResults end in "/real_time" and the lookups carry no such part, so the reader has
// to drop it before a run can be found.
TEST_F(ResultsFile, TakesMediansConvertsUnitsAndSkipsFailures) {
  const BenchResults r = readBenchResults(write(kResults));
  EXPECT_EQ(r.cpus, 4u);
  EXPECT_EQ(r.hostName, "box");
  const RunResult* one = r.find({"processor", "rgba8", "opaque", 1, kDefaultDepths});
  ASSERT_NE(one, nullptr);
  // The mean of the same run, 999 ms, stands first in the file; 200 ms shows that the median was
  // taken in spite of the order.
  EXPECT_TRUE(one->median);
  EXPECT_DOUBLE_EQ(one->msPerFrame, 200.0);
  // per_pixel is in seconds: 9.6e-8 s is 96 ns.
  EXPECT_DOUBLE_EQ(one->nsPerPixel, 96.0);
  const RunResult* four = r.find({"processor", "rgba8", "opaque", 4, kDefaultDepths});
  ASSERT_NE(four, nullptr);
  // 62500000 ns is 62.5 ms. The floor run below is given in seconds, 0.16 s, and has to come out
  // as 160 ms.
  EXPECT_DOUBLE_EQ(four->msPerFrame, 62.5);
  EXPECT_DOUBLE_EQ(r.find({"floor", "", "", 1, kDefaultDepths})->msPerFrame, 160.0);
  // The failed entry carries a real_time of 1 ms, which would look like a very fast run if it were
  // kept.
  EXPECT_EQ(r.find({"reference", "rgba16", "opaque", 1, kDefaultDepths}), nullptr);
}

// The expected strings contain the padding of the columns, so a change to the widths in targetLine
// has to be made here as well.
TEST_F(ResultsFile, ReportPrintsTheRatiosOfTheRuns) {
  const std::string text = reportText(readBenchResults(write(kResults)), {});
  // 1600 / 200, 200 / 160, 200 / (4 * 62.5).
  EXPECT_NE(text.find("reference / processor, 1 thread             8.00    target >= 6  met"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("processor / level math, 1 thread            1.25    target <= 1.6  met"),
            std::string::npos)
      << text;
  // Every row that prints a measure with a target says whether it met it: the 8-bit row's two
  // ratios and the 4-thread efficiency, and the depth sweep's ratios at -2..2.
  EXPECT_NE(text.find("8.00 met"), std::string::npos) << text;
  EXPECT_NE(text.find("1.25 met"), std::string::npos) << text;
  EXPECT_NE(text.find("0.80 NOT met"), std::string::npos) << text;
  // The pixel table gives two met and the missed efficiency, and the sweep judges the same two
  // ratios again, which makes 4 and 1. The translucent table has no runs here, and the ratio lines
  // further down are not counted.
  EXPECT_NE(text.find("Targets in the tables above: 4 met, 1 not met"), std::string::npos) << text;
  EXPECT_NE(
      text.find("parallel efficiency, 4 threads              0.80    target >= 0.85  NOT met"),
      std::string::npos)
      << text;
  // The balance is 0.875 in kResults. The line is there because a processor run on 4 threads
  // exists; the bands run by itself would not add a thread count.
  EXPECT_NE(text.find("  balance of the 4 bands                    0.88"), std::string::npos)
      << text;
}

TEST_F(ResultsFile, RefusesOtherFiles) {
  // Covers JSON that does not parse, such as a trailing comma or a second value, and JSON that
  // parses with the wrong shape, such as an array at the root or benchmarks held in an object.
  for (const char* text : {"{\"benchmarks\": []}", "", "{", "[1,]", "\"open", "1 2", "[]",
                           "{\"context\": {}, \"benchmarks\": {}}"}) {
    // The type matters: the exceptions of nlohmann/json do not derive from std::runtime_error, so
    // the reader has to turn them into one.
    EXPECT_THROW(readBenchResults(write(text)), std::runtime_error) << text;
  }
  EXPECT_THROW(readBenchResults(path_ + ".missing"), std::runtime_error);
}

TEST_F(ResultsFile, ReadsTheCommandTimingAndRefusesOthers) {
  // Holds just the required keys; label, CPU time, loads and stages are absent and must not be
  // missed.
  const CommandTiming t = readCommandTiming(
      write(R"({"command": "recurva render a.png b.png", "runs": 5, "median_seconds": 1.25,
                "peak_rss_kib": 2048, "exit_status": 0})"));
  EXPECT_EQ(t.command, "recurva render a.png b.png");
  EXPECT_EQ(t.runs, 5);
  EXPECT_DOUBLE_EQ(t.medianSeconds, 1.25);
  EXPECT_DOUBLE_EQ(t.peakRssKiB, 2048);
  // In turn: required keys missing, a command that is a number, an array at the root, and text
  // that ends too early.
  for (const char* text : {R"({"command": "x", "runs": 5})",
                           R"({"command": 1, "runs": 5, "median_seconds": 1, "peak_rss_kib": 1,
                               "exit_status": 0})",
                           "[]", "{"}) {
    EXPECT_THROW(readCommandTiming(write(text)), std::runtime_error) << text;
  }
}

// A command against its floors: each ratio of medians (wall-clock and CPU), the last floor's
// judged against its target, the bound of start-up, reading and rendering with the encoding
// spread over the CPUs (4 in kResults), and the most seconds.
TEST_F(ResultsFile, ReportPrintsACommandAgainstItsFloorsAndTargets) {
  // Built in memory because the floors and the targets are not read from a timing file; the caller
  // of reportText sets them.
  CommandTiming command;
  command.label = "a still";
  command.medianSeconds = 1.5;
  command.cpuSeconds = 3.0;
  command.loadBefore = {1.5, 2.25, 3};
  // The stage names have to match those comparedLines looks up, letter for letter. The conversion
  // is made large on purpose: counted in, even spread over 4 CPUs, it would move the bound from
  // 1.0 s to 3.25 s.
  command.stages = {{"start-up", 0.1},
                    {"reading the source", 0.1},
                    {"rendering", 0.4},
                    {"conversion (summed over threads)", 9.0},
                    {"encoding and writing (summed over threads)", 1.6}};
  CommandTiming one;
  one.label = "one thread";
  one.medianSeconds = 1.0;
  one.cpuSeconds = 1.2;
  CommandTiming all;
  all.label = "all threads";
  all.medianSeconds = 0.5;
  // The order counts, as mostOverFloor is judged against the last floor, here "all threads".
  command.floors = {one, all};
  command.mostOverFloor = 2.0;
  command.mostOverSpreadEncoding = 1.6;
  command.mostSeconds = 1.0;
  const std::string text = reportText(readBenchResults(write(kResults)), {command});
  const std::size_t summary = text.find("Commands against their floors");
  ASSERT_NE(summary, std::string::npos) << text;
  // Searches from the summary on, since the command's own section above it prints the same label
  // and median.
  const std::string lines = text.substr(summary);
  // Finds the line that begins with this label after four spaces and compares the rest of it with
  // the padding stripped, so these checks do not depend on the column widths.
  const auto has = [&](const std::string& what, const std::string& rest) {
    const std::size_t at = lines.find("    " + what);
    if (at == std::string::npos) return false;
    const std::size_t end = lines.find('\n', at);
    std::string line = lines.substr(at + 4 + what.size(), end - at - 4 - what.size());
    line.erase(0, line.find_first_not_of(' '));
    return line == rest;
  };
  EXPECT_NE(lines.find("  a still, 1.500 s, load 1.50 2.25 3.00 before\n"), std::string::npos)
      << lines;
  EXPECT_TRUE(has("seconds", "1.50    target <= 1.00 s  NOT met")) << lines;
  // 1.5 / 1.0. It has no target, because another floor follows it.
  EXPECT_TRUE(has("/ one thread (1.000 s)", "1.50")) << lines;
  // 3.0 / 1.2 in CPU seconds.
  EXPECT_TRUE(has("  CPU time / its CPU time (1.20 s)", "2.50")) << lines;
  // 1.5 / 0.5.
  EXPECT_TRUE(has("/ all threads (0.500 s)", "3.00    target <= 2.00  NOT met")) << lines;
  // 0.1 + 0.1 + 0.4 + 1.6 / 4 = 1.0; the conversion is not in it.
  EXPECT_TRUE(
      has("/ (start-up + read + render + encoding / 4) (1.000 s)", "1.50    target <= 1.60  met"))
      << lines;
  // A floor without CPU time has no CPU ratio.
  EXPECT_EQ(lines.find("CPU time / its CPU time (", lines.find("/ all threads")), std::string::npos)
      << lines;
}

}  // namespace
}  // namespace recurva::bench
