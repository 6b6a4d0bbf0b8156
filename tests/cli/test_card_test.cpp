/*
 * Checks the drawn test card by measuring its pixels instead of comparing it with a stored
 * picture. One test pins the default size, format and repeatability; the others draw a 320 x 180
 * card and count pixels that are opaque, differ from their mirror image or sit on a sharp edge.
 * The thresholds are loose fractions of the card's size, so small changes to the drawing can pass.
 */
#include "images/test_card.h"

#include <gtest/gtest.h>

#include <set>

namespace recurva::cli {
namespace {

// Holds only for four channels of one byte each, which the first test checks: pixel 10 starts 40
// bytes into its row.
const unsigned char* pixelAt(const Image& image, int x, int y) {
  return image.row(y) + 4 * static_cast<std::size_t>(x);
}

TEST(TestCard, SameBitsEveryTime) {
  EXPECT_EQ(drawTestCard().pixels, drawTestCard().pixels);
  const Image card = drawTestCard();
  EXPECT_EQ(card.width, kTestCardWidth);
  EXPECT_EQ(card.height, kTestCardHeight);
  EXPECT_EQ(card.channels, 4);
  EXPECT_EQ(card.depth, Depth::kByte);
}

TEST(TestCard, AlphaBorderTransparentAtTheEdgeOpaqueInside) {
  const Image card = drawTestCard(320, 180);
  for (int x = 0; x < card.width; ++x) {
    EXPECT_EQ(pixelAt(card, x, 0)[3], 0);
    EXPECT_EQ(pixelAt(card, x, card.height - 1)[3], 0);
  }
  for (int y = 0; y < card.height; ++y) EXPECT_EQ(pixelAt(card, 0, y)[3], 0);
  int opaque = 0;
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) opaque += pixelAt(card, x, y)[3] == 255;
  }
  // More than half of the 57600 pixels, so over 28800, must be fully opaque.
  EXPECT_GT(opaque, card.width * card.height / 2);
  // Between the edge and the inside the alpha takes in-between values: a ramp, not a step.
  std::set<int> alphas;
  // Walks the middle row from the left edge to the centre, crossing the border once. A hard step
  // would give just two values, 0 and 255.
  for (int x = 0; x < card.width / 2; ++x) alphas.insert(pixelAt(card, x, card.height / 2)[3]);
  EXPECT_GT(alphas.size(), 3u);
}

TEST(TestCard, ShowsWhichWayIsUpAndLeft) {
  // Turned upside down or mirrored, the card must look different, or the spiral's direction
  // could not be read from it.
  const Image card = drawTestCard(320, 180);
  int differsUpDown = 0;
  int differsLeftRight = 0;
  for (int y = 0; y < card.height; ++y) {
    for (int x = 0; x < card.width; ++x) {
      const unsigned char* here = pixelAt(card, x, y);
      const unsigned char* flipped = pixelAt(card, x, card.height - 1 - y);
      const unsigned char* mirrored = pixelAt(card, card.width - 1 - x, y);
      // Alpha is left out, so only colour can tell the card from its flipped copy. Each differing
      // pair counts twice, once from either side.
      differsUpDown += here[0] != flipped[0] || here[1] != flipped[1] || here[2] != flipped[2];
      differsLeftRight +=
          here[0] != mirrored[0] || here[1] != mirrored[1] || here[2] != mirrored[2];
    }
  }
  EXPECT_GT(differsUpDown, card.width * card.height / 4);
  EXPECT_GT(differsLeftRight, card.width * card.height / 4);
}

TEST(TestCard, HasColourAndHardEdges) {
  const Image card = drawTestCard(320, 180);
  std::set<int> colours;
  int edges = 0;
  for (int y = 0; y < card.height; ++y) {
    for (int x = 1; x < card.width; ++x) {
      const unsigned char* p = pixelAt(card, x, y);
      const unsigned char* left = pixelAt(card, x - 1, y);
      // Packs the three bytes into one integer, so that different colours give different keys: 1,
      // 2, 3 becomes 66051.
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      // Adds up the change in all three channels from the left neighbour, hence the start at x =
      // 1. A change of 67 in each gives 201 and counts as an edge.
      edges += std::abs(p[0] - left[0]) + std::abs(p[1] - left[1]) + std::abs(p[2] - left[2]) > 200;
    }
  }
  EXPECT_GT(colours.size(), 500u);
  // More than four edges a row on average, 720 over 180 rows.
  EXPECT_GT(edges, card.height * 4);
}

}  // namespace
}  // namespace recurva::cli
