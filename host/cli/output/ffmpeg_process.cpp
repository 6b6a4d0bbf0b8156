#include "ffmpeg_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "base/cli_error.h"
#include "base/safe_write.h"

extern char** environ;

namespace recurva::cli {

namespace {

// A full pipe would otherwise end the command line with SIGPIPE when ffmpeg stops reading; the
// failed write says the same and lets the temporary file be removed.
void ignoreBrokenPipes() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

std::string lastLine(std::FILE* file) {
  if (!file) return "";
  std::rewind(file);
  std::string last;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (!line.empty()) last = line;
  }
  return last;
}

}  // namespace

FfmpegProcess::FfmpegProcess(const std::string& program,
                             const std::vector<std::string>& arguments) {
  ignoreBrokenPipes();
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw failure(std::string("cannot start ffmpeg: ") + std::strerror(errno));
  }
  _messages = std::tmpfile();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (_messages) posix_spawn_file_actions_adddup2(&actions, fileno(_messages), STDERR_FILENO);
  // The child starts with the default signal actions (SIGPIPE is ignored here) and none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signalNumber : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signalNumber);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // From the start of the child until it is known to the interrupt's handler, an interrupt
  // waits (on another thread: it is held back on this one), so it never removes the files
  // while a child it does not know of goes on to make its output.
  sigset_t cleanupSignals;
  sigemptyset(&cleanupSignals);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cleanupSignals, signalNumber);
  sigset_t savedMask;
  pthread_sigmask(SIG_BLOCK, &cleanupSignals, &savedMask);
  std::optional<WriteScope> starting(std::in_place);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  if (error == 0) stopChildOnSignal(pid);
  starting.reset();
  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeEnds[0]);
  if (error != 0) {
    close(pipeEnds[1]);
    if (_messages) std::fclose(_messages);
    throw failure("cannot start ffmpeg ('" + program + "'): " + std::strerror(error) +
                  (error == ENOENT ? " (is ffmpeg installed and on the PATH?)" : ""));
  }
  _pid = pid;
  _input = pipeEnds[1];
}

FfmpegProcess::~FfmpegProcess() {
  if (_input >= 0) close(_input);
  if (_pid > 0) {
    kill(_pid, SIGKILL);
    reap();
  }
  if (_messages) std::fclose(_messages);
}

void FfmpegProcess::reap() {
  int status = 0;
  while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
  }
  stopChildOnSignal(0);
  _status = status;
  _pid = -1;
}

std::string FfmpegProcess::failureText() {
  std::string how;
  if (WIFSIGNALED(_status)) {
    how = std::string("ffmpeg was killed (") + strsignal(WTERMSIG(_status)) + ")";
  } else {
    how = "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(_status)) + ")";
  }
  const std::string said = lastLine(_messages);
  return said.empty() ? how : how + ": " + said;
}

void FfmpegProcess::write(const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(_input, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      // It stopped reading: it has ended or is ending; its own account says why.
      close(_input);
      _input = -1;
      reap();
      throw failure(failureText());
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
}

void FfmpegProcess::finish() {
  close(_input);
  _input = -1;
  reap();
  if (!WIFEXITED(_status) || WEXITSTATUS(_status) != 0) throw failure(failureText());
}

}  // namespace recurva::cli
