// recurva_bench_run: runs a command several times and writes, as JSON, its median wall time and
// its peak resident memory (the largest of the runs), for the report of `make bench`.
//
//   recurva_bench_run --repeat N --out FILE.json -- COMMAND [ARGS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds;
  long peakRssKiB;
  int exitStatus;
};

Run runOnce(char** command) {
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
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {seconds, usage.ru_maxrss, exitStatus};  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string outPath;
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

  std::vector<Run> runs;
  for (int r = 0; r < repeat; ++r) {
    runs.push_back(runOnce(command));
    if (runs.back().exitStatus != 0) break;  // a failing command is reported, not retried
  }
  std::vector<double> seconds;
  long peak = 0;
  for (const Run& r : runs) {
    seconds.push_back(r.seconds);
    peak = std::max(peak, r.peakRssKiB);
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds.size() % 2
                            ? seconds[seconds.size() / 2]
                            : 0.5 * (seconds[seconds.size() / 2 - 1] + seconds[seconds.size() / 2]);
  const nlohmann::ordered_json report = {{"command", commandText},
                                         {"runs", runs.size()},
                                         {"median_seconds", median},
                                         {"peak_rss_kib", peak},
                                         {"exit_status", runs.back().exitStatus}};
  std::ofstream out(outPath);
  out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  if (!out) {
    std::perror(outPath.c_str());
    return 1;
  }
  return runs.back().exitStatus == 0 ? 0 : 1;
}
