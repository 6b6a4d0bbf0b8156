/*
 * Builds the version report from facts already gathered, and gathers one of them by running a
 * program. ffmpegVersion spawns the program with its standard output on a pipe, drains the pipe,
 * reaps the child and passes the first line to ffmpegVersionIn, which picks out the version word.
 * A failure on that path becomes an empty optional, which versionText turns into a line of its
 * own.
 */
#include "version_text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

extern char** environ;

namespace recurva::cli {

std::string versionText(const VersionFacts& facts) {
  std::string text = "recurva " + facts.recurva + "\n";
  if (!facts.pluginPath.empty()) {
    text += "plug-in: " + (facts.plugin.empty() ? std::string("(not loaded)") : facts.plugin) +
            ", " + facts.pluginPath + " (" + facts.pluginHow + ")";
    if (!facts.pluginProblem.empty()) text += ": " + facts.pluginProblem;
    text += "\n";
  } else {
    text += "plug-in: not found: " + facts.pluginProblem + "\n";
  }
  text += "OpenImageIO " + facts.openImageIo + "\n";
  text += "ffmpeg " + (facts.ffmpeg ? *facts.ffmpeg : std::string("not found on the PATH")) + "\n";
  return text;
}

std::optional<std::string> ffmpegVersionIn(const std::string& firstLine) {
  std::istringstream words(firstLine);
  std::string program, label, version;
  if (!(words >> program >> label >> version) || program != "ffmpeg" || label != "version") {
    return std::nullopt;
  }
  return version;
}

std::optional<std::string> ffmpegVersion(const std::string& program) {
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy that adddup2 puts on its
  // standard output does not carry the flag and stays open.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> arguments = {const_cast<char*>(program.c_str()),
                                  const_cast<char*>("-version"), nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the loop below: while it is open, read would never
  // report the end of the output.
  close(pipeEnds[1]);
  std::string output;
  if (spawned == 0) {
    // Read to the end, so the program never blocks on a full pipe; only the first line counts.
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got > 0) {
        // The limit is tested before appending, so output can pass it by less than one buffer:
        // 65535 bytes held plus 4096 read gives 69631. Later bytes are read and dropped.
        if (output.size() < 65536) output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    int status = 0;
    // Reaps the child so that no zombie is left. Its exit status is not looked at; the printed
    // text alone decides.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  // Without a newline, find gives npos and substr takes the whole output.
  return ffmpegVersionIn(output.substr(0, output.find('\n')));
}

}  // namespace recurva::cli
