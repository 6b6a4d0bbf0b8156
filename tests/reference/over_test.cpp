// Straight-alpha "over" of four-float working colours.
#include <gtest/gtest.h>

#include "reference_renderer.h"

namespace {

struct Colour {
  float c[4];
};

TEST(Over, TableOfExactResults) {
  struct Case {
    const char* what;
    Colour back, front, expected;
  };
  const Case cases[] = {
      {"half red over opaque blue", {{0, 0, 1, 1}}, {{1, 0, 0, 0.5f}}, {{0.5f, 0, 0.5f, 1}}},
      {"opaque front replaces the back",
       {{0.9f, 0.8f, 0.7f, 0.5f}},
       {{0.2f, 0.4f, 0.6f, 1}},
       {{0.2f, 0.4f, 0.6f, 1}}},
      {"opaque front replaces, unbounded float values kept",
       {{0.5f, 0.5f, 0.5f, 1}},
       {{3, -0.25f, 2, 1}},
       {{3, -0.25f, 2, 1}}},
      {"both transparent: zeros, colours dropped",
       {{0.3f, 0.6f, 0.9f, 0}},
       {{1, 1, 1, 0}},
       {{0, 0, 0, 0}}},
      {"transparent front leaves an opaque back",
       {{0.3f, 0.6f, 0.9f, 1}},
       {{1, 1, 1, 0}},
       {{0.3f, 0.6f, 0.9f, 1}}},
      {"transparent front leaves a translucent back",
       {{0.3f, 0.6f, 0.9f, 0.25f}},
       {{1, 1, 1, 0}},
       {{0.3f, 0.6f, 0.9f, 0.25f}}},
      {"onto the empty accumulator the front comes through",
       {{0, 0, 0, 0}},
       {{0.25f, 0.5f, 0.75f, 0.5f}},
       {{0.25f, 0.5f, 0.75f, 0.5f}}},
      {"two halves make three quarters",
       {{0, 0, 1, 0.5f}},
       {{1, 0, 0, 0.5f}},
       {{static_cast<float>(2.0 / 3.0), 0, static_cast<float>(1.0 / 3.0), 0.75f}}},
      // Pins the rounding: products of colour and alpha in single precision, the rest in
      // double, the stored single-precision alpha as divisor. Doing everything in double or
      // everything in float, or dividing by the unrounded alpha, changes at least one
      // element. Expected values worked out separately with exact binary32 emulation.
      {"rounding pinned",
       {{183 / 255.0f, 206 / 255.0f, 9 / 255.0f, 214 / 255.0f}},
       {{187 / 255.0f, 192 / 255.0f, 4 / 255.0f, 231 / 255.0f}},
       {{0x1.76d294p-1f, 0x1.83c2a2p-1f, 0x1.1ac4a6p-6f, 0x1.f84088p-1f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float result[4];
    reference::over(c.back.c, c.front.c, result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(result[i], c.expected.c[i]) << "element " << i;
  }
}

}  // namespace
