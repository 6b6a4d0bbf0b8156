/*
 * Checks how frame options are read and how frame numbers are put into output paths. Tables of
 * cases drive the parameterised tests: one set gives range texts with the numbers they must yield,
 * another gives texts that must be refused, and a third pairs a path and frame with the expanded
 * name. Refusals are checked through the CliError thrown, whose message must quote what the user
 * typed. The tests share no state, so a new case is normally one more row in a table.
 */
#include "frames.h"

#include <gtest/gtest.h>

#include "cli_error.h"

namespace recurva::cli {
namespace {

struct RangeCase {
  const char* text;
  int first;
  int last;
  const char* guards;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case shows its range text
// instead of the raw bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.text; }

class ParsesFrameRange : public testing::TestWithParam<RangeCase> {};

TEST_P(ParsesFrameRange, AsWritten) {
  const RangeCase& c = GetParam();
  const FrameRange range = parseFrameRange(c.text, "--frames");
  EXPECT_EQ(range.first, c.first) << c.guards;
  EXPECT_EQ(range.last, c.last) << c.guards;
  // Both ends belong to the range, hence the plus one: "-5-5" runs from -5 to 5 and counts 11
  // frames, and "7" counts 1.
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
  try {
    parseFrameRange(GetParam(), "--frames");
    // FAIL records the failure and returns from the test, so the catch below runs only for an
    // error thrown by the parser.
    FAIL() << "'" << GetParam() << "' was accepted";
  } catch (const CliError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("--frames"), std::string::npos) << message;
    // The quotes are part of the search, so even the empty text has to appear in the message, as
    // ''.
    EXPECT_NE(message.find(std::string("'") + GetParam() + "'"), std::string::npos) << message;
    EXPECT_EQ(error.exitStatus(), 2);
  }
}

// The last two rows are about size: 99999999999 does not fit a 32-bit int, and the span from
// -2147483648 to 2147483647 has ends that fit but holds 4294967296 frames, too many for an int
// count.
INSTANTIATE_TEST_SUITE_P(Frames, RejectsFrameRange,
                         testing::Values("", "-", "a-b", "1-", "5-1", "1-2-3", "+1-3", "1.5-3",
                                         "1 - 3", "99999999999-1", "-2147483648-2147483647"));

struct PatternCase {
  const char* path;
  int frame;
  // An owning string, because some rows build the expected name at run time and a pointer into
  // such a temporary would dangle.
  std::string expanded;
  const char* guards;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.path; }

class ExpandsPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(ExpandsPattern, AsPrintfWould) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(expandFramePattern(c.path, c.frame), c.expanded) << c.guards;
  // Whether a pattern is present is derived from the row itself: a path holds one exactly when
  // expansion changes it. This spares a separate flag, and rows without a pattern must repeat the
  // path unchanged.
  EXPECT_EQ(hasFramePattern(c.path), std::string(c.path) != c.expanded) << c.guards;
}

// The width counts the whole number, sign included. Frame -5 in four places gives "-005", 130
// places for 7 are 129 zeros and the digit, and 999 places for -3 are the sign, 997 zeros and the
// digit.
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

TEST(FramePattern, MoreThanOneIsAnErrorNamingTheOutput) {
  // The paths cover two runs of hashes, a mix of both styles, and two printf fields with nothing
  // between them.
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
