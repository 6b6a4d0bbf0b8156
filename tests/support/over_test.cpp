// The straight-alpha "over" of two working colours: front B over back A into C.

#include <gtest/gtest.h>

#include <cmath>

#include "recurva.h"

namespace {

struct OverCase {
  const char* what;
  float back[4];
  float front[4];
  float expected[4];
};

TEST(Over, TableOfExactResults) {
  const OverCase cases[] = {
      {"half-transparent red over opaque blue", {0, 0, 1, 1}, {1, 0, 0, 0.5f}, {0.5f, 0, 0.5f, 1}},
      {"opaque front replaces the back",
       {0.9f, 0.9f, 0.9f, 0.7f},
       {0.2f, 0.4f, 0.6f, 1},
       {0.2f, 0.4f, 0.6f, 1}},
      {"transparent front leaves the back",
       {0.25f, 0.5f, 0.75f, 0.5f},
       {1, 1, 1, 0},
       {0.25f, 0.5f, 0.75f, 0.5f}},
      // Colour under zero coverage must not leak into the result.
      {"both transparent give transparent black", {1, 1, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}},
      {"front over nothing keeps its colour",
       {0, 0, 0, 0},
       {0.5f, 0.25f, 1, 0.5f},
       {0.5f, 0.25f, 1, 0.5f}},
      // Alpha 0.5 over 0.5 covers 0.75; colour weights 0.5 and 0.25.
      {"two halves", {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {1.0f / 3, 2.0f / 3, 0, 0.75f}},
  };
  for (const OverCase& c : cases) {
    float result[4];
    over(c.back, c.front, result);
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(result[i], c.expected[i]) << c.what << " [" << i << "]";
  }
}

TEST(Over, OpaqueAndTransparentCasesAreBitExact) {
  // The level loop relies on these being exact: an inside level replaces, an outside one
  // (all-zero sample) leaves the accumulator.
  const float back[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  const float opaque[4] = {0.7f, 0.11f, 0.13f, 1.0f};
  const float zero[4] = {0, 0, 0, 0};
  float result[4];
  over(back, opaque, result);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result[i], opaque[i]);
  over(back, zero, result);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result[i], back[i]);
}

TEST(Over, ProductsAreSinglePrecisionAndDivisionUsesStoredAlpha) {
  // Inputs found by search where the order of precision shows in the last bit: with double
  // products, or with division by the unrounded double alpha, the red channel comes out
  // 0x1.703a38p-3 instead.
  const float back[4] = {0x1.2c8e5ap-3f, 0x1.e3829ep-3f, 0x1.7a3808p-4f, 0x1.961942p-2f};
  const float front[4] = {0x1.7d75fep-3f, 0x1.8d387ap-2f, 0x1.61daacp-2f, 0x1.56e8f4p-1f};
  float result[4];
  over(back, front, result);
  EXPECT_EQ(result[0], 0x1.703a3ap-3f);
  EXPECT_NE(result[0], 0x1.703a38p-3f);
  // The coverage b + a (1 - b) of these two alphas is 0.80071839597406...: exactly
  // representable in a double, so the one rounding is to the nearest float.
  EXPECT_EQ(result[3], 0x1.99f7c2p-1f);
}

}  // namespace
