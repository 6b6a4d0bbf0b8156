// recurva_bench_run: runs a command several times and writes, as JSON, its median wall time and
// its peak resident memory (the largest of the runs), for the report of `make bench`. With
// --stages, recurva reports where its time went (RECURVA_STAGE_TIMES) and the medians of those
// figures are written too: start-up (from the start of the process to the render's start, of
// which the loading of the libraries before main), reading, rendering, conversion,
// encoding/writing, ffmpeg's finish and the exit. The CPU time is the user and system time of the
// command and of every process it waited for (ffmpeg's too), the median of the runs; the
// machine's load averages are taken before the first run and after the last.
//
// Several commands, each ended by ";", have their runs interleaved (the first run of each, then
// the second...), so that a busy spell of the machine falls on all of them alike and the ratios
// between them hold:
//
//   recurva_bench_run --repeat N --out FILE.json [--stages] [--label TEXT] -- COMMAND [ARGS...]
//     [";" --out FILE.json [--stages] [--label TEXT] -- COMMAND [ARGS...] ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds;
  double cpuSeconds;  // user + system, the command's and its children's
  long peakRssKiB;
  int exitStatus;
  std::vector<std::pair<std::string, double>> stages;
};

double secondsOf(const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; }

double secondsOf(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The stages of one run, from the figures recurva wrote and the instants of this process.
std::vector<std::pair<std::string, double>> stagesOf(const std::string& path, double started,
                                                     double ended) {
  std::map<std::string, double> figures;
  std::ifstream in(path);
  std::string name;
  double value = 0;
  while (in >> name >> value) figures[name] = value;
  if (figures.count("clock_render_start") == 0) return {};
  return {{"start-up", figures["clock_render_start"] - started},
          {"  of which loading the libraries", figures["clock_libraries_loaded"] - started},
          {"reading the source", figures["read"]},
          {"rendering", figures["render"]},
          {"conversion (summed over threads)", figures["convert"]},
          {"encoding and writing (summed over threads)", figures["encode"]},
          {"ffmpeg finishing the video", figures["finish"]},
          {"exit", ended - figures["clock_end"]}};
}

Run runOnce(char** command, const std::string& stagesPath) {
  if (!stagesPath.empty()) {
    std::remove(stagesPath.c_str());
    setenv("RECURVA_STAGE_TIMES", stagesPath.c_str(), 1);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("recurva_bench_run: fork");
    std::exit(1);
  }
  if (child == 0) {
    execvp(command[0], command);
    std::perror("recurva_bench_run: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("recurva_bench_run: wait");
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(end - start).count();
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const double cpu = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  Run run{seconds, cpu, usage.ru_maxrss, exitStatus, {}};  // ru_maxrss is in KiB on Linux
  if (!stagesPath.empty()) run.stages = stagesOf(stagesPath, secondsOf(start), secondsOf(end));
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

nlohmann::ordered_json loadAverages() {
  double loads[3] = {0, 0, 0};
  if (getloadavg(loads, 3) != 3) return nullptr;
  return {loads[0], loads[1], loads[2]};
}

// One command and what is written of it.
struct Job {
  std::string outPath;
  std::string label;
  bool stages = false;
  std::vector<char*> command;  // ends with a null
  std::vector<Run> runs;
  bool failed = false;
};

// The JSON of a job's runs.
nlohmann::ordered_json reportOf(const Job& job, const nlohmann::ordered_json& loadBefore,
                                const nlohmann::ordered_json& loadAfter) {
  std::string commandText;
  for (char* const* a = job.command.data(); *a; ++a) {
    commandText += (a == job.command.data() ? "" : " ") + std::string(*a);
  }
  std::vector<double> seconds, cpu;
  long peak = 0;
  for (const Run& r : job.runs) {
    seconds.push_back(r.seconds);
    cpu.push_back(r.cpuSeconds);
    peak = std::max(peak, r.peakRssKiB);
  }
  nlohmann::ordered_json stageList = nlohmann::ordered_json::array();
  for (std::size_t s = 0; !job.runs.empty() && s < job.runs.front().stages.size(); ++s) {
    std::vector<double> values;
    for (const Run& r : job.runs) {
      if (s < r.stages.size()) values.push_back(r.stages[s].second);
    }
    stageList.push_back({{"name", job.runs.front().stages[s].first}, {"seconds", median(values)}});
  }
  return {{"command", commandText},
          {"label", job.label},
          {"runs", job.runs.size()},
          {"median_seconds", median(seconds)},
          {"median_cpu_seconds", median(cpu)},
          {"peak_rss_kib", peak},
          {"exit_status", job.runs.back().exitStatus},
          {"load_before", loadBefore},
          {"load_after", loadAfter},
          {"stages", stageList}};
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::vector<Job> jobs;
  int i = 1;
  while (i < argc) {
    Job job;
    for (; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--") {
        ++i;
        break;
      }
      if (arg == "--repeat" && i + 1 < argc) {
        repeat = std::max(1, std::atoi(argv[++i]));
      } else if (arg == "--out" && i + 1 < argc) {
        job.outPath = argv[++i];
      } else if (arg == "--label" && i + 1 < argc) {
        job.label = argv[++i];
      } else if (arg == "--stages") {
        job.stages = true;
      } else {
        break;
      }
    }
    for (; i < argc && std::string(argv[i]) != ";"; ++i) job.command.push_back(argv[i]);
    if (i < argc) ++i;  // the ";"
    if (job.command.empty() || job.outPath.empty()) {
      std::fprintf(stderr,
                   "usage: recurva_bench_run --repeat N --out FILE.json -- COMMAND... "
                   "[\";\" --out FILE.json -- COMMAND...]\n");
      return 2;
    }
    job.command.push_back(nullptr);
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) {
    std::fprintf(stderr, "usage: recurva_bench_run --repeat N --out FILE.json -- COMMAND...\n");
    return 2;
  }

  const nlohmann::ordered_json loadBefore = loadAverages();
  for (int r = 0; r < repeat; ++r) {
    for (Job& job : jobs) {
      if (job.failed) continue;  // a failing command is reported, not retried
      const std::string stagesPath = job.stages ? job.outPath + ".stages" : "";
      job.runs.push_back(runOnce(job.command.data(), stagesPath));
      if (!stagesPath.empty()) std::remove(stagesPath.c_str());
      job.failed = job.runs.back().exitStatus != 0;
    }
  }
  const nlohmann::ordered_json loadAfter = loadAverages();
  bool allPassed = true;
  for (const Job& job : jobs) {
    std::ofstream out(job.outPath);
    out << reportOf(job, loadBefore, loadAfter)
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
    if (!out) {
      std::perror(job.outPath.c_str());
      return 1;
    }
    allPassed = allPassed && !job.failed;
  }
  return allPassed ? 0 : 1;
}
