/*
 * Points file descriptor 2 at /dev/null while at least one `SilencedStderr` exists, and offers a
 * separate stream to the real standard error. A count under one mutex lets overlapping objects on
 * several threads share the redirection: the first saves and replaces the descriptor, the last
 * restores it.
 */
#include "quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace recurva::cli {

namespace {

std::mutex silenceMutex;
int silenced = 0;      // how many are silencing it now
int savedStderr = -1;  // the real standard error while silenced

}  // namespace

std::FILE* messageStream() {
  static std::FILE* const stream = [] {
    const std::lock_guard<std::mutex> lock(silenceMutex);
    // While silenced, descriptor 2 leads to /dev/null, so the saved descriptor is the one to
    // duplicate.
    const int fd = fcntl(savedStderr >= 0 ? savedStderr : STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!file) return stderr;
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }();
  return stream;
}

SilencedStderr::SilencedStderr() {
  const std::lock_guard<std::mutex> lock(silenceMutex);
  if (silenced++ > 0) return;
  // Text still buffered must leave before the descriptor changes, or it would be lost.
  std::fflush(stderr);
  savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedStderr >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
  if (devNull >= 0) close(devNull);
}

SilencedStderr::~SilencedStderr() {
  const std::lock_guard<std::mutex> lock(silenceMutex);
  if (--silenced > 0) return;
  std::fflush(stderr);
  if (savedStderr >= 0) {
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    savedStderr = -1;
  }
}

}  // namespace recurva::cli
