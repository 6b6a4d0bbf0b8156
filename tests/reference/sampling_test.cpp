// The 2 x 2 cubic-filtered source sample, pixel centres at (i + 0.5, j + 0.5).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "reference_renderer.h"
#include "test_image.h"

namespace {

using reference::Depth;
using reference_test::RowOrder;
using reference_test::TestImage;

struct Layout {
  Depth depth;
  RowOrder order;
};

const Layout kLayouts[] = {
    {Depth::Byte, RowOrder::BottomUp},  {Depth::Byte, RowOrder::TopDown},
    {Depth::Short, RowOrder::BottomUp}, {Depth::Short, RowOrder::TopDown},
    {Depth::Float, RowOrder::BottomUp}, {Depth::Float, RowOrder::TopDown},
};

// Three columns by two rows, away from the origin, every sample different and not zero.
constexpr OfxRectI kBounds{-1, 4, 2, 6};

double patternValue(int x, int y, int c) { return 8 * (x + 1) + 40 * (y - 4) + c + 1; }

TestImage patternImage(const Layout& layout) {
  TestImage image(kBounds, layout.depth, 4, layout.order);
  for (int y = kBounds.y1; y < kBounds.y2; ++y) {
    for (int x = kBounds.x1; x < kBounds.x2; ++x) {
      image.set(x, y,
                {patternValue(x, y, 0), patternValue(x, y, 1), patternValue(x, y, 2),
                 patternValue(x, y, 3)});
    }
  }
  return image;
}

void sampleAt(const TestImage& image, double x, double y, float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = -7.0f;  // anything but the expected values
  reference::sample(&image.view(), x, y, out);
}

std::string describe(const Layout& layout) {
  return "depth " + std::to_string(static_cast<int>(layout.depth)) +
         (layout.order == RowOrder::TopDown ? ", rows top down" : ", rows bottom up");
}

TEST(Sample, PixelCentreReturnsThePixelExactly) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    const TestImage image = patternImage(layout);
    for (int y = kBounds.y1; y < kBounds.y2; ++y) {
      for (int x = kBounds.x1; x < kBounds.x2; ++x) {
        float out[4];
        sampleAt(image, x + 0.5, y + 0.5, out);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], patternValue(x, y, c)) << x << "," << y;
      }
    }
  }
}

// At a whole-number position the four neighbours sit half a pixel away on each side.
TEST(Sample, WholeNumberPositionGivesTheMeanOfFour) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    const TestImage image = patternImage(layout);
    for (int x = 0; x <= 1; ++x) {
      float out[4];
      sampleAt(image, x, 5, out);
      for (int c = 0; c < 4; ++c) {
        const double mean = (patternValue(x - 1, 4, c) + patternValue(x, 4, c) +
                             patternValue(x - 1, 5, c) + patternValue(x, 5, c)) /
                            4;
        EXPECT_EQ(out[c], mean) << x;
      }
    }
  }
}

// A quarter pixel off centre the cubic step weighs the far neighbour 3/16 - 2/64 = 0.15625,
// where a bilinear filter would give 0.25: 64 -> 10, not 16.
TEST(Sample, QuarterPixelWeighsTheNeighbourByTheCubicStep) {
  struct Case {
    const char* what;
    OfxRectI bounds;
    int farX, farY;
    double x, y;
  };
  const Case cases[] = {
      {"dx = 0.25", {0, 0, 2, 1}, 1, 0, 0.75, 0.5},
      {"dy = 0.25", {0, 0, 1, 2}, 0, 1, 0.5, 0.75},
      {"dx = 0.75 from the far side", {0, 0, 2, 1}, 0, 0, 1.25, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage image(c.bounds, Depth::Byte, 4);
    image.set(c.farX, c.farY, {64, 128, 192, 255});
    float out[4];
    sampleAt(image, c.x, c.y, out);
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[1], 20.0f);
    EXPECT_EQ(out[2], 30.0f);
    EXPECT_EQ(out[3], 39.84375f);
  }
}

// Outside pixels read as zero, with no edge extension: on the bounds' edge half the edge pixel
// remains, alpha included.
TEST(Sample, OnTheBoundsEdgeHalfTheEdgePixelRemains) {
  struct Case {
    const char* what;
    double x, y;
    int edgeX, edgeY;
  };
  const Case cases[] = {
      {"x = bounds.x2", 2.0, 4.5, 1, 4},
      {"x = bounds.x1", -1.0, 5.5, -1, 5},
      {"y = bounds.y2", 0.5, 6.0, 0, 5},
      {"y = bounds.y1", 1.5, 4.0, 1, 4},
  };
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    const TestImage image = patternImage(layout);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      float out[4];
      sampleAt(image, c.x, c.y, out);
      for (int c2 = 0; c2 < 4; ++c2) EXPECT_EQ(out[c2], patternValue(c.edgeX, c.edgeY, c2) / 2);
    }
  }
}

