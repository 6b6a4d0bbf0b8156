#ifndef RECURVA_CLI_PROGRESS_H
#define RECURVA_CLI_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <string>

namespace recurva::cli {

// The text of the progress line: frames done of the total, the rate and the time left, e.g.
// "frame 12/48  3.2 frames/s  0:11 left". The rate and time left appear once a frame is done.
// A still (a total of 1) reads "rendering the picture", then the time it took.
std::string progressText(int done, int total, double elapsedSeconds);

// A progress line redrawn in place on a terminal. Silent when disabled: off a terminal or with
// --quiet the command line prints nothing but errors.
class ProgressLine {
 public:
  ProgressLine(int total, bool enabled, std::FILE* stream = stderr);
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void frameDone();
  // Ends the line so that other output starts on a fresh one; the next frame draws a new line.
  // Also done on destruction.
  void finish();

 private:
  void draw();

  int _total;
  int _done = 0;
  bool _enabled;
  bool _open = false;
  std::FILE* _stream;
  std::chrono::steady_clock::time_point _start;
};

// Whether progress should be shown on standard error: not quiet and a terminal.
bool progressWanted(bool quiet);

}  // namespace recurva::cli

#endif
