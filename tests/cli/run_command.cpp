/*
 * Runs programs as child processes for the tests and collects their exit status, outputs, times
 * and peak memory. A caller takes the start time and a capture folder, spawns the child with its
 * outputs going to files there, and waitFor reaps it and reads those files back. Files instead of
 * pipes mean that a child with much output cannot block on a full pipe while the test waits.
 * RunningRecurva splits the same steps between its constructor and wait(), so that a test can act
 * while the child runs.
 */
#include "run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "temp_folder.h"

extern char** environ;

namespace cli_test {

namespace {

// Standard input from /dev/null, the two outputs into files "out" and "err" of `captures`.
void captureOutputs(posix_spawn_file_actions_t* actions, const std::string& captures) {
  const std::string outPath = captures + "/out";
  const std::string errPath = captures + "/err";
  posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// Spawns recurva in `folder` with its outputs going to files in `captures`; returns its pid.
int spawnRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                 const std::optional<std::string>& pluginPath, const Environment& environment,
                 const std::string& captures, const std::vector<std::string>& launcher = {}) {
  // A launcher's words go first, so its program becomes argv[0] and recurva's path is just one of
  // its arguments. posix_spawn does not search the PATH, so argv[0] must be a path.
  std::vector<std::string> argumentText = launcher;
  argumentText.push_back(RECURVA_EXECUTABLE);
  argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so argumentText must not change from here
  // until the spawn; the same holds for environmentText below.
  for (std::string& text : argumentText) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentText;
  const auto replaced = [&](const char* entry) {
    for (const std::string& given : environment) {
      // The length compared includes the '=', so a given "HOME=/x" compares 5 characters and
      // replaces "HOME=/root" but not "HOMEPAGE=y". Every given entry therefore needs its '='.
      const std::size_t name = given.find('=') + 1;
      if (std::strncmp(entry, given.c_str(), name) == 0) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry; ++entry) {
    // 16 is the length of "OFX_PLUGIN_PATH=". The variable is dropped even when no value is given,
    // so a setting in the developer's shell cannot change which plugin a test finds.
    if (std::strncmp(*entry, "OFX_PLUGIN_PATH=", 16) != 0 && !replaced(*entry)) {
      environmentText.push_back(*entry);
    }
  }
  if (pluginPath) environmentText.push_back("OFX_PLUGIN_PATH=" + *pluginPath);
  environmentText.insert(environmentText.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& text : environmentText) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added, so the child changes folder before it opens the
  // capture files; a relative captures path would be resolved inside `folder`.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  captureOutputs(&actions, captures);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, and `child` is not to be used after a failure.
  if (spawned != 0) throw std::runtime_error("cannot run " + argumentText[0]);
  return child;
}

CommandResult waitFor(int pid, const std::string& captures,
                      std::chrono::steady_clock::time_point start) {
  int status = 0;
  struct rusage usage {};
  // wait4 reaps this one child and gives its own usage, whereas getrusage(RUSAGE_CHILDREN) would
  // add up all the children reaped so far.
  wait4(pid, &status, 0, &usage);
  CommandResult result;
  // The clock is read before the capture files are, so that reading them does not count as run
  // time.
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  result.peakRssKiB = usage.ru_maxrss;
  // A child ended by SIGINT (2) gives 130, the number a shell reports.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readBytes(captures + "/out");
  result.err = readBytes(captures + "/err");
  return result;
}

}  // namespace

CommandResult runRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::optional<std::string>& pluginPath,
                         const Environment& environment) {
  TempFolder captures;
  const std::string path = captures.path().string();
  // Taken before the spawn, so the wall time includes starting the process. `captures` has to live
  // until waitFor has read both files.
  const auto start = std::chrono::steady_clock::now();
  return waitFor(spawnRecurva(arguments, folder, pluginPath, environment, path), path, start);
}

CommandResult runRecurvaThrough(const std::vector<std::string>& launcher,
                                const std::vector<std::string>& arguments,
                                const std::string& folder) {
  TempFolder captures;
  const std::string path = captures.path().string();
  const auto start = std::chrono::steady_clock::now();
  return waitFor(spawnRecurva(arguments, folder, std::nullopt, {}, path, launcher), path, start);
}

RunningRecurva::RunningRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                               const Environment& environment)
    : _start(std::chrono::steady_clock::now()) {
  // The capture folder is made beside `folder`, not in it, so that it does not show up among the
  // files a test lists there. mkdtemp replaces the X's in place, after which `pattern` is the real
  // name.
  std::string pattern = folder + "/../recurva-captures-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a capture folder");
  _captures = pattern;
  _pid = spawnRecurva(arguments, folder, std::nullopt, environment, _captures);
}

RunningRecurva::~RunningRecurva() {
  // A positive _pid means that wait() has not been called yet. The child must have ended before
  // its capture folder is removed, and the error_code overload keeps a failed removal from
  // throwing out of the destructor.
  if (_pid > 0) wait();
  std::error_code ignored;
  std::filesystem::remove_all(_captures, ignored);
}

void RunningRecurva::sendSignal(int signalNumber) { kill(_pid, signalNumber); }

CommandResult RunningRecurva::wait() {
  const CommandResult result = waitFor(_pid, _captures, _start);
  // Marks the child as reaped, so that the destructor does not wait for it a second time.
  _pid = -1;
  return result;
}

// Reads the file the child may still be writing; text held in the child's own buffers is not in it
// yet.
std::string RunningRecurva::outputSoFar() const { return readBytes(_captures + "/out"); }

CommandResult runProgram(const std::vector<std::string>& arguments) {
  TempFolder captures;
  std::vector<std::string> argumentText = arguments;
  std::vector<char*> argv;
  for (std::string& text : argumentText) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  captureOutputs(&actions, captures.path().string());
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  // Unlike spawnRecurva, this searches the PATH, stays in the test's current folder and passes the
  // test's environment on unchanged.
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + arguments.at(0));
  return waitFor(child, captures.path().string(), start);
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  // Counts a last line without a newline: "a\nb" gives 2, "a\n" gives 1 and an empty text 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace cli_test
