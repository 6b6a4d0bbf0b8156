#include "safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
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
      // A signal the parent ignores stays ignored (nohup, or a shell's background job): the
      // run is meant to outlive it.
      struct sigaction current {};
      if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        continue;
      }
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

constexpr const char* kNotAFileToReplace =
    "it is a device, a pipe or a socket, not a file to replace";

std::string cannotWrite(const std::string& target, const std::string& cause) {
  return "cannot write '" + target + "': " + cause;
}

// mkstemps's random part: six letters or digits.
bool isRandomPart(const std::string& text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// The files open in the processes this machine lets us look into, leaving out the descriptors
// `own` of this process.
std::set<FileIdentity> openFiles(const std::set<int>& own) {
  std::set<FileIdentity> open;
  const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  if (!processes) return open;
  const std::string self = std::to_string(getpid());
  while (const dirent* process = readdir(processes.get())) {
    const std::string pid = process->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    const std::string fdFolder = "/proc/" + pid + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(fdFolder.c_str()), closedir);
    if (!fds) continue;  // gone, or not ours to see
    while (const dirent* fd = readdir(fds.get())) {
      if (fd->d_name[0] == '.') continue;
      if (pid == self && own.count(std::atoi(fd->d_name)) != 0) continue;
      struct stat info;
      if (fstatat(dirfd(fds.get()), fd->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
        open.insert({info.st_dev, info.st_ino});
      }
    }
  }
  return open;
}

}  // namespace

bool isTemporaryFileName(const std::string& name) {
  // "." + target name + "." + six random characters + the target's extension.
  if (name.size() < 9 || name[0] != '.') return false;
  const std::string rest = name.substr(1);
  for (const std::string& extension : {std::string(), extensionOf(rest)}) {
    if (rest.size() < extension.size() + 8) continue;
    const std::string stem = rest.substr(0, rest.size() - extension.size());
    const std::string target = stem.substr(0, stem.size() - 7);
    if (stem[stem.size() - 7] == '.' && isRandomPart(stem.substr(stem.size() - 6)) &&
        extensionOf(target) == extension) {
      return true;
    }
  }
  return false;
}

void removeLeftoversOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!cleaned.insert(folder).second) return;
  removeLeftovers(folder);
}

int removeLeftovers(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return 0;
  const int folderFd = dirfd(dir.get());
  struct Leftover {
    std::string name;
    FileIdentity identity;
    int fd;
  };
  std::vector<Leftover> leftovers;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!isTemporaryFileName(name)) continue;
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    if (now - info.st_mtime < kLeftoverAgeSeconds) continue;
    // A live writer holds its file's lock; holding it here in turn keeps another cleaning run
    // off it too.
    const int fd = openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    const bool same =
        fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
    if (!same || (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
      close(fd);
      continue;
    }
    leftovers.push_back({name, {info.st_dev, info.st_ino}, fd});
  }
  int removed = 0;
  if (!leftovers.empty()) {
    std::set<int> own;
    for (const Leftover& leftover : leftovers) own.insert(leftover.fd);
    const std::set<FileIdentity> open = openFiles(own);
    for (const Leftover& leftover : leftovers) {
      struct stat info;
      if (open.count(leftover.identity) == 0 &&
          fstatat(folderFd, leftover.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          info.st_dev == leftover.identity.device && info.st_ino == leftover.identity.inode &&
          unlinkat(folderFd, leftover.name.c_str(), 0) == 0) {
        ++removed;
      }
      close(leftover.fd);
    }
  }
  return removed;
}

std::string writtenPathOf(const std::string& target) {
  struct stat info;
  if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  char* resolved = realpath(target.c_str(), nullptr);
  if (!resolved) {
    throw failure(cannotWrite(target, "it is a symbolic link to nothing (" +
                                          std::string(std::strerror(errno)) +
                                          "): not writing through it"));
  }
  std::string path(resolved);
  std::free(resolved);
  return path;
}

