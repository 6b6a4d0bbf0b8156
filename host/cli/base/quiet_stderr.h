#ifndef RECURVA_CLI_QUIET_STDERR_H
#define RECURVA_CLI_QUIET_STDERR_H

#include <cstdio>

// Some of OpenImageIO's format libraries print their own complaints on standard error (libpng:
// "libpng error: ..."), besides the error OpenImageIO reports. Our messages are one line, so
// their output is silenced while a file is read or written. Files are written on several
// threads at once and standard error is one per process, so it stays silenced while any of them
// is; the command line's own messages go through messageStream(), which always reaches it.
// What must never be silenced is not: a sanitizer's reports go to the real standard error, and a
// crash while silenced says so there before the signal ends the process.
namespace recurva::cli {

class SilencedStderr {
 public:
  SilencedStderr();
  ~SilencedStderr();
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;
};

// The process's standard error as it was before any silencing (unbuffered, like stderr).
std::FILE* messageStream();

}  // namespace recurva::cli

#endif
