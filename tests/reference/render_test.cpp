// Whole renders: which pixels are written, how the levels stack, and what reaches the
// destination's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "reference_renderer.h"
#include "test_image.h"

namespace {

using reference::Depth;
using reference::Frame;
using reference::Params;
using reference_test::RowOrder;
using reference_test::TestImage;

constexpr unsigned char kUntouched = 0xAB;

OfxRectI whole(const TestImage& image) { return image.view().bounds; }

bool allBytesAre(const TestImage& image, int x, int y, unsigned char value) {
  for (unsigned char b : image.bytes(x, y)) {
    if (b != value) return false;
  }
  return true;
}

// ---- Which pixels are written ----

TEST(Render, WritesTheWindowOnlyAndOnlyWhenInsideTheBounds) {
  struct Case {
    const char* what;
    OfxRectI window;
    bool written;
  };
  const Case cases[] = {
      {"part of the image", {1, 1, 3, 2}, true},
      {"the whole image", {0, 0, 4, 3}, true},
      {"one column too far right", {0, 0, 5, 3}, false},
      {"one column too far left", {-1, 0, 2, 2}, false},
      {"one row too high", {1, 1, 3, 4}, false},
      {"empty", {2, 1, 2, 3}, false},
      {"inverted", {3, 2, 1, 1}, false},
  };
  for (int components : {4, 1}) {
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", components " + std::to_string(components) +
                     (order == RowOrder::TopDown ? ", top down" : ", bottom up"));
        TestImage dest({0, 0, 4, 3}, Depth::Byte, components, order, kUntouched);
        // No source: every written pixel becomes zero.
        reference::render(nullptr, dest.view(), c.window, Frame{}, Params{});
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < 4; ++x) {
            const bool inWindow =
                c.window.x1 <= x && x < c.window.x2 && c.window.y1 <= y && y < c.window.y2;
            const unsigned char expected = c.written && inWindow ? 0 : kUntouched;
            EXPECT_TRUE(allBytesAre(dest, x, y, expected)) << x << "," << y;
          }
        }
      }
    }
  }
}

// ---- Values that make the mapping meaningless ----

// An opaque 16 x 16 source around the centre (8, 8); with radius 4, ratio 0.5 and level 0
// only, every pixel of a 4 x 4 destination samples between 1 and 4 units from the centre,
// well inside the source.
struct OpaqueScene {
  TestImage source{{0, 0, 16, 16}, Depth::Byte, 4};
  Params params;

  OpaqueScene() {
    source.fill({64, 128, 192, 255});
    params.radius = 4;
    params.ratio = 0.5;
    params.center = {8, 8};
    params.position = {2, 2};
    params.minDepth = params.maxDepth = 0;
  }

  TestImage render(const Params& p, const Frame& frame = Frame{}, bool withSource = true) const {
    TestImage dest({0, 0, 4, 4}, Depth::Byte, 4, RowOrder::BottomUp, kUntouched);
    reference::render(withSource ? &source.view() : nullptr, dest.view(), whole(dest), frame, p);
    return dest;
  }
};

TEST(Render, MeaninglessValuesGiveTransparentBlack) {
  struct Case {
    const char* what;
    std::function<void(Params&)> change;
    bool withSource;
    bool opaque;  // otherwise all zeros
  };
  const Case cases[] = {
      {"control: the scene draws the source", [](Params&) {}, true, true},
      {"ratio 1: period 0", [](Params& p) { p.ratio = 1; }, true, false},
      {"ratio 0: period infinite", [](Params& p) { p.ratio = 0; }, true, false},
      {"ratio negative", [](Params& p) { p.ratio = -0.5; }, true, false},
      {"radius 0", [](Params& p) { p.radius = 0; }, true, false},
      {"minDepth above maxDepth", [](Params& p) { p.minDepth = 1; }, true, false},
      {"no source", [](Params&) {}, false, false},
  };
  const OpaqueScene scene;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params params = scene.params;
    c.change(params);
    const TestImage dest = scene.render(params, Frame{}, c.withSource);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        if (c.opaque) {
          EXPECT_EQ(dest.get(x, y, 3), 255) << x << "," << y;
        } else {
          EXPECT_TRUE(allBytesAre(dest, x, y, 0)) << x << "," << y;
        }
      }
    }
  }
}

TEST(Render, ThePixelExactlyAtThePositionIsTransparent) {
  const OpaqueScene scene;
  Params params = scene.params;
  params.position = {2.5, 2.5};  // the centre of pixel (2, 2)
  const TestImage dest = scene.render(params);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      if (x == 2 && y == 2) {
        EXPECT_TRUE(allBytesAre(dest, x, y, 0));
      } else {
        EXPECT_EQ(dest.get(x, y, 3), 255) << x << "," << y;
      }
    }
  }
}

