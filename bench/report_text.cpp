#include "report_text.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "json_value.h"

namespace recurva::bench {
namespace {

const char* const kPixelLabels[] = {"rgba8", "rgba16", "rgbaf", "alpha8"};

std::string fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// A cell of a table: the value or a dash when the run is missing.
std::string cell(const RunResult* run, double (*field)(const RunResult&), int decimals) {
  return run ? fixed(field(*run), decimals) : "-";
}
double msOf(const RunResult& r) { return r.msPerFrame; }
double nsPixelOf(const RunResult& r) { return r.nsPerPixel; }
double nsLevelOf(const RunResult& r) { return r.nsPerLevel; }

std::string ratio(const RunResult* a, const RunResult* b) {
  if (!a || !b || b->msPerFrame <= 0) return "-";
  return fixed(a->msPerFrame / b->msPerFrame, 2);
}

// Single-thread time over threads times the time on that many threads.
std::optional<double> efficiency(const RunResult* one, const RunResult* many, unsigned threads) {
  if (!one || !many || many->msPerFrame <= 0) return std::nullopt;
  return one->msPerFrame / (threads * many->msPerFrame);
}

class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  std::string text() const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
      widths.resize(std::max(widths.size(), row.size()));
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::ostringstream out;
    for (const auto& row : rows_) {
      out << " ";
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Names left, numbers right.
        const std::string pad(widths[i] - row[i].size(), ' ');
        out << "  " << (i == 0 ? row[i] + pad : pad + row[i]);
      }
      out << "\n";
    }
    return out.str();
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

RunName processor(const std::string& pixels, const std::string& picture, unsigned threads,
                  const DepthRange& depths) {
  return {"processor", pixels, picture, threads, depths};
}
RunName reference(const std::string& pixels, const std::string& picture, const DepthRange& d) {
  return {"reference", pixels, picture, 1, d};
}
RunName floorRun(const DepthRange& d) { return {"floor", "", "", 1, d}; }

std::string targetLine(const std::string& what, std::optional<double> value,
                       const std::string& target, bool met) {
  std::string line = "  " + what;
  line.resize(std::max<std::size_t>(line.size(), 46), ' ');
  line += value ? fixed(*value, 2) : std::string("-");
  line.resize(std::max<std::size_t>(line.size(), 54), ' ');
  if (!target.empty()) line += target + (value ? (met ? "  met" : "  NOT met") : "");
  return line + "\n";
}

}  // namespace

CommandTiming readCommandTiming(const std::string& path) {
  const JsonValue root = JsonValue::parseFile(path);
  CommandTiming t;
  const JsonValue* command = root.find("command");
  const JsonValue* runs = root.find("runs");
  const JsonValue* median = root.find("median_seconds");
  const JsonValue* rss = root.find("peak_rss_kib");
  const JsonValue* status = root.find("exit_status");
  if (!command || !runs || !median || !rss || !status) {
    throw std::runtime_error(path + ": not the output of recurva_bench_run");
  }
  t.command = command->string();
  t.runs = static_cast<int>(runs->number());
  t.medianSeconds = median->number();
  t.peakRssKiB = rss->number();
  t.exitStatus = static_cast<int>(status->number());
  if (const JsonValue* label = root.find("label")) t.label = label->string();
  if (const JsonValue* stages = root.find("stages")) {
    for (const JsonValue& stage : stages->array()) {
      const JsonValue* name = stage.find("name");
      const JsonValue* seconds = stage.find("seconds");
      if (name && seconds) t.stages.emplace_back(name->string(), seconds->number());
    }
  }
  return t;
}

std::vector<unsigned> threadCountsOf(const BenchResults& results) {
  std::set<unsigned> counts;
  for (const RunResult& r : results.runs) {
    if (r.name.what == "processor" && r.name.pixels == "rgba8" && r.name.picture == "opaque" &&
        r.name.depths == kDefaultDepths) {
      counts.insert(r.name.threads);
    }
  }
  return {counts.begin(), counts.end()};
}