void refuseWriteProtected(const std::string& target) {
  const std::string path = writtenPathOf(target);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES) return;
  throw failure(cannotWrite(target, "the file is write-protected (--force replaces it)"));
}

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
  if (fileNameOf(_target).empty()) throw failure(cannotWrite(_target, "it names a folder"));
  _writtenPath = writtenPathOf(_target);
  const std::string folder = folderOf(_writtenPath);
  const std::string name = fileNameOf(_writtenPath);
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) {
    throw failure("cannot write '" + _target + "': folder '" + folder +
                  "': " + std::strerror(errno));
  }
  if (!S_ISDIR(folderInfo.st_mode)) {
    throw failure("cannot write '" + _target + "': '" + folder + "' is not a folder");
  }
  struct stat targetInfo;
  if (stat(_writtenPath.c_str(), &targetInfo) == 0) {
    if (S_ISDIR(targetInfo.st_mode)) throw failure(cannotWrite(_target, "it is a folder"));
    // The rename would put a file in the place of a device (/dev/null), a pipe or a socket.
    if (!S_ISREG(targetInfo.st_mode)) throw failure(cannotWrite(_target, kNotAFileToReplace));
  }
  removeLeftoversOnce(folder);

  const std::string extension = extensionOf(name);
  std::string pattern = folder + "/." + name + ".XXXXXX" + extension;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  _fd = mkostemps(buffer.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (_fd < 0) {
    throw failure(cannotWrite(_target, "folder '" + folder + "': " + std::strerror(errno)));
  }
  _temporaryPath = buffer.data();
  _signalSlot = setPending(_temporaryPath);
  // Tells a later run's cleaning that this file is alive (a failure only leaves it to the age
  // and open-file checks).
  flock(_fd, LOCK_EX | LOCK_NB);
}

PendingFile::~PendingFile() {
  if (!_committed) {
    clearPending(_signalSlot);
    unlink(_temporaryPath.c_str());
  }
  if (_fd >= 0) close(_fd);
}

void PendingFile::commit() {
  struct stat targetInfo;
  const mode_t mode =
      stat(_writtenPath.c_str(), &targetInfo) == 0 ? (targetInfo.st_mode & 07777) : newFileMode();
  closeFlushed(mode, _target);
  if (rename(_temporaryPath.c_str(), _writtenPath.c_str()) != 0) {
    throw failure(cannotWrite(_target, std::strerror(errno)));
  }
  _committed = true;
  clearPending(_signalSlot);
  flushFolder();
}

void PendingFile::closeFlushed(mode_t mode, const std::string& target) {
  if (_fd < 0) return;
  // A file system that keeps no permissions (FAT: the kernel's refuses with EPERM, FUSE's has
  // no such call) gives every file the same ones: the file is written all the same.
  if (fchmod(_fd, mode) != 0 && errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
    throw failure(cannotWrite(target, std::strerror(errno)));
  }
  if (fsync(_fd) != 0) throw failure(cannotWrite(target, std::strerror(errno)));
  // A failed close may be the first word of a failed write (NFS): the file is not whole then.
  const int fd = _fd;
  _fd = -1;
  if (close(fd) != 0) throw failure(cannotWrite(target, std::strerror(errno)));
}

void PendingFile::flushFolder() const {
  // The rename is on the disk only when the folder is; filesystems that cannot flush a folder
  // (EINVAL) keep their names some other way.
  const int folderFd = open(folderOf(_writtenPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    const bool flushed = fsync(folderFd) == 0 || errno == EINVAL;
    const int flushError = errno;
    close(folderFd);
    if (!flushed) {
      throw failure(cannotWrite(_target, "the folder could not be flushed to the disk: " +
                                             std::string(std::strerror(flushError))));
    }
  }
}

bool PendingFile::commitAsNew(const std::string& target) {
  closeFlushed(newFileMode(), target);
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
  _writtenPath = target;
  _committed = true;
  clearPending(_signalSlot);
  flushFolder();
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
