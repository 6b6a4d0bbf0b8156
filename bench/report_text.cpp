/*
 * Turns benchmark results and command timings into the plain-text report. reportText takes its
 * thread counts from threadCountsOf, looks runs up by name in the results and fills one table
 * after another; a missing run becomes a dash or a left-out row, not an error. Cells with a target
 * go through judged, which also counts them in one Verdicts, so the tally can be printed only
 * after the tables. Commands come last: first the figures of each by itself, then comparedLines
 * and comparedText set them against their floors and limits. readCommandTiming supplies such a
 * timing from its JSON file, without floors or limits, which the caller adds.
 */
#include "report_text.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

namespace recurva::bench {
namespace {

// The row order of the pixel table. The strings are part of the run names, so they must match the
// labels the runs were registered with; a type not listed here gets no row.
const char* const kPixelLabels[] = {"rgba8", "rgba16", "rgbaf", "alpha8"};

// snprintf cuts the text at 63 characters, so a huge value is shortened instead of running past
// the buffer.
std::string fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// A cell of a table: the value or a dash when the run is missing.
std::string cell(const RunResult* run, double (*field)(const RunResult&), int decimals) {
  // The field is read after the null check, so callers can pass the result of find() straight in.
  return run ? fixed(field(*run), decimals) : "-";
}
// Plain functions, so that cell can take them as pointers.
double msOf(const RunResult& r) { return r.msPerFrame; }
double nsPixelOf(const RunResult& r) { return r.nsPerPixel; }
double nsLevelOf(const RunResult& r) { return r.nsPerLevel; }

// The targets, each judged wherever a table prints its measure.
struct Target {
  // The bound itself counts as met in both directions: exactly 1.6 meets "at most 1.6".
  double bound;
  bool atLeast;  // the value must be at least the bound, else at most
  bool met(double value) const { return atLeast ? value >= bound : value <= bound; }
};
// These bounds are written out again in reportText, in its opening text and in the ratio lines
// near its end. Change them together, or the tables and the ratio lines will disagree.
constexpr Target kReferenceOverProcessor{6.0, true};
constexpr Target kProcessorOverLevelMath{1.6, false};
// Applied to the highest thread count that was measured, whatever the number of CPUs.
constexpr Target kEfficiencyOnAllCores{0.85, true};

// How many judged cells met their target and how many did not.
struct Verdicts {
  // Counts cells, not measures: a run shown in two tables is counted in both.
  int met = 0;
  int notMet = 0;
};

// A missing value gives a dash and is not counted. The verdict uses the unrounded value, so an
// efficiency of 0.849 against 0.85 prints "0.85 NOT met".
std::string judged(std::optional<double> value, const Target& target, Verdicts* verdicts) {
  if (!value) return "-";
  const bool met = target.met(*value);
  ++(met ? verdicts->met : verdicts->notMet);
  return fixed(*value, 2) + (met ? " met" : " NOT met");
}

// The first run is the numerator, so a reference of 1600 ms over a processor run of 200 ms gives
// 8. A missing run or a time of zero gives no ratio instead of an infinite one.
std::optional<double> ratioOf(const RunResult* a, const RunResult* b) {
  if (!a || !b || b->msPerFrame <= 0) return std::nullopt;
  return a->msPerFrame / b->msPerFrame;
}

// Single-thread time over threads times the time on that many threads.
std::optional<double> efficiency(const RunResult* one, const RunResult* many, unsigned threads) {
  // 1.0 means the work scaled perfectly. With 200 ms on one thread and 62.5 ms on 4 it is 200 / (4
  // * 62.5) = 0.8.
  if (!one || !many || many->msPerFrame <= 0) return std::nullopt;
  return one->msPerFrame / (threads * many->msPerFrame);
}

// Collects the rows as text and lays them out in text(), since a column's width is known only once
// its longest cell is in. The header is simply the first row and counts towards the widths.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  std::string text() const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
      // Grows to the longest row so far and does not shrink again, so rows may differ in length.
      // New columns start at width 0.
      widths.resize(std::max(widths.size(), row.size()));
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::ostringstream out;
    for (const auto& row : rows_) {
      out << " ";
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Names left, numbers right.
        const std::string pad(widths[i] - row[i].size(), ' ');
        // The padding cannot wrap below zero, because widths[i] is at least the size of every cell
        // in that column.
        out << "  " << (i == 0 ? row[i] + pad : pad + row[i]);
      }
      out << "\n";
    }
    return out.str();
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// This and the two helpers below build the key for BenchResults::find, so their fields have to
// equal what the parser makes of a run's name.
RunName processor(const std::string& pixels, const std::string& picture, unsigned threads,
                  const DepthRange& depths) {
  return {"processor", pixels, picture, threads, depths};
}
// The thread count is fixed at 1, as the name of a reference run has no place for one.
RunName reference(const std::string& pixels, const std::string& picture, const DepthRange& d) {
  return {"reference", pixels, picture, 1, d};
}
RunName floorRun(const DepthRange& d) { return {"floor", "", "", 1, d}; }

// One line of the ratio section: the value starts at column 46 and the target at column 54.
// Without a value there is a dash and no verdict; with an empty target the verdict is left out
// too, whatever met says.
std::string targetLine(const std::string& what, std::optional<double> value,
                       const std::string& target, bool met) {
  std::string line = "  " + what;
  // The maximum keeps resize from cutting a label that is longer than the column.
  line.resize(std::max<std::size_t>(line.size(), 46), ' ');
  line += value ? fixed(*value, 2) : std::string("-");
  line.resize(std::max<std::size_t>(line.size(), 54), ' ');
  if (!target.empty()) line += target + (value ? (met ? "  met" : "  NOT met") : "");
  return line + "\n";
}

// {1.5, 2.25, 3} becomes "1.50 2.25 3.00"; a question mark stands for loads that were not
// recorded.
std::string loadText(const std::vector<double>& loads) {
  std::string text;
  for (const double load : loads) text += (text.empty() ? "" : " ") + fixed(load, 2);
  return text.empty() ? "?" : text;
}

// One line of a command's comparisons: what, the ratio (or seconds), the target if any.
struct ComparedLine {
  std::string what;
  std::optional<double> value;
  // Empty when the line is not judged; met then has no effect.
  std::string target;
  bool met = false;
};

// Matches the whole name exactly and takes the first stage that has it. A renamed stage is
// therefore not an error but a missing value, which shows as a dash in the comparison.
std::optional<double> stageOf(const CommandTiming& command, const std::string& name) {
  for (const auto& [stage, seconds] : command.stages) {
    if (stage == name) return seconds;
  }
  return std::nullopt;
}

// Wider than targetLine's columns: the floors' names and times are in the first.
std::string comparedText(const ComparedLine& line) {
  std::string text = "    " + line.what;
  // The two added spaces keep the value apart from a label that already reaches past column 72.
  // The target below is set off the same way.
  text.resize(std::max<std::size_t>(text.size() + 2, 72), ' ');
  text += line.value ? fixed(*line.value, 2) : std::string("-");
  if (!line.target.empty()) {
    text.resize(std::max<std::size_t>(text.size() + 2, 80), ' ');
    text += line.target + (line.value ? (line.met ? "  met" : "  NOT met") : "");
  }
  return text + "\n";
}

// Builds the lines in print order: the limit in seconds, the floors, then the bound with the
// encoding spread over the CPUs. A command with neither floors nor limits yields no lines, and
// reportText then leaves it out of the summary.
std::vector<ComparedLine> comparedLines(const CommandTiming& command, unsigned cpus) {
  std::vector<ComparedLine> lines;
  const auto over = [](double a, double b) {
    return b > 0 ? std::optional<double>(a / b) : std::nullopt;
  };
  if (command.mostSeconds) {
    lines.push_back({"seconds", command.medianSeconds,
                     "target <= " + fixed(*command.mostSeconds, 2) + " s",
                     command.medianSeconds <= *command.mostSeconds});
  }
  for (std::size_t i = 0; i < command.floors.size(); ++i) {
    const CommandTiming& floor = command.floors[i];
    // A floor without a label goes by its command text.
    const std::string name = floor.label.empty() ? floor.command : floor.label;
    const std::optional<double> ratio = over(command.medianSeconds, floor.medianSeconds);
    ComparedLine line{"/ " + name + " (" + fixed(floor.medianSeconds, 3) + " s)", ratio, "", false};
    // Only the last floor is judged, so the caller has to put the one that mostOverFloor refers to
    // at the end.
    if (i + 1 == command.floors.size() && command.mostOverFloor) {
      line.target = "target <= " + fixed(*command.mostOverFloor, 2);
      line.met = ratio && *ratio <= *command.mostOverFloor;
    }
    lines.push_back(line);
    // Both sides need a CPU time, else the line is dropped altogether. The two leading spaces in
    // its label set it under the floor it belongs to.
    if (command.cpuSeconds && floor.cpuSeconds) {
      lines.push_back({"  CPU time / its CPU time (" + fixed(*floor.cpuSeconds, 2) + " s)",
                       over(*command.cpuSeconds, *floor.cpuSeconds), "", false});
    }
  }
  // The encoding time is summed over threads, so dividing it by the CPU count gives its share of
  // wall-clock time if it were spread evenly: 1.6 s counts as 0.4 s on 4 CPUs and 0.2 s on 8. The
  // other three stages count in full.
  if (command.mostOverSpreadEncoding) {
    const std::optional<double> startUp = stageOf(command, "start-up");
    const std::optional<double> reading = stageOf(command, "reading the source");
    const std::optional<double> rendering = stageOf(command, "rendering");
    const std::optional<double> encoding =
        stageOf(command, "encoding and writing (summed over threads)");
    std::optional<double> ratio;
    std::string what = "/ (start-up + read + render + encoding / " + std::to_string(cpus) + ")";
    // With a CPU count of zero the bound would be infinite and the ratio 0, which would pass as
    // met. If the count or a stage is missing, the line still appears, with a dash and no verdict.
    if (startUp && reading && rendering && encoding && cpus > 0) {
      const double bound = *startUp + *reading + *rendering + *encoding / cpus;
      what += " (" + fixed(bound, 3) + " s)";
      ratio = over(command.medianSeconds, bound);
    }
    lines.push_back({what, ratio, "target <= " + fixed(*command.mostOverSpreadEncoding, 2),
                     ratio && *ratio <= *command.mostOverSpreadEncoding});
  }
  return lines;
}

}  // namespace