std::string reportText(const BenchResults& results, const std::vector<CommandTiming>& commands) {
  std::ostringstream out;
  const std::vector<unsigned> threads = threadCountsOf(results);
  const unsigned all = threads.empty() ? 1 : threads.back();
  const std::string opaque = "opaque";

  out << "Recurva benchmarks: one 1920 x 1080 frame, default parameters, vanishing points at "
         "the frame's centre\n";
  out << "machine: " << (results.hostName.empty() ? "?" : results.hostName) << ", " << results.cpus
      << " CPUs";
  if (results.mhzPerCpu > 0) out << " at " << fixed(results.mhzPerCpu, 0) << " MHz";
  out << "; run " << results.date << "\n";
  out << "times are wall-clock medians; the processor is a render action of the built bundle "
         "through the host library\n\n";

  // Every pixel type at the default depths.
  out << "Pixel types, depths " << depthLabel(kDefaultDepths) << ", opaque picture (alpha: a "
      << "matte of soft discs)\n";
  Table types({"pixels", "threads", "ms/frame", "ns/pixel", "ns/level", "reference ms", "ref/proc",
               "proc/floor", "efficiency"});
  const RunResult* floorDefault = results.find(floorRun(kDefaultDepths));
  for (const char* pixels : kPixelLabels) {
    const RunResult* ref = results.find(reference(pixels, opaque, kDefaultDepths));
    const RunResult* one = results.find(processor(pixels, opaque, 1, kDefaultDepths));
    for (unsigned n : threads) {
      const RunResult* run = results.find(processor(pixels, opaque, n, kDefaultDepths));
      if (!run) continue;
      const std::optional<double> eff = efficiency(one, run, n);
      types.add({pixels, std::to_string(n), cell(run, msOf, 1), cell(run, nsPixelOf, 1),
                 cell(run, nsLevelOf, 1), n == 1 ? cell(ref, msOf, 0) : "",
                 n == 1 ? ratio(ref, run) : "", n == 1 ? ratio(run, floorDefault) : "",
                 n == 1 ? "" : (eff ? fixed(*eff, 2) : "-")});
    }
  }
  out << types.text() << "\n";

  // The depth sweep.
  out << "Depth ranges, RGBA 8-bit, opaque picture\n";
  Table sweep({"depths", "levels", "floor ms", "1 thread ms", std::to_string(all) + " threads ms",
               "reference ms", "ref/proc", "proc/floor"});
  for (const DepthRange& d : kDepthSweep) {
    const RunResult* fl = results.find(floorRun(d));
    const RunResult* one = results.find(processor("rgba8", opaque, 1, d));
    const RunResult* many = results.find(processor("rgba8", opaque, all, d));
    const RunResult* ref = results.find(reference("rgba8", opaque, d));
    sweep.add({depthLabel(d), std::to_string(d.levels()), cell(fl, msOf, 1), cell(one, msOf, 1),
               cell(many, msOf, 1), cell(ref, msOf, 0), ratio(ref, one), ratio(one, fl)});
  }
  out << sweep.text() << "\n";

  // The hard case and the fixed cost.
  out << "Translucent picture (no opaque pixel: every level is stacked), RGBA 8-bit, depths "
      << depthLabel(kDefaultDepths) << "\n";
  Table translucent(
      {"threads", "ms/frame", "ns/pixel", "reference ms", "ref/proc", "proc/floor", "efficiency"});
  const RunResult* refT = results.find(reference("rgba8", "translucent", kDefaultDepths));
  const RunResult* oneT = results.find(processor("rgba8", "translucent", 1, kDefaultDepths));
  for (unsigned n : threads) {
    const RunResult* run = results.find(processor("rgba8", "translucent", n, kDefaultDepths));
    if (!run) continue;
    const std::optional<double> eff = efficiency(oneT, run, n);
    translucent.add({std::to_string(n), cell(run, msOf, 1), cell(run, nsPixelOf, 1),
                     n == 1 ? cell(refT, msOf, 0) : "", n == 1 ? ratio(refT, run) : "",
                     n == 1 ? ratio(run, floorDefault) : "",
                     n == 1 ? "" : (eff ? fixed(*eff, 2) : "-")});
  }
  out << translucent.text() << "\n";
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
  if (ref8 && one8) refOverProc = ref8->msPerFrame / one8->msPerFrame;
  if (one8 && floorDefault) procOverFloor = one8->msPerFrame / floorDefault->msPerFrame;
  out << "Ratios, RGBA 8-bit, depths " << depthLabel(kDefaultDepths) << ", opaque picture\n";
  out << targetLine("reference / processor, 1 thread", refOverProc, "target >= 6",
                    refOverProc && *refOverProc >= 6);
  out << targetLine("processor / floor, 1 thread", procOverFloor, "target <= 1.6",
                    procOverFloor && *procOverFloor <= 1.6);
  for (unsigned n : threads) {
    if (n == 1) continue;
    const std::optional<double> eff =
        efficiency(one8, results.find(processor("rgba8", opaque, n, kDefaultDepths)), n);
    const bool allCores = n == all;
    out << targetLine("parallel efficiency, " + std::to_string(n) + " threads", eff,
                      allCores ? "target >= 0.85" : "", eff && *eff >= 0.85);
  }
  // The same measure for the floor split the same way: what the machine itself allows.
  for (unsigned n : threads) {
    if (n == 1) continue;
    const RunName floorN{"floor", "", "", n, kDefaultDepths};
    out << targetLine("  the floor alone, " + std::to_string(n) + " threads",
                      efficiency(floorDefault, results.find(floorN), n), "", false);
  }
  // What the processor's split allows on idle cores: its bands timed one by one.
  for (unsigned n : threads) {
    if (n == 1) continue;
    const RunResult* bands = results.find({"bands", "rgba8", opaque, n, kDefaultDepths});
    out << targetLine("  balance of the " + std::to_string(n) + " bands",
                      bands ? std::optional<double>(bands->balance) : std::nullopt, "", false);
  }

  for (const CommandTiming& command : commands) {
    out << "\nCommand line" << (command.label.empty() ? "" : ", " + command.label) << ": "
        << command.command << "\n";
    out << "  "
        << (command.exitStatus == 0
                ? ""
                : "FAILED (exit status " + std::to_string(command.exitStatus) + "), ")
        << "median " << fixed(command.medianSeconds, 3) << " s of " << command.runs
        << " runs, peak memory " << fixed(command.peakRssKiB / 1024.0, 1) << " MiB\n";
    for (const auto& [stage, seconds] : command.stages) {
      out << "    " << stage << ": " << fixed(seconds, 3) << " s\n";
    }
  }
  return out.str();
}

}  // namespace recurva::bench