TEST(Sample, NoNeighbourInsideGivesZeros) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double x, y;
  };
  const Case cases[] = {
      {"left of the bounds", -2.0, 4.5},
      {"right of the bounds", 3.0, 5.0},
      {"below, one pixel short", 0.5, 3.0},
      {"above", 0.5, 7.0},
      {"far away", 1e6, -1e6},
      {"x not a number", nan, 4.5},
      {"y not a number", 0.5, nan},
      {"x infinite", inf, 4.5},
      {"y minus infinity", 0.5, -inf},
      {"beyond 32-bit indices", 1e300, 4.5},
      {"below 32-bit indices", 0.5, -1e300},
      {"just past INT_MAX", 2147483648.5 + 0.5, 4.5},
  };
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    const TestImage image = patternImage(layout);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      float out[4];
      sampleAt(image, c.x, c.y, out);
      for (int c2 = 0; c2 < 4; ++c2) EXPECT_EQ(out[c2], 0.0f);
    }
  }
}

TEST(Sample, NoSourceGivesZerosInAllFourElements) {
  float out[4] = {1, 2, 3, 4};
  reference::sample(nullptr, 0.5, 0.5, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

// Pixel indices at the ends of the 32-bit range: the right neighbour of the last column lies
// one past INT_MAX, and a lower neighbour below INT_MIN is out of range altogether.
TEST(Sample, IndicesAtTheEndsOfTheIntRange) {
  TestImage top({INT_MAX - 2, 0, INT_MAX, 1}, Depth::Float, 4);
  top.set(INT_MAX - 1, 0, {2, 4, 6, 8});
  float out[4];
  sampleAt(top, INT_MAX - 0.5, 0.5, out);  // centre of the last column
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[3], 8.0f);
  sampleAt(top, static_cast<double>(INT_MAX), 0.5, out);  // x = bounds.x2
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[3], 4.0f);

  TestImage bottom({INT_MIN, 0, INT_MIN + 2, 1}, Depth::Float, 4);
  bottom.set(INT_MIN, 0, {2, 4, 6, 8});
  sampleAt(bottom, INT_MIN + 0.5, 0.5, out);  // centre of the first column
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[3], 8.0f);
  // floor(x - 0.5) = INT_MIN - 1 does not fit: outside, although the right neighbour exists.
  sampleAt(bottom, INT_MIN + 0.25, 0.5, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

// The two rows are filtered first, then the column between them. The other order is the
// same sum but rounds differently where large values cancel; the expected value was worked
// out separately in double precision.
TEST(Sample, RowsAreFilteredBeforeTheColumn) {
  TestImage image({0, 0, 2, 2}, Depth::Float, 1);
  image.set(0, 0, {0x1.68696ep+0, 0, 0, 0});
  image.set(1, 0, {-0x1.c3a0d6p+62, 0, 0, 0});
  image.set(0, 1, {0x1.dbe0fep-13, 0, 0, 0});
  image.set(1, 1, {0x1.2f5cd6p+65, 0, 0, 0});
  float out[4];
  sampleAt(image, 0.625, 0.75, out);    // dx = 0.125, dy = 0.25
  EXPECT_EQ(out[0], -0x1.47043cp+50f);  // columns first would give -0x1.47043ap+50
}

// An alpha-only image fills element 0 and leaves the rest alone.
TEST(Sample, AlphaOnlyFillsOneElement) {
  for (Depth depth : {Depth::Byte, Depth::Short, Depth::Float}) {
    SCOPED_TRACE(static_cast<int>(depth));
    TestImage image({0, 0, 2, 2}, depth, 1);
    image.set(1, 1, {200, 0, 0, 0});
    float out[4];
    sampleAt(image, 1.5, 1.5, out);
    EXPECT_EQ(out[0], 200.0f);
    sampleAt(image, 1.0, 1.0, out);
    EXPECT_EQ(out[0], 50.0f);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(out[c], -7.0f);
    sampleAt(image, 5.0, 5.0, out);
    EXPECT_EQ(out[0], 0.0f);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(out[c], -7.0f);
  }
}

}  // namespace
