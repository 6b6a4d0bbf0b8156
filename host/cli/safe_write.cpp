#include "safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cli_error.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace recurva::cli {

namespace {

// The temporary files to remove when a signal ends the program, one slot per file pending at
// once (frames are written on several threads). Plain buffers, because the handler may only use
// async-signal-safe calls: a slot's path is written while the slot is claimed and not yet
// published, and the handler reads only published slots.
constexpr int kPendingSlots = 256;
struct PendingSlot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 published
  char path[4096];
};
PendingSlot pendingSlots[kPendingSlots];
// A child process (ffmpeg) to stop and reap before its output file is removed; 0 for none.
std::atomic<pid_t> childToStop{0};

// Writes under way outside an interruption point, over all threads, and this thread's own
// (the handler may run on a writing thread, which it does not wait for).
std::atomic<int> busyWrites{0};
thread_local int busyWritesHere = 0;
std::atomic<bool> interrupted{false};

// Stops this thread for good: the interrupt's handler ends the process.
[[noreturn]] void parkForGood() {
  for (;;) pause();
}

extern "C" void removePendingAndReraise(int signalNumber) {
  interrupted.store(true);
  const pid_t child = childToStop.load();
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // Other writers stop at their next interruption point, a strip of rows away at most; a
  // writer stuck elsewhere does not hold the exit up for more than a second.
  const timespec step{0, 1000000};
  for (int waited = 0; waited < 1000 && busyWrites.load() - busyWritesHere > 0; ++waited) {
    nanosleep(&step, nullptr);
  }
  for (PendingSlot& slot : pendingSlots) {
    if (slot.state.load() == 2) unlink(slot.path);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void installSignalCleanup() {
  static const bool installed = [] {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      std::signal(signalNumber, removePendingAndReraise);
    }
    return true;
  }();
  (void)installed;
}

// The slot holding the path, or -1 when it is too long or every slot is taken (then an
// interrupt may leave that one temporary file; nothing else changes).
int setPending(const std::string& path) {
  if (path.size() >= sizeof pendingSlots[0].path) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = 0;
    if (pendingSlots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(pendingSlots[i].path, path.c_str(), path.size() + 1);
      pendingSlots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void clearPending(int slot) {
  if (slot >= 0) pendingSlots[slot].state.store(0);
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension with its dot, so writers that look at the name see the right one.
std::string extensionOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return fileName.substr(dot);
}

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

WriteScope::WriteScope() {
  installSignalCleanup();
  ++busyWritesHere;
  busyWrites.fetch_add(1);
  interruptionPoint();
}

WriteScope::~WriteScope() {
  busyWrites.fetch_sub(1);
  --busyWritesHere;
}

void interruptionPoint() {
  if (busyWritesHere == 0 || !interrupted.load()) return;
  busyWrites.fetch_sub(1);
  --busyWritesHere;
  parkForGood();
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

PendingFile::PendingFile(std::string target) : _target(std::move(target)) {
  installSignalCleanup();
  const std::string folder = folderOf(_target);
  const std::string name = fileNameOf(_target);
  if (name.empty()) throw failure("cannot write '" + _target + "': it names a folder");
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) {
    throw failure("cannot write '" + _target + "': folder '" + folder +
                  "': " + std::strerror(errno));
  }
  if (!S_ISDIR(folderInfo.st_mode)) {
    throw failure("cannot write '" + _target + "': '" + folder + "' is not a folder");
  }
  struct stat targetInfo;
  if (stat(_target.c_str(), &targetInfo) == 0 && S_ISDIR(targetInfo.st_mode)) {
    throw failure("cannot write '" + _target + "': it is a folder");
  }

  const std::string extension = extensionOf(name);
  std::string pattern = folder + "/." + name + ".XXXXXX" + extension;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    throw failure("cannot write '" + _target + "': folder '" + folder +
                  "': " + std::strerror(errno));
  }
  close(fd);
  _temporaryPath = buffer.data();
  _signalSlot = setPending(_temporaryPath);
}

PendingFile::~PendingFile() {
  if (!_committed) {
    clearPending(_signalSlot);
    unlink(_temporaryPath.c_str());
  }
}

void PendingFile::commit() {
  struct stat targetInfo;
  const mode_t mode =
      stat(_target.c_str(), &targetInfo) == 0 ? (targetInfo.st_mode & 07777) : newFileMode();
  if (chmod(_temporaryPath.c_str(), mode) != 0 ||
      rename(_temporaryPath.c_str(), _target.c_str()) != 0) {
    throw failure("cannot write '" + _target + "': " + std::strerror(errno));
  }
  _committed = true;
  clearPending(_signalSlot);
}

bool PendingFile::commitAsNew(const std::string& target) {
  if (chmod(_temporaryPath.c_str(), newFileMode()) != 0) {
    throw failure("cannot write '" + target + "': " + std::strerror(errno));
  }
  // renameat2 with no-replace where the file system has it, a hard link (which fails on an
  // existing name just as well) where it does not.
  bool named = syscall(SYS_renameat2, AT_FDCWD, _temporaryPath.c_str(), AT_FDCWD, target.c_str(),
                       RENAME_NOREPLACE) == 0;
  if (!named && (errno == EINVAL || errno == ENOSYS)) {
    named = link(_temporaryPath.c_str(), target.c_str()) == 0;
    if (named) unlink(_temporaryPath.c_str());
  }
  if (!named) {
    if (errno == EEXIST) return false;
    throw failure("cannot write '" + target + "': " + std::strerror(errno));
  }
  _target = target;
  _committed = true;
  clearPending(_signalSlot);
  return true;
}

void stopChildOnSignal(pid_t child) {
  installSignalCleanup();
  childToStop.store(child);
}

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void refuseToOverwriteInput(const std::string& input, const std::string& output) {
  if (isSameFile(input, output)) {
    throw failure("refusing to write '" + output + "': it is the input file '" + input + "'");
  }
}

}  // namespace recurva::cli