TEST(Render, UnusableAspectRatioWritesTransparentBlack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const OpaqueScene scene;
  EXPECT_EQ(scene.render(scene.params).get(1, 1, 3), 255);  // control
  for (double par : {0.0, -0.0, nan, inf, -inf}) {
    SCOPED_TRACE(par);
    Frame frame;
    frame.pixelAspectRatio = par;
    const TestImage dest = scene.render(scene.params, frame);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_TRUE(allBytesAre(dest, x, y, 0)) << x << "," << y;
    }
  }
}

// ---- How many levels, and in which order ----

// A uniform half-transparent source and a period so small (ratio 1 - 2^-40) that even levels
// near the ends of the int range sample close to the first radius: every level lands inside
// and adds alpha 0.5 under what is there, so the alpha counts the levels (1 - 2^-levels).
TEST(Render, EveryLevelFromMinDepthToMaxDepthOnce) {
  struct Case {
    int minDepth, maxDepth;
    float alpha;
  };
  const Case cases[] = {
      {-2, 2, 0.96875f},
      {0, 0, 0.5f},
      {1, 0, 0.0f},
      {3, -3, 0.0f},
      {INT_MAX - 1, INT_MAX, 0.75f},  // the loop must end after INT_MAX
      {INT_MAX, INT_MAX, 0.5f},
      {INT_MIN, INT_MIN + 1, 0.75f},
      {INT_MIN, INT_MIN, 0.5f},
      {INT_MAX, INT_MIN, 0.0f},
  };
  TestImage source({0, 0, 16, 16}, Depth::Float, 4);
  source.fill({0.2, 0.4, 0.6, 0.5});
  for (int layering : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("layering " + std::to_string(layering) + ", depths " +
                   std::to_string(c.minDepth) + " to " + std::to_string(c.maxDepth));
      Params params;
      params.layering = layering;
      params.spin = 0;
      params.radius = 4;
      params.ratio = 1 - std::ldexp(1.0, -40);
      params.center = {8, 8};
      params.minDepth = c.minDepth;
      params.maxDepth = c.maxDepth;
      TestImage dest({0, 0, 2, 2}, Depth::Float, 4, RowOrder::BottomUp, kUntouched);
      reference::render(&source.view(), dest.view(), whole(dest), Frame{}, params);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          EXPECT_EQ(dest.get(x, y, 3), c.alpha) << x << "," << y;
          if (c.alpha > 0) {
            EXPECT_NEAR(dest.get(x, y, 0), 0.2, 1e-6);
          }
        }
      }
    }
  }
}

// One destination pixel at distance 1.5 on the x axis from the position, spin 0, radius 4,
// ratio 0.5: level 0 samples 3 units right of the centre (2, 2), level 1 six units, that is
// source pixels (4, 1) and (7, 1).
struct TwoLevelScene {
  Params params;
  TwoLevelScene() {
    params.spin = 0;
    params.radius = 4;
    params.ratio = 0.5;
    params.position = {-1, 0.5};
    params.center = {2, 2};
    params.minDepth = 0;
    params.maxDepth = 1;
  }
};