// Reads one timing file. Five keys are required, the rest optional, and a required key that is
// missing or of the wrong type ends in the runtime_error below. readJsonFile stands outside the
// try, so its own errors reach the caller unchanged.
CommandTiming readCommandTiming(const std::string& path) {
  const nlohmann::json root = readJsonFile(path);
  try {
    CommandTiming t;
    // at() throws when the key is missing or the root is not an object, and get() when the type is
    // wrong, so no separate checks are needed.
    t.command = root.at("command").get<std::string>();
    t.runs = root.at("runs").get<int>();
    t.medianSeconds = root.at("median_seconds").get<double>();
    t.peakRssKiB = root.at("peak_rss_kib").get<double>();
    t.exitStatus = root.at("exit_status").get<int>();
    t.label = root.value("label", std::string());
    // Left unset rather than zero when absent, so that the report omits the CPU lines instead of
    // printing a time of 0.
    if (root.contains("median_cpu_seconds")) {
      t.cpuSeconds = root.at("median_cpu_seconds").get<double>();
    }
    for (const char* key : {"load_before", "load_after"}) {
      // Anything but an array, such as null, counts as not recorded. An array holding something
      // other than numbers is refused.
      if (root.contains(key) && root.at(key).is_array()) {
        (std::string(key) == "load_before" ? t.loadBefore : t.loadAfter) =
            root.at(key).get<std::vector<double>>();
      }
    }
    if (root.contains("stages")) {
      // The order of the file is kept, and the report prints the stages in it.
      for (const nlohmann::json& stage : root.at("stages")) {
        t.stages.emplace_back(stage.at("name").get<std::string>(),
                              stage.at("seconds").get<double>());
      }
    }
    return t;
  } catch (const nlohmann::json::exception&) {
    // Turns the library's exception into the type callers expect and adds the path to tell which
    // file was refused.
    throw std::runtime_error(path + ": not the output of recurva_bench_run");
  }
}

