#ifndef RECURVA_TESTS_CLI_RUN_COMMAND_H
#define RECURVA_TESTS_CLI_RUN_COMMAND_H

#include <optional>
#include <string>
#include <vector>

namespace cli_test {

struct CommandResult {
  int exitStatus = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs the built recurva with `arguments` in `folder`, standard input from /dev/null and both
// outputs captured (so it is never on a terminal). OFX_PLUGIN_PATH is removed from the
// environment unless `pluginPath` gives it a value.
CommandResult runRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::optional<std::string>& pluginPath = std::nullopt);

// A recurva started in the background, for tests that interrupt it.
class RunningRecurva {
 public:
  RunningRecurva(const std::vector<std::string>& arguments, const std::string& folder);
  ~RunningRecurva();  // waits for it
  RunningRecurva(const RunningRecurva&) = delete;
  RunningRecurva& operator=(const RunningRecurva&) = delete;

  void sendSignal(int signalNumber);
  CommandResult wait();
  int pid() const { return _pid; }
  // What it has written to stdout so far.
  std::string outputSoFar() const;

 private:
  int _pid = -1;
  std::string _captures;  // a folder of its own for the two outputs
};

// The number of lines of a text; a last line without '\n' counts.
int lineCount(const std::string& text);

}  // namespace cli_test

#endif
