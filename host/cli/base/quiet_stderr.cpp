#include "quiet_stderr.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Present when the program is built with a sanitizer (AddressSanitizer, UndefinedBehavior-,
// Leak-, ThreadSanitizer all share it); null otherwise.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace recurva::cli {

namespace {

std::mutex silenceMutex;
std::atomic<int> silenced{0};  // how many are silencing it now; read by the crash handler
int savedStderr = -1;          // the real standard error while silenced
int realStderr = -1;           // a lasting copy of the real standard error, once needed

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What a crash says on its way out. Writes only, as a signal handler may.
void writeText(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// A crash while standard error is silenced would otherwise end without a word: what the C
// library or the C++ runtime printed just before it (an assertion, a heap check, terminate) went
// to /dev/null. The handler says which signal it was on the real standard error, gives it back
// its descriptor, and lets the signal end the process as it would have.
void crashed(int signalNumber) {
  if (silenced.load() > 0 && realStderr >= 0) {
    const char* name = signalNumber == SIGSEGV  ? "SIGSEGV"
                       : signalNumber == SIGBUS ? "SIGBUS"
                       : signalNumber == SIGILL ? "SIGILL"
                       : signalNumber == SIGFPE ? "SIGFPE"
                                                : "SIGABRT";
    writeText(realStderr, "recurva: crashed with ");
    writeText(realStderr, name);
    writeText(realStderr,
              " while reading or writing an image file (the image libraries' own messages were "
              "silenced)\n");
    dup2(realStderr, STDERR_FILENO);
  }
  // The handler was reset on entry: the signal now does what it does by default.
  raise(signalNumber);
}

// Whether a sanitizer writes its reports to files of its own (log_path), which silencing does
// not touch: then they are left where they are asked to go.
bool sanitizerLogsToFiles() {
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    if (options && std::strstr(options, "log_path=")) return true;
  }
  return false;
}

// Called with the mutex held, while standard error is still the real one. Makes the lasting
// copy, sends sanitizer reports to it, and catches crashes whose signals are left to their
// default (a sanitizer's own handler, or one the caller set, stays).
void keepRealStderr() {
  if (realStderr >= 0) return;
  realStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (realStderr < 0) return;
  if (__sanitizer_set_report_fd && !sanitizerLogsToFiles()) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<long>(realStderr)));
  }
  for (const int signalNumber : kCrashSignals) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    const bool byDefault = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    if (!byDefault) continue;
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = crashed;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signalNumber, &handler, nullptr);
  }
}

}  // namespace

std::FILE* messageStream() {
  static std::FILE* const stream = [] {
    const std::lock_guard<std::mutex> lock(silenceMutex);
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
  std::fflush(stderr);
  keepRealStderr();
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
