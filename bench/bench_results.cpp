/*
 * Loads a benchmark run's JSON output and reduces it to one result per run name. readBenchResults
 * checks the document's shape, filters the entries, strips what the library added to each name,
 * and keeps those parseRunName understands. A map keyed by the stripped name settles which of
 * several entries for one run survives. Lookups afterwards go through find, which compares
 * formatted names.
 */
#include "bench_results.h"

#include <fstream>
#include <map>
#include <stdexcept>

namespace recurva::bench {
namespace {

// A missing key and a value of another type are treated alike: both give the fallback, so an odd
// entry does not stop the reading.
std::string stringOr(const nlohmann::json& object, const std::string& key,
                     const std::string& fallback) {
  const auto v = object.find(key);
  return v != object.end() && v->is_string() ? v->get<std::string>() : fallback;
}

double numberOr(const nlohmann::json& object, const std::string& key, double fallback) {
  const auto v = object.find(key);
  return v != object.end() && v->is_number() ? v->get<double>() : fallback;
}

// Milliseconds from a time in the run's own unit.
double toMilliseconds(double time, const std::string& unit) {
  if (unit == "ns") return time * 1e-6;
  if (unit == "us") return time * 1e-3;
  if (unit == "s") return time * 1e3;
  return time;  // "ms"
}

// The run name without what the library appends ("/real_time", "_median", ...).
std::string baseName(std::string name) {
  // The statistic's suffix has to go first, because it follows the other one:
  // "floor/depth:0..0/real_time_median" loses "_median" here and "/real_time" below. A name that
  // is nothing but a suffix is left as it is.
  for (const std::string suffix : {"_median", "_mean", "_stddev", "_cv"}) {
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.erase(name.size() - suffix.size());
    }
  }
  const std::string realTime = "/real_time";
  if (name.size() > realTime.size() &&
      name.compare(name.size() - realTime.size(), realTime.size(), realTime) == 0) {
    name.erase(name.size() - realTime.size());
  }
  return name;
}

}  // namespace

nlohmann::json readJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    // Parser errors are rethrown as std::runtime_error with the path in front, so callers handle
    // one exception type and the message names the file.
    throw std::runtime_error(path + ": " + e.what());
  }
}

const RunResult* BenchResults::find(const RunName& name) const {
  // Comparing the text ignores fields the format leaves out; a reference run, for example, is
  // found whatever thread count the caller set.
  const std::string wanted = formatRunName(name);
  for (const RunResult& run : runs) {
    if (formatRunName(run.name) == wanted) return &run;
  }
  return nullptr;
}

BenchResults readBenchResults(const std::string& path) {
  const nlohmann::json root = readJsonFile(path);
  const auto context = root.find("context");
  const auto benchmarks = root.find("benchmarks");
  // Both iterators are compared with end() before they are dereferenced, so the order of these
  // tests matters.
  if (!root.is_object() || context == root.end() || !context->is_object() ||
      benchmarks == root.end() || !benchmarks->is_array()) {
    throw std::runtime_error(path + ": not the JSON output of a benchmark run");
  }
  BenchResults results;
  results.date = stringOr(*context, "date", "");
  results.hostName = stringOr(*context, "host_name", "");
  results.cpus = static_cast<unsigned>(numberOr(*context, "num_cpus", 0));
  results.mhzPerCpu = numberOr(*context, "mhz_per_cpu", 0);

  // A median wins over a single run of the same name.
  std::map<std::string, RunResult> byName;
  for (const nlohmann::json& entry : *benchmarks) {
    if (!entry.is_object()) continue;
    const std::string runType = stringOr(entry, "run_type", "iteration");
    const std::string aggregate = stringOr(entry, "aggregate_name", "");
    const bool median = runType == "aggregate" && aggregate == "median";
    // Means, deviations and other aggregates are dropped; single iterations and medians go on.
    if (runType == "aggregate" && !median) continue;
    // The presence of the key is enough to skip the entry; its value is not looked at.
    if (entry.contains("error_occurred")) continue;
    const std::string name = baseName(stringOr(entry, "run_name", stringOr(entry, "name", "")));
    const std::optional<RunName> parsed = parseRunName(name);
    if (!parsed) continue;
    auto existing = byName.find(name);
    // With three repetitions and a median, the first repetition is stored, the next two are
    // skipped and the median replaces the first. Once a median is stored, nothing replaces it.
    if (existing != byName.end() && (existing->second.median || !median)) continue;
    RunResult run;
    run.name = *parsed;
    run.median = median;
    run.msPerFrame =
        toMilliseconds(numberOr(entry, "real_time", 0), stringOr(entry, "time_unit", "ns"));
    // The counters are in seconds, so 2e-9 becomes 2 ns; an absent counter reads as 0.
    run.nsPerPixel = numberOr(entry, "per_pixel", 0) * 1e9;
    run.nsPerLevel = numberOr(entry, "per_level", 0) * 1e9;
    run.balance = numberOr(entry, "balance", 0);
    byName[name] = run;
  }
  // The map iterates in key order, so the runs come out sorted by name, not in the order of the
  // file.
  for (const auto& entry : byName) results.runs.push_back(entry.second);
  return results;
}

}  // namespace recurva::bench