TEST(Render, LayeringSetsWhichLevelLiesOnTop) {
  TestImage source({0, 0, 10, 3}, Depth::Float, 4);
  source.set(4, 1, {1, 0, 0, 0.5});  // level 0: half red
  source.set(7, 1, {0, 0, 1, 0.5});  // level 1: half blue
  const float third = static_cast<float>(1.0 / 3.0);
  const float twoThirds = static_cast<float>(2.0 / 3.0);
  struct Case {
    const char* what;
    int layering;
    float red, blue;
  };
  const Case cases[] = {
      {"on front: the higher level on top", 0, third, twoThirds},
      {"on back: the lower level on top", 1, twoThirds, third},
      {"other values as on front", 2, third, twoThirds},
      {"negative values as on front", -1, third, twoThirds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params params = TwoLevelScene().params;
    params.layering = c.layering;
    TestImage dest({0, 0, 1, 1}, Depth::Float, 4);
    reference::render(&source.view(), dest.view(), whole(dest), Frame{}, params);
    EXPECT_EQ(dest.get(0, 0, 0), c.red);
    EXPECT_EQ(dest.get(0, 0, 1), 0.0f);
    EXPECT_EQ(dest.get(0, 0, 2), c.blue);
    EXPECT_EQ(dest.get(0, 0, 3), 0.75f);
  }
}

// An alpha-only sample stacks as the grey (a, a, a, a), and element 0 is written out: an
// opaque level under a half one gives 1 - b (1 - b) = 0.75, the other way round 1.
TEST(Render, AlphaOnlyLevelsStackAsGreyOfTheirOwnOpacity) {
  struct Case {
    Depth depth;
    double opaque, half;
    double front, back;  // the stored results
  };
  const Case cases[] = {
      {Depth::Float, 1.0, 0.5, 0.75, 1.0},
      {Depth::Byte, 255, 128, 191, 255},           // 1 - (128/255)(127/255) = 0.750004
      {Depth::Short, 65535, 32768, 49151, 65535},  // 0.75000000006 * 65535 = 49151.25
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    TestImage source({0, 0, 10, 3}, c.depth, 1);
    source.set(4, 1, {c.opaque, 0, 0, 0});
    source.set(7, 1, {c.half, 0, 0, 0});
    for (int layering : {0, 1}) {
      Params params = TwoLevelScene().params;
      params.layering = layering;
      TestImage dest({0, 0, 1, 1}, c.depth, 1);
      reference::render(&source.view(), dest.view(), whole(dest), Frame{}, params);
      EXPECT_EQ(dest.get(0, 0, 0), layering == 0 ? c.front : c.back) << "layering " << layering;
    }
  }
}

// ---- What reaches the destination's samples ----

// One opaque level whose positions fall on source pixel centres copies the source: the
// destination at render scale 256 maps pixel x (256..511) to source pixel x - 256, so every
// value passes the sampler, the division by maxValue, "over" and the write-out.
TEST(Render, OneOpaqueLevelOnPixelCentresCopiesEverySampleValue) {
  struct Case {
    Depth depth;
    double top;
  };
  const Case cases[] = {{Depth::Byte, 255}, {Depth::Short, 65535}, {Depth::Float, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    TestImage source({0, 0, 256, 1}, c.depth, 4);
    auto value = [&](int i, int channel) {
      const int steps[3] = {i, 255 - i, (i * 7) % 256};
      const double v = channel == 3 ? c.top : steps[channel] * (c.top / 255);
      return c.depth == Depth::Float ? v : std::round(v);
    };
    for (int i = 0; i < 256; ++i) source.set(i, 0, {value(i, 0), value(i, 1), value(i, 2), c.top});

    Params params;
    params.spin = 0;
    params.radius = 2;
    params.ratio = 0.5;
    params.position = {0.5 / 256, 0.5 / 256};
    params.center = {-255.0 / 256, 1.0 / 256};
    params.minDepth = params.maxDepth = 0;
    const Frame frame{{256, 256}, 1};

    TestImage dest({256, 0, 512, 1}, c.depth, 4, RowOrder::BottomUp, kUntouched);
    reference::render(&source.view(), dest.view(), whole(dest), frame, params);
    for (int x = 256; x < 512; ++x) {
      for (int channel = 0; channel < 4; ++channel) {
        if (c.depth == Depth::Float) {
          // Positions come through exp(log d), so they may be off by a rounding.
          EXPECT_NEAR(dest.get(x, 0, channel), value(x - 256, channel), 1e-6) << x;
        } else {
          EXPECT_EQ(dest.get(x, 0, channel), value(x - 256, channel)) << x << " " << channel;
        }
      }
    }
  }
}

// Rows stored top down (negative row bytes) in source or destination change nothing but the
// memory order.
TEST(Render, RowOrderOfEitherImageDoesNotChangeThePicture) {
  auto renderWith = [](RowOrder sourceOrder, RowOrder destOrder) {
    TestImage source({0, 0, 16, 16}, Depth::Short, 4, sourceOrder);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        source.set(x, y, {x * 4000.0, y * 4000.0, (x ^ y) * 4000.0, 40000.0 + x * y * 100});
      }
    }
    Params params;
    params.radius = 4;
    params.center = {8, 8};
    params.position = {1, 1};
    params.minDepth = -1;
    params.maxDepth = 1;
    TestImage dest({-2, -1, 6, 5}, Depth::Short, 4, destOrder);
    reference::render(&source.view(), dest.view(), whole(dest), Frame{}, params);
    return dest;
  };
  const TestImage plain = renderWith(RowOrder::BottomUp, RowOrder::BottomUp);
  // The picture must not be trivial, or the comparison below would prove nothing.
  std::vector<double> reds;
  for (int y = -1; y < 5; ++y) {
    for (int x = -2; x < 6; ++x) reds.push_back(plain.get(x, y, 0));
  }
  EXPECT_GT(*std::max_element(reds.begin(), reds.end()),
            *std::min_element(reds.begin(), reds.end()));

  for (RowOrder s : {RowOrder::BottomUp, RowOrder::TopDown}) {
    for (RowOrder d : {RowOrder::BottomUp, RowOrder::TopDown}) {
      const TestImage other = renderWith(s, d);
      for (int y = -1; y < 5; ++y) {
        for (int x = -2; x < 6; ++x) {
          EXPECT_EQ(other.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