// The 8-bit RGBA runs on the opaque picture at the default depths decide which thread counts the
// whole report shows. A count measured only for another pixel type or picture does not appear.
std::vector<unsigned> threadCountsOf(const BenchResults& results) {
  std::set<unsigned> counts;
  for (const RunResult& r : results.runs) {
    if (r.name.what == "processor" && r.name.pixels == "rgba8" && r.name.picture == "opaque" &&
        r.name.depths == kDefaultDepths) {
      counts.insert(r.name.threads);
    }
  }
  // The set makes the counts unique and ascending; reportText relies on that when it takes the
  // last one as the highest.
  return {counts.begin(), counts.end()};
}

std::string reportText(const BenchResults& results, const std::vector<CommandTiming>& commands) {
  std::ostringstream out;
  const std::vector<unsigned> threads = threadCountsOf(results);
  // Without any such run the report is still written, with 1 standing in for the highest count.
  const unsigned all = threads.empty() ? 1 : threads.back();
  const std::string opaque = "opaque";

  out << "Recurva benchmarks: one 1920 x 1080 frame, default parameters, vanishing points at "
         "the frame's centre\n";
  out << "machine: " << (results.hostName.empty() ? "?" : results.hostName) << ", " << results.cpus
      << " CPUs";
  // Left out when the results give no clock rate above zero.
  if (results.mhzPerCpu > 0) out << " at " << fixed(results.mhzPerCpu, 0) << " MHz";
  out << "; run " << results.date << "\n";
  out << "times are wall-clock medians; the processor is a render action of the built bundle "
         "through the host library\n";
  out << "level math: only the math of mapping every level (per pixel a square root, logarithm, "
         "arctangent,\n  remainder, sine and cosine, per level an exponential); not a floor: the "
         "processor skips the levels\n  that cannot reach the source and beats it on wide depth "
         "ranges\n";
  out << "targets, judged in every row: reference / processor >= 6, processor / level math <= "
         "1.6 (1 thread),\n  parallel efficiency >= 0.85 ("
      << all << " threads)\n\n";
  // Shared by all the tables, so it has to outlive them and be printed after the last.
  Verdicts verdicts;
  // The efficiency on n threads; judged against its target on all the cores.
  auto efficiencyCell = [&](const RunResult* one, const RunResult* run, unsigned n) {
    // On one thread the ratio would compare the run with itself, so the cell stays blank.
    if (n == 1) return std::string();
    const std::optional<double> eff = efficiency(one, run, n);
    // Counts between one and the highest are shown without a verdict and are not counted.
    if (n != all) return eff ? fixed(*eff, 2) : std::string("-");
    return judged(eff, kEfficiencyOnAllCores, &verdicts);
  };

  // Every pixel type at the default depths.
  out << "Pixel types, depths " << depthLabel(kDefaultDepths) << ", opaque picture (alpha: a "
      << "matte of soft discs)\n";
  Table types({"pixels", "threads", "ms/frame", "ns/pixel", "ns/level", "reference ms", "ref/proc",
               "proc/level math", "efficiency"});
  // Also used for the translucent table and the ratio lines: the level math depends on depths and
  // threads, not on pixels or picture, as its run name shows.
  const RunResult* floorDefault = results.find(floorRun(kDefaultDepths));
  for (const char* pixels : kPixelLabels) {
    const RunResult* ref = results.find(reference(pixels, opaque, kDefaultDepths));
    const RunResult* one = results.find(processor(pixels, opaque, 1, kDefaultDepths));
    for (unsigned n : threads) {
      const RunResult* run = results.find(processor(pixels, opaque, n, kDefaultDepths));
      // A thread count not measured for this pixel type gets no row. If just the one-thread run is
      // missing, the other rows stay and show a dash for efficiency.
      if (!run) continue;
      types.add(
          {pixels, std::to_string(n), cell(run, msOf, 1), cell(run, nsPixelOf, 1),
           cell(run, nsLevelOf, 1), n == 1 ? cell(ref, msOf, 0) : "",
           n == 1 ? judged(ratioOf(ref, run), kReferenceOverProcessor, &verdicts) : "",
           n == 1 ? judged(ratioOf(run, floorDefault), kProcessorOverLevelMath, &verdicts) : "",
           efficiencyCell(one, run, n)});
    }
  }
  out << types.text() << "\n";

  // The depth sweep.
  out << "Depth ranges, RGBA 8-bit, opaque picture\n";
  Table sweep({"depths", "levels", "level math ms", "1 thread ms",
               std::to_string(all) + " threads ms", "reference ms", "ref/proc", "proc/level math"});
  // Unlike the pixel table, this one keeps a row for every range in the sweep, with dashes where
  // runs are missing. For the default depths it judges the same runs as the table above, so they
  // enter the tally twice.
  for (const DepthRange& d : kDepthSweep) {
    const RunResult* fl = results.find(floorRun(d));
    const RunResult* one = results.find(processor("rgba8", opaque, 1, d));
    const RunResult* many = results.find(processor("rgba8", opaque, all, d));
    const RunResult* ref = results.find(reference("rgba8", opaque, d));
    sweep.add({depthLabel(d), std::to_string(d.levels()), cell(fl, msOf, 1), cell(one, msOf, 1),
               cell(many, msOf, 1), cell(ref, msOf, 0),
               judged(ratioOf(ref, one), kReferenceOverProcessor, &verdicts),
               judged(ratioOf(one, fl), kProcessorOverLevelMath, &verdicts)});
  }
  out << sweep.text() << "\n";

  // The hard case and the fixed cost.
  out << "Translucent picture (no opaque pixel: every level is stacked), RGBA 8-bit, depths "
      << depthLabel(kDefaultDepths) << "\n";
  Table translucent({"threads", "ms/frame", "ns/pixel", "reference ms", "ref/proc",
                     "proc/level math", "efficiency"});
  const RunResult* refT = results.find(reference("rgba8", "translucent", kDefaultDepths));
  const RunResult* oneT = results.find(processor("rgba8", "translucent", 1, kDefaultDepths));
  for (unsigned n : threads) {
    const RunResult* run = results.find(processor("rgba8", "translucent", n, kDefaultDepths));
    if (!run) continue;
    // Reference and level math are compared in the one-thread row alone, because both were looked
    // up as single-thread runs.
    translucent.add(
        {std::to_string(n), cell(run, msOf, 1), cell(run, nsPixelOf, 1),
         n == 1 ? cell(refT, msOf, 0) : "",
         n == 1 ? judged(ratioOf(refT, run), kReferenceOverProcessor, &verdicts) : "",
         n == 1 ? judged(ratioOf(run, floorDefault), kProcessorOverLevelMath, &verdicts) : "",
         efficiencyCell(oneT, run, n)});
  }
  out << translucent.text() << "\n";
  // The first depth lies above the last, so the range is empty and the time left is the fixed cost
  // of a render.
  const DepthRange none{1, 0};
  const RunResult* emptyOne = results.find(processor("rgba8", opaque, 1, none));
  const RunResult* emptyAll = results.find(processor("rgba8", opaque, all, none));
  out << "A render with no level (host, output image, bands, write-out only): "
      << cell(emptyOne, msOf, 2) << " ms on 1 thread, " << cell(emptyAll, msOf, 2) << " ms on "
      << all << "\n\n";

  // The targets.
  const RunResult* ref8 = results.find(reference("rgba8", opaque, kDefaultDepths));
  const RunResult* one8 = results.find(processor("rgba8", opaque, 1, kDefaultDepths));
  std::optional<double> refOverProc, procOverFloor;
  // Worked out again rather than taken from the tables, and not passed through judged, so these
  // lines leave the tally as it is.
  if (ref8 && one8) refOverProc = ref8->msPerFrame / one8->msPerFrame;
  if (one8 && floorDefault) procOverFloor = one8->msPerFrame / floorDefault->msPerFrame;
  out << "Targets in the tables above: " << verdicts.met << " met, " << verdicts.notMet
      << " not met\n\n";
  out << "Ratios, RGBA 8-bit, depths " << depthLabel(kDefaultDepths) << ", opaque picture\n";
  out << targetLine("reference / processor, 1 thread", refOverProc, "target >= 6",
                    refOverProc && *refOverProc >= 6);
  out << targetLine("processor / level math, 1 thread", procOverFloor, "target <= 1.6",
                    procOverFloor && *procOverFloor <= 1.6);
  for (unsigned n : threads) {
    if (n == 1) continue;
    const std::optional<double> eff =
        efficiency(one8, results.find(processor("rgba8", opaque, n, kDefaultDepths)), n);
    // Only the highest count has a target. For the others the empty text makes targetLine drop the
    // verdict, even though met is worked out.
    const bool allCores = n == all;
    out << targetLine("parallel efficiency, " + std::to_string(n) + " threads", eff,
                      allCores ? "target >= 0.85" : "", eff && *eff >= 0.85);
  }
  // The same measure for the level math split the same way: what the machine itself allows.
  for (unsigned n : threads) {
    if (n == 1) continue;
    const RunName floorN{"floor", "", "", n, kDefaultDepths};
    // Read this beside the processor's efficiency: if both fall together, the machine is the limit
    // rather than the split.
    out << targetLine("  the level math alone, " + std::to_string(n) + " threads",
                      efficiency(floorDefault, results.find(floorN), n), "", false);
  }
  // What the processor's split allows on idle cores: its bands timed one by one.
  for (unsigned n : threads) {
    if (n == 1) continue;
    // The thread count in a bands run's name is its number of bands. Bands of 50, 50, 50 and 70 ms
    // give 220 / (4 * 70) = 0.79; equal bands would give 1.
    const RunResult* bands = results.find({"bands", "rgba8", opaque, n, kDefaultDepths});
    out << targetLine("  balance of the " + std::to_string(n) + " bands",
                      bands ? std::optional<double>(bands->balance) : std::nullopt, "", false);
  }

  for (const CommandTiming& command : commands) {
    out << "\nCommand line" << (command.label.empty() ? "" : ", " + command.label) << ": "
        << command.command << "\n";
    // A failed command keeps its figures, with the exit status put in front of them. Memory is
    // converted from KiB, so 2048 prints as 2.0 MiB.
    out << "  "
        << (command.exitStatus == 0
                ? ""
                : "FAILED (exit status " + std::to_string(command.exitStatus) + "), ")
        << "median " << fixed(command.medianSeconds, 3) << " s of " << command.runs
        << " runs, peak memory " << fixed(command.peakRssKiB / 1024.0, 1) << " MiB\n";
    for (const auto& [stage, seconds] : command.stages) {
      out << "    " << stage << ": " << fixed(seconds, 3) << " s\n";
    }
    if (command.cpuSeconds) out << "  CPU time " << fixed(*command.cpuSeconds, 2) << " s\n";
    // The loads before the run decide whether the line appears; if those after it are missing, a
    // question mark takes their place.
    if (!command.loadBefore.empty()) {
      out << "  load averages (1, 5, 15 min): " << loadText(command.loadBefore) << " before, "
          << loadText(command.loadAfter) << " after\n";
    }
  }
  // The commands against their floors and targets, all together.
  bool anyCompared = false;
  // A second pass over the commands, so that their comparisons stand together after all the single
  // sections.
  for (const CommandTiming& command : commands) {
    const std::vector<ComparedLine> lines = comparedLines(command, results.cpus);
    if (lines.empty()) continue;
    // The heading waits for the first command that has lines to show, so a report without floors
    // or limits has no empty section.
    if (!anyCompared) {
      out << "\nCommands against their floors: medians of wall-clock time, and of CPU time (user +"
             " system,\nffmpeg's included)\n";
    }
    anyCompared = true;
    out << "  " << (command.label.empty() ? command.command : command.label) << ", "
        << fixed(command.medianSeconds, 3) << " s"
        << (command.loadBefore.empty() ? "" : ", load " + loadText(command.loadBefore) + " before")
        << "\n";
    for (const ComparedLine& line : lines) out << comparedText(line);
  }
  return out.str();
}

}  // namespace recurva::bench
