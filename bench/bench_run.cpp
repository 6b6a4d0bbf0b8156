// recurva_bench_run: runs a command several times and writes, as JSON, its median wall time and
// its peak resident memory (the largest of the runs), for the report of `make bench`. With
// --stages, recurva reports where its time went (RECURVA_STAGE_TIMES) and the medians of those
// figures are written too: start-up (from the start of the process to the render's start, of
// which the loading of the libraries before main), reading, rendering, conversion,
// encoding/writing, ffmpeg's finish and the exit.
//
//   recurva_bench_run --repeat N --out FILE.json [--stages] [--label TEXT] -- COMMAND [ARGS...]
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
  long peakRssKiB;
  int exitStatus;
  std::vector<std::pair<std::string, double>> stages;
};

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
  Run run{seconds, usage.ru_maxrss, exitStatus, {}};  // ru_maxrss is in KiB on Linux
  if (!stagesPath.empty()) run.stages = stagesOf(stagesPath, secondsOf(start), secondsOf(end));
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}


}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string outPath;
  std::string label;
  bool stages = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (arg == "--label" && i + 1 < argc) {
      label = argv[++i];
    } else if (arg == "--stages") {
      stages = true;
    } else {
      break;
    }
  }
  if (i >= argc || outPath.empty()) {
    std::fprintf(stderr, "usage: recurva_bench_run --repeat N --out FILE.json -- COMMAND...\n");
    return 2;
  }
  char** command = argv + i;
  std::string commandText;
  for (char** a = command; *a; ++a) commandText += (a == command ? "" : " ") + std::string(*a);

  const std::string stagesPath = stages ? outPath + ".stages" : "";
  std::vector<Run> runs;
  for (int r = 0; r < repeat; ++r) {
    runs.push_back(runOnce(command, stagesPath));
    if (runs.back().exitStatus != 0) break;  // a failing command is reported, not retried
  }
  std::vector<double> seconds;
  long peak = 0;
  for (const Run& r : runs) {
    seconds.push_back(r.seconds);
    peak = std::max(peak, r.peakRssKiB);
  }
  nlohmann::ordered_json stageList = nlohmann::ordered_json::array();
  for (std::size_t s = 0; !runs.empty() && s < runs.front().stages.size(); ++s) {
    std::vector<double> values;
    for (const Run& r : runs) {
      if (s < r.stages.size()) values.push_back(r.stages[s].second);
    }
    stageList.push_back({{"name", runs.front().stages[s].first}, {"seconds", median(values)}});
  }
  if (!stagesPath.empty()) std::remove(stagesPath.c_str());
  const nlohmann::ordered_json report = {{"command", commandText},
                                         {"label", label},
                                         {"runs", runs.size()},
                                         {"median_seconds", median(seconds)},
                                         {"peak_rss_kib", peak},
                                         {"exit_status", runs.back().exitStatus},
                                         {"stages", stageList}};
  std::ofstream out(outPath);
  out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  if (!out) {
    std::perror(outPath.c_str());
    return 1;
  }
  return runs.back().exitStatus == 0 ? 0 : 1;
}
