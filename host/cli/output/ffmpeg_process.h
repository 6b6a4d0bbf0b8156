#ifndef RECURVA_CLI_FFMPEG_PROCESS_H
#define RECURVA_CLI_FFMPEG_PROCESS_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// The ffmpeg program as a child process, fed on its standard input. It is started from an
// argument vector found on the PATH, never through a shell, so no file name or option can run
// anything else; its messages go to a temporary file, read back only to explain a failure.
// An interrupt of the command line kills it (see base/safe_write.h).
namespace recurva::cli {

class FfmpegProcess {
 public:
  // Starts `program` with `arguments` (without argv[0]). Throws CliError naming ffmpeg when it
  // cannot be started (not on the PATH, not executable).
  FfmpegProcess(const std::string& program, const std::vector<std::string>& arguments);
  // Kills and reaps it if it still runs.
  ~FfmpegProcess();
  FfmpegProcess(const FfmpegProcess&) = delete;
  FfmpegProcess& operator=(const FfmpegProcess&) = delete;

  // Writes all of the bytes to its standard input. Throws CliError naming ffmpeg when it has
  // gone (what it said, or how it ended).
  void write(const unsigned char* bytes, std::size_t count);
  // Closes its input and waits for it; throws CliError naming ffmpeg unless it exited with 0.
  void finish();

 private:
  std::string failureText();  // how it ended and its last message, after it was reaped
  void reap();

  pid_t _pid = -1;
  int _input = -1;
  std::FILE* _messages = nullptr;
  int _status = 0;
};

}  // namespace recurva::cli

#endif
