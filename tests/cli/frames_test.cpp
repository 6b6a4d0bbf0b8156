/*
 * Checks how frame ranges are read from text, how a frame number is written into a file name and
 * read back, and how the longest run is picked from a list of frames. The cases sit in tables
 * whose guards text is printed on failure to say which behaviour broke. Ranges and expansions run
 * as parameterized suites, one test per row, while reading names back and finding runs loop over
 * their rows inside one test. Malformed input is expected to throw a CliError whose message
 * contains what was typed.
 */
#include "options/frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/cli_error.h"

namespace recurva::cli {
namespace {

struct RangeCase {
  const char* text;
  int first;
  int last;
  const char* guards;
};

// GoogleTest finds this through the namespace of RangeCase when it prints a parameter. Without it
// the struct would be shown as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.text; }

class ParsesFrameRange : public testing::TestWithParam<RangeCase> {};

TEST_P(ParsesFrameRange, AsWritten) {
  const RangeCase& c = GetParam();
  const FrameRange range = parseFrameRange(c.text, "--frames");
  EXPECT_EQ(range.first, c.first) << c.guards;
  EXPECT_EQ(range.last, c.last) << c.guards;
  // Both ends belong to the range, so 1-48 counts 48 frames and -5-5 counts 11.
  EXPECT_EQ(range.count(), c.last - c.first + 1) << c.guards;
}

INSTANTIATE_TEST_SUITE_P(Frames, ParsesFrameRange,
                         testing::Values(RangeCase{"1-48", 1, 48, "a plain range"},
                                         RangeCase{"0-0", 0, 0, "one frame as a range"},
                                         RangeCase{"7", 7, 7, "one frame alone"},
                                         RangeCase{"-5-5", -5, 5, "a negative first frame"},
                                         RangeCase{"-3--1", -3, -1, "both negative"},
                                         RangeCase{"-4", -4, -4, "one negative frame"}));

class RejectsFrameRange : public testing::TestWithParam<const char*> {};

TEST_P(RejectsFrameRange, NamingTheOption) {
  // FAIL is reached when nothing is thrown, and it returns from the test. An exception of another
  // type passes this handler, and GoogleTest reports it as a failure.
  try {
    parseFrameRange(GetParam(), "--frames");
    FAIL() << "'" << GetParam() << "' was accepted";
  } catch (const CliError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("--frames"), std::string::npos) << message;
    // The text has to appear in quotes exactly as given, so the empty input must show up as ''.
    EXPECT_NE(message.find(std::string("'") + GetParam() + "'"), std::string::npos) << message;
    EXPECT_EQ(error.exitStatus(), 2);
  }
}

// In the last row both ends fit an int, yet the range would hold 4294967296 frames, more than an
// int can count. In 99999999999-1 the first number itself is too large.
INSTANTIATE_TEST_SUITE_P(Frames, RejectsFrameRange,
                         testing::Values("", "-", "a-b", "1-", "5-1", "1-2-3", "+1-3", "1.5-3",
                                         "1 - 3", "99999999999-1", "-2147483648-2147483647"));

struct PatternCase {
  const char* path;
  int frame;
  std::string expanded;
  const char* guards;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.path; }

class ExpandsPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(ExpandsPattern, AsPrintfWould) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(expandFramePattern(c.path, c.frame), c.expanded) << c.guards;
  // A path has a pattern exactly when expansion changes it, so rows with equal path and expansion
  // also check that hasFramePattern says no.
  EXPECT_EQ(hasFramePattern(c.path), std::string(c.path) != c.expanded) << c.guards;
}

