/*
 * Shows how far a render has come on one terminal line. Each frameDone raises the count and
 * redraws the whole line from progressText, which works only from its arguments. An open flag
 * remembers that a drawn line still lacks its line break, which finish or the destructor then
 * writes. Nothing here locks, so calls on one ProgressLine must not overlap.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>

namespace recurva::cli {

namespace {

// Rounds to whole seconds before splitting them, so 59.6 gives 1:00 and not 0:60; 3725 gives
// 1:02:05.
std::string clockText(double seconds) {
  const long long whole = static_cast<long long>(std::llround(seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole / 60 % 60;
  const long long rest = whole % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
  }
  return text;
}

}  // namespace

std::string progressText(int done, int total, double elapsedSeconds) {
  // A still is one picture, not "frame 0/1".
  if (total == 1) {
    if (done < 1) return "rendering the picture";
    char seconds[48];
    std::snprintf(seconds, sizeof seconds, "%.1f s", elapsedSeconds);
    return std::string("picture rendered and written in ") + seconds;
  }
  std::string text = "frame " + std::to_string(done) + "/" + std::to_string(total);
  // Past this point the rate is above zero, as the divisions by it below need.
  if (done <= 0 || elapsedSeconds <= 0.0) return text;
  const double rate = done / elapsedSeconds;
  char rateText[48];
  if (rate >= 1.0) {
    std::snprintf(rateText, sizeof rateText, "  %.1f frames/s", rate);
  } else {
    std::snprintf(rateText, sizeof rateText, "  %.1f s/frame", 1.0 / rate);
  }
  text += rateText;
  // Assumes the average rate so far holds: 3 of 12 frames in 12 s is 0.25 a second, so 9 more take
  // 0:36.
  if (done < total) text += "  " + clockText((total - done) / rate) + " left";
  return text;
}

ProgressLine::ProgressLine(int total, bool enabled, std::FILE* stream)
    : _total(total), _enabled(enabled), _stream(stream), _start(std::chrono::steady_clock::now()) {
  draw();
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::frameDone() {
  ++_done;
  draw();
}

void ProgressLine::finish() {
  if (_open) std::fputc('\n', _stream);
  _open = false;
}

void ProgressLine::draw() {
  if (!_enabled) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
  // Back to the line's start, the text, then clear what a longer earlier text left behind.
  std::fprintf(_stream, "\r%s\033[K", progressText(_done, _total, elapsed).c_str());
  // The text ends without a line break, so a buffered stream could hold it back.
  std::fflush(_stream);
  _open = true;
}

bool progressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

}  // namespace recurva::cli
