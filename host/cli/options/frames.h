#ifndef RECURVA_CLI_FRAMES_H
#define RECURVA_CLI_FRAMES_H

#include <optional>
#include <string>
#include <vector>

// Frame ranges and the frame-number patterns of sequence file names. A pattern is a run of '#'
// (one digit each: "out.####.png" gives out.0007.png) or a printf-style "%d" / "%0Nd"
// ("out.%04d.png"); a name holds at most one. Negative frames keep their sign, as printf does.
namespace recurva::cli {

struct FrameRange {
  int first = 1;
  int last = 1;
  int count() const { return last - first + 1; }
};

// "A-B" (A <= B) or a single frame "A"; either may be negative ("-5-5", "-3--1").
// Throws CliError (usage) naming `option` when the text is not such a range.
FrameRange parseFrameRange(const std::string& text, const std::string& option);

// Whether `path` holds a frame-number pattern. Throws CliError (usage) naming `path` when it
// holds more than one.
bool hasFramePattern(const std::string& path);

// `path` with its pattern replaced by `frame`; `path` itself when it has none.
std::string expandFramePattern(const std::string& path, int frame);

// The frame whose name `pattern` gives as `name`, digits and padding alike (out.0007.png is frame
// 7 of out.####.png, not of out.#.png); nothing for any other name.
std::optional<int> frameOfName(const std::string& pattern, const std::string& name);

// The longest run of consecutive frames among `frames` (in any order, repeats allowed); the
// earliest of runs as long; nothing when there are none.
std::optional<FrameRange> longestRun(std::vector<int> frames);

}  // namespace recurva::cli

#endif
