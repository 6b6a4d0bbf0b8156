#include "run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "temp_folder.h"

extern char** environ;

namespace cli_test {

CommandResult runRecurva(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::optional<std::string>& pluginPath) {
  TempFolder captures;
  const std::string outPath = captures.file("out");
  const std::string errPath = captures.file("err");

  std::vector<std::string> argumentText = {RECURVA_EXECUTABLE};
  argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentText) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentText;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "OFX_PLUGIN_PATH=", 16) != 0) environmentText.push_back(*entry);
  }
  if (pluginPath) environmentText.push_back("OFX_PLUGIN_PATH=" + *pluginPath);
  std::vector<char*> envp;
  for (std::string& text : environmentText) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + argumentText[0]);

  int status = 0;
  waitpid(child, &status, 0);
  CommandResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readBytes(outPath);
  result.err = readBytes(errPath);
  return result;
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace cli_test
