/*
 * Lets tests of file permissions mean something under root, who passes such checks. A body runs in
 * a forked child that first gives up root, and its verdict returns as the exit status. Programs
 * get a command prefix that lowers their rights instead.
 */
#include "unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace cli_test {
namespace {

struct Ids {
  uid_t uid;
  gid_t gid;
};

Ids nobody() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) throw std::runtime_error("there is no user nobody to test as");
  return {entry->pw_uid, entry->pw_gid};
}

}  // namespace

bool runningAsRoot() { return geteuid() == 0; }

void giveToUnprivileged(const std::filesystem::path& folder) {
  if (!runningAsRoot()) return;
  const Ids ids = nobody();
  auto give = [&](const std::filesystem::path& path) {
    // lchown changes a symbolic link itself, not its target outside the folder.
    if (lchown(path.c_str(), ids.uid, ids.gid) != 0) {
      throw std::runtime_error("cannot give " + path.string() + " to nobody");
    }
  };
  give(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    give(entry.path());
  }
}

bool passesUnprivileged(const std::function<void()>& body) {
  const Ids ids = runningAsRoot() ? nobody() : Ids{geteuid(), getegid()};
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The user id goes last, because without root the groups can no longer be changed.
    if (runningAsRoot() && (setgroups(0, nullptr) != 0 || setgid(ids.gid) != 0 ||
                            setuid(ids.uid) != 0 || geteuid() == 0)) {
      _exit(2);
    }
    // Runs on a copy of memory: variables the body sets do not reach the parent.
    body();
    std::fflush(nullptr);
    // _exit skips the exit handlers inherited from the parent.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> unprivilegedCommand(const std::string& program,
                                             const std::filesystem::path& folder) {
  if (!runningAsRoot()) return {};
  const Ids ids = nobody();
  const bool reachable = passesUnprivileged([&] {
    if (access(program.c_str(), X_OK) != 0) std::_Exit(3);
  });
  // When nobody cannot execute the program, it stays root but without capabilities, so the folder
  // keeps its owner.
  if (!reachable) {
    return {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"};
  }
  giveToUnprivileged(folder);
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(ids.uid),
          "--regid=" + std::to_string(ids.gid), "--clear-groups", "--"};
}

}  // namespace cli_test