// The width includes the sign: -3 in 999 places is a minus, 997 zeros and the 3.
INSTANTIATE_TEST_SUITE_P(
    Frames, ExpandsPattern,
    testing::Values(PatternCase{"out.####.png", 7, "out.0007.png", "hashes pad to their count"},
                    PatternCase{"out.#.png", 123, "out.123.png", "a short pattern does not cut"},
                    PatternCase{"out.%04d.png", 12, "out.0012.png", "printf style"},
                    PatternCase{"out.%d.png", 3, "out.3.png", "printf without padding"},
                    PatternCase{"out.####.png", -5, "out.-005.png",
                                "the sign counts, as in printf"},
                    PatternCase{"shots/a####b.exr", 42, "shots/a0042b.exr", "inside a name"},
                    PatternCase{"out.png", 5, "out.png", "no pattern"},
                    PatternCase{"f%0130d", 7, "f" + std::string(129, '0') + "7",
                                "a width past the old fixed buffer kept the frame number "
                                "(every frame once got the same name)"},
                    PatternCase{"f%0999d", -3, "f-" + std::string(997, '0') + "3",
                                "the widest pattern, signed"},
                    PatternCase{"50%.png", 5, "50%.png", "a lone percent sign is text"},
                    PatternCase{"a%4d.png", 5, "a%4d.png", "space padding is not a pattern"},
                    PatternCase{"a%0d.png", 5, "a%0d.png", "a zero without a width"}));

struct NameCase {
  const char* pattern;
  const char* name;
  std::optional<int> frame;
  const char* guards;
};

TEST(FramePattern, NamesGiveBackTheirFrameOnlyAsThePatternWritesThem) {
  const NameCase cases[] = {
      {"f.####.png", "f.0007.png", 7, "padded"},
      {"f.####.png", "f.12345.png", 12345, "past the padding, as printf writes it"},
      {"f.####.png", "f.-005.png", -5, "signed"},
      {"f.####.png", "f.7.png", std::nullopt, "not padded as the pattern pads"},
      {"f.#.png", "f.0007.png", std::nullopt, "padded where the pattern does not pad"},
      {"f.%04d.png", "f.0012.png", 12, "printf style"},
      {"f.####.png", "f.0007.jpg", std::nullopt, "another extension"},
      {"f.####.png", "g.0007.png", std::nullopt, "another name"},
      {"f.####.png", "f..png", std::nullopt, "no digits"},
      {"f.####.png", "f.00a7.png", std::nullopt, "not a number"},
      {"f.####.png", "f.+007.png", std::nullopt, "a plus is not how frames are written"},
      {"shots/f.##.exr", "shots/f.42.exr", 42, "in a folder"},
      {"f.png", "f.png", std::nullopt, "no pattern"},
  };
  for (const NameCase& c : cases) {
    // A name matches when expanding the pattern with the number found would write that same name.
    // For f.####.png frame 7 is written 0007, so f.7.png gives no frame, while 12345 outgrows the
    // padding and is still accepted.
    EXPECT_EQ(frameOfName(c.pattern, c.name), c.frame) << c.guards;
  }
}

struct RunCase {
  std::vector<int> frames;
  std::optional<FrameRange> run;
  const char* guards;
};

TEST(FramePattern, LongestRunOfConsecutiveFrames) {
  const RunCase cases[] = {
      {{}, std::nullopt, "nothing there"},
      {{5}, FrameRange{5, 5}, "one frame"},
      {{3, 1, 2}, FrameRange{1, 3}, "in any order"},
      {{1, 2, 3, 5, 6, 7, 8, 9}, FrameRange{5, 9}, "a gap: the longer run after it"},
      {{1, 2, 3, 7, 8, 9}, FrameRange{1, 3}, "runs as long: the earliest"},
      {{1, 2, 2, 3, 10}, FrameRange{1, 3}, "a frame twice (two spellings) counts once"},
      {{-2, -1, 0, 1, 4}, FrameRange{-2, 1}, "negative frames"},
  };
  for (const RunCase& c : cases) {
    const std::optional<FrameRange> run = longestRun(c.frames);
    // Stops the test before a run missing on one side is dereferenced. Past this line both are
    // present or both are empty, so testing run covers c.run as well.
    ASSERT_EQ(run.has_value(), c.run.has_value()) << c.guards;
    if (!run) continue;
    EXPECT_EQ(run->first, c.run->first) << c.guards;
    EXPECT_EQ(run->last, c.run->last) << c.guards;
  }
}

TEST(FramePattern, MoreThanOneIsAnErrorNamingTheOutput) {
  // Two patterns in one path are refused whether spelled alike or mixed, and hasFramePattern
  // already throws, before a name is expanded.
  for (const char* path : {"a.##.#.png", "a.%04d.####.png", "x%d%d.png"}) {
    try {
      hasFramePattern(path);
      FAIL() << path << " was accepted";
    } catch (const CliError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace recurva::cli
