// The texts the command line prints: numbers and the progress line.
#include <gtest/gtest.h>

#include "base/number_text.h"
#include "base/progress.h"

namespace recurva::cli {
namespace {

TEST(FormatNumber, ShortestTextThatReadsBack) {
  EXPECT_EQ(formatNumber(0.5), "0.5");
  EXPECT_EQ(formatNumber(500.0), "500");
  EXPECT_EQ(formatNumber(-2.0), "-2");
  EXPECT_EQ(formatNumber(0.1), "0.1");  // not 0.10000000000000001
  EXPECT_EQ(formatNumber(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(formatNumber(1e100), "1e+100");
  EXPECT_EQ(formatNumber(0.0), "0");
  EXPECT_EQ(formatNumber(1e6), "1000000");  // whole numbers in full, not "1e+06"
  EXPECT_EQ(formatNumber(2.5e-7), "2.5e-07");
}

// One call of progressText and the exact text expected; `elapsed` is in seconds, and `guards` is
// printed when the case fails.
struct ProgressCase {
  int done;
  int total;
  double elapsed;
  const char* text;
  const char* guards;
};

// GoogleTest finds this overload by the argument's type and shows the text in place of the
// struct's raw bytes.
void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.text; }

class ProgressTextTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTextTest, Reads) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(progressText(c.done, c.total, c.elapsed), c.text) << c.guards;
}

// The time left is the frames left times the mean time per frame: 5 of 10 in 2 s leaves 5 x 0.4 =
// 2 s, and 1 of 1000 in 10 s leaves 9990 s, or 2:46:30. Rates under one frame a second are turned
// into seconds per frame. A total of 1 selects the wording for a still, at the start and at the
// end.
INSTANTIATE_TEST_SUITE_P(
    Progress, ProgressTextTest,
    testing::Values(
        ProgressCase{0, 10, 0.0, "frame 0/10", "no rate before the first frame"},
        ProgressCase{5, 10, 2.0, "frame 5/10  2.5 frames/s  0:02 left", "fast frames"},
        ProgressCase{1, 10, 4.0, "frame 1/10  4.0 s/frame  0:36 left", "slow frames"},
        ProgressCase{10, 10, 5.0, "frame 10/10  2.0 frames/s", "nothing left at the end"},
        ProgressCase{1, 1000, 10.0, "frame 1/1000  10.0 s/frame  2:46:30 left", "hours"},
        ProgressCase{0, 1, 0.0, "rendering the picture", "a still is no frame 0/1"},
        ProgressCase{1, 1, 1.25, "picture rendered and written in 1.2 s", "a still's end"}));

}  // namespace
}  // namespace recurva::cli
