/*
 * Reads frame ranges, converts between frame numbers and numbered file names, and finds the
 * longest unbroken run in a set of frames. A pattern is a run of '#', "%d" or a zero-padded form
 * such as "%04d". Expanding a name and reading a frame back both locate it with findPattern, so
 * they agree on what counts as a pattern and both throw a usage error when a path holds two.
 */
#include "frames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/cli_error.h"

namespace recurva::cli {

namespace {

struct Pattern {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the pattern
  int width = 0;        // digits to pad to with zeros
};

// The pattern starting at `at`, if one starts there.
std::optional<Pattern> patternAt(const std::string& path, std::size_t at) {
  if (path[at] == '#') {
    std::size_t end = at;
    while (end < path.size() && path[end] == '#') ++end;
    // In "shot_####.png" this gives begin 5, end 9 and width 4.
    return Pattern{at, end, static_cast<int>(end - at)};
  }
  if (path[at] != '%') return std::nullopt;
  std::size_t end = at + 1;
  if (end < path.size() && path[end] == 'd') return Pattern{at, end + 1, 0};
  if (end >= path.size() || path[end] != '0') return std::nullopt;
  ++end;
  int width = 0;
  const std::size_t digitsBegin = end;
  // Three digits at most keep the width below 1000. "%01234d" stops before the 4, finds no 'd'
  // there and is taken as plain text.
  while (end < path.size() && path[end] >= '0' && path[end] <= '9' && end - digitsBegin < 3) {
    width = width * 10 + (path[end] - '0');
    ++end;
  }
  if (end > digitsBegin && end < path.size() && path[end] == 'd') {
    return Pattern{at, end + 1, width};
  }
  return std::nullopt;
}

std::optional<Pattern> findPattern(const std::string& path) {
  std::optional<Pattern> found;
  for (std::size_t at = 0; at < path.size();) {
    const std::optional<Pattern> here = patternAt(path, at);
    if (!here) {
      ++at;
      continue;
    }
    if (found) {
      throw usageError("output '" + path + "' holds more than one frame-number pattern");
    }
    found = here;
    // Continues after the whole pattern; one step at a time would take the rest of "####" for a
    // second one. There is no escape: in "%%d" the first '%' is literal and "%d" is the pattern.
    at = here->end;
  }
  return found;
}

bool parseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  if (text[0] != '-' && (text[0] < '0' || text[0] > '9')) return false;  // no "+5", " 5"
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

FrameRange parseFrameRange(const std::string& text, const std::string& option) {
  const auto bad = [&](const std::string& why) {
    return usageError(option + ": cannot read '" + text + "': " + why);
  };
  // The separating '-' is the first one that follows a digit.
  std::size_t dash = std::string::npos;
  // Starts at 1 because a leading '-' is a sign: "-5--2" splits at index 2 into -5 and -2, while
  // "-10" has no separator and is a single frame.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '-' && text[i - 1] >= '0' && text[i - 1] <= '9') {
      dash = i;
      break;
    }
  }
  FrameRange range;
  if (dash == std::string::npos) {
    if (!parseInt(text, &range.first)) throw bad("expected FIRST-LAST or one frame number");
    range.last = range.first;
    return range;
  }
  if (!parseInt(text.substr(0, dash), &range.first) ||
      !parseInt(text.substr(dash + 1), &range.last)) {
    throw bad("expected FIRST-LAST, whole frame numbers");
  }
  if (range.last < range.first) throw bad("the last frame comes before the first");
  // Keeps last - first + 1 within an int. The subtraction is done in long long because two distant
  // ints could overflow it.
  if (static_cast<long long>(range.last) - range.first >= INT_MAX) throw bad("too many frames");
  return range;
}

bool hasFramePattern(const std::string& path) { return findPattern(path).has_value(); }

std::string expandFramePattern(const std::string& path, int frame) {
  const std::optional<Pattern> pattern = findPattern(path);
  if (!pattern) return path;
  // Sized for the widest pattern: a cut-off number would give every frame the same name.
  std::string digits(static_cast<std::size_t>(pattern->width) + 16, '\0');
  // The width is a minimum that includes the sign: with width 4, 7 gives "0007", -5 gives "-005"
  // and 12345 stays whole.
  const int length = std::snprintf(digits.data(), digits.size(), "%0*d", pattern->width, frame);
  digits.resize(static_cast<std::size_t>(length));
  return path.substr(0, pattern->begin) + digits + path.substr(pattern->end);
}

// With "f_####.png", "f_0012.png" gives 12, but "f_12.png" gives nothing because frame 12 expands
// to the padded name.
std::optional<int> frameOfName(const std::string& pattern, const std::string& name) {
  const std::optional<Pattern> found = findPattern(pattern);
  if (!found) return std::nullopt;
  const std::size_t tail = pattern.size() - found->end;
  // The name must be longer than prefix and tail together, which leaves room for a number and
  // keeps the offsets below from going under zero.
  if (name.size() <= found->begin + tail ||
      name.compare(0, found->begin, pattern, 0, found->begin) != 0 ||
      name.compare(name.size() - tail, tail, pattern, found->end, tail) != 0) {
    return std::nullopt;
  }
  int frame = 0;
  if (!parseInt(name.substr(found->begin, name.size() - tail - found->begin), &frame)) {
    return std::nullopt;
  }
  // The padding too: only the name the pattern gives for that frame is that frame's file.
  if (expandFramePattern(pattern, frame) != name) return std::nullopt;
  return frame;
}

std::optional<FrameRange> longestRun(std::vector<int> frames) {
  if (frames.empty()) return std::nullopt;
  std::sort(frames.begin(), frames.end());
  // A repeated frame is not last + 1 and would break a run in two.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  FrameRange best{frames.front(), frames.front()};
  FrameRange run = best;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (static_cast<long long>(frames[i]) == static_cast<long long>(run.last) + 1) {
      run.last = frames[i];
    } else {
      run = {frames[i], frames[i]};
    }
    // Strictly greater, so the earliest of equally long runs wins: 7, 1, 2, 2, 3, 8 gives 1 to 3.
    if (run.count() > best.count()) best = run;
  }
  return best;
}

}  // namespace recurva::cli
