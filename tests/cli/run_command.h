#ifndef RECURVA_TESTS_CLI_RUN_COMMAND_H
#define RECURVA_TESTS_CLI_RUN_COMMAND_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

struct CommandResult {
  int exitStatus = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  double cpuSeconds = 0.0;  // user and system time of the command and the children it waited for
  double wallSeconds = 0.0;
  long peakRssKiB = 0;  // the largest resident size of the command or of a child it waited for
};

// Environment entries ("NAME=VALUE") that replace the test's own ones of the same name.
using Environment = std::vector<std::string>;

// Runs the built recurva with `arguments` in `folder`, standard input from /dev/null and both
// outputs captured (so it is never on a terminal). OFX_PLUGIN_PATH is removed from the
// environment unless `pluginPath` gives it a value.
CommandResult runRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::optional<std::string>& pluginPath = std::nullopt,
                         const Environment& environment = {});
// The same through a launcher: `launcher` (a program and its arguments) runs recurva.
CommandResult runRecurvaThrough(const std::vector<std::string>& launcher,
                                const std::vector<std::string>& arguments,
                                const std::string& folder);

// A recurva started in the background, for tests that interrupt it.
class RunningRecurva {
 public:
  RunningRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                 const Environment& environment = {});
  ~RunningRecurva();  // waits for it
  RunningRecurva(const RunningRecurva&) = delete;
  RunningRecurva& operator=(const RunningRecurva&) = delete;

  void sendSignal(int signalNumber);
  int pid() const { return _pid; }
  CommandResult wait();
  // What it has written to stdout so far.
  std::string outputSoFar() const;

 private:
  int _pid = -1;
  std::string _captures;
  std::chrono::steady_clock::time_point _start;  // a folder of its own for the two outputs
};

// Runs another program (found on the PATH) with `arguments`, its outputs captured.
CommandResult runProgram(const std::vector<std::string>& arguments);

// The number of lines of a text; a last line without '\n' counts.
int lineCount(const std::string& text);

}  // namespace cli_test

#endif
