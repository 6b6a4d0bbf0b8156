// The inverse spiral mapping: the canonical position each level samples, and its conversion
// to source pixel units.
#include <gtest/gtest.h>

#include <cmath>

#include "reference_renderer.h"

namespace {

using reference::Frame;
using reference::Params;

constexpr double kLn2 = 0.69314718055994530942;

TEST(CanonicalPixelCentre, StandsForThePixelCentreAtScaleAndAspect) {
  const OfxPointD plain = reference::canonicalPixelCentre(123, 45, Frame{});
  EXPECT_EQ(plain.x, 123.5);
  EXPECT_EQ(plain.y, 45.5);

  // x is stretched by the aspect ratio, both axes divided by their scale.
  const Frame scaled{{0.5, 0.25}, 2.0};
  const OfxPointD p = reference::canonicalPixelCentre(123, -46, scaled);
  EXPECT_EQ(p.x, 494.0);   // 123.5 * 2 / 0.5
  EXPECT_EQ(p.y, -182.0);  // -45.5 / 0.25
}

// Pixel (123, 45) at the defaults; each level doubles the distance from the centre.
TEST(SamplePosition, WorkedExampleAtTheDefaults) {
  struct Case {
    int level;
    double x, y;  // to the four decimals of the worked example
  };
  const Case cases[] = {
      {-2, 65.6726, -12.3136}, {-1, 131.3452, -24.6271},  {0, 262.6905, -49.2543},
      {1, 525.3810, -98.5086}, {2, 1050.7619, -197.0172},
  };
  const OfxPointD centre{123.5, 45.5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const OfxPointD s = reference::samplePosition(centre, c.level, Params{}, Frame{});
    EXPECT_NEAR(s.x, c.x, 5e-5);
    EXPECT_NEAR(s.y, c.y, 5e-5);
    // At scale 1 and aspect 1, pixel centres sit on whole numbers: half a pixel less.
    const OfxPointD p = reference::samplePixelPosition(centre, c.level, Params{}, Frame{});
    EXPECT_NEAR(p.x, c.x - 0.5, 5e-5);
    EXPECT_NEAR(p.y, c.y - 0.5, 5e-5);
  }
}

// On the positive x axis the spiral turn alone sets the sampled angle: w = (ln 2, 0) becomes
// (ln 2, -ln 2 * tan alpha), with alpha = atan2(spin * ln 2, 2 pi); at the defaults
// alpha = 0.10987351658663.
TEST(SamplePosition, SpinTurnsTheSampleBySpinTimesTanAlpha) {
  const double tanAlpha = std::tan(0.10987351658663);  // spin 1
  struct Case {
    int spin;
    double angle;
  };
  const Case cases[] = {
      {1, -kLn2 * tanAlpha},
      {-1, kLn2 * tanAlpha},      // the other sense of the spiral
      {2, -2 * kLn2 * tanAlpha},  // tan alpha grows with the spin
      {0, 0.0},                   // concentric copies, no turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spin);
    Params params;
    params.spin = c.spin;
    const OfxPointD s = reference::samplePosition({2, 0}, 0, params, Frame{});
    EXPECT_NEAR(std::atan2(s.y, s.x), c.angle, 1e-12);
  }
}

// With spin 0 the mapping is plain: a point at distance d from the position samples at
// r2 * exp(fmod(ln d - shifts, P) + level * P) from the centre, in the same direction
// (turned by the rotation). At the defaults r2 = 250 and P = ln 2.
TEST(SamplePosition, ConcentricMappingStepByStep) {
  struct Case {
    const char* what;
    Params params;
    OfxPointD centre;
    int level;
    double x, y;
    double tolerance;  // 0: exact
  };
  auto with = [](auto change) {
    Params p;
    p.spin = 0;
    change(p);
    return p;
  };
  const Params concentric = with([](Params&) {});
  const double sqrtHalf = std::sqrt(0.5);
  const Case cases[] = {
      {"ln 2 wraps to 0: the first radius", concentric, {2, 0}, 0, 250, 0, 0},
      {"one level up doubles", concentric, {2, 0}, 1, 500, 0, 1e-9},
      {"two levels down quarter", concentric, {2, 0}, -2, 62.5, 0, 1e-9},
      {"inside one period", concentric, {3, 0}, 0, 375, 0, 1e-9},
      {"direction kept", concentric, {0, -3}, 0, 0, -375, 1e-9},
      {"centre added last",
       with([](Params& p) {
         p.center = {10, 20};
       }),
       {2, 0},
       0,
       260,
       20,
       0},
      {"taken from the position",
       with([](Params& p) {
         p.position = {1, 0};
       }),
       {3, 0},
       0,
       250,
       0,
       0},
      {"zoom half a period moves inward by e^(-P/2)",
       with([](Params& p) { p.zoom = 0.5; }),
       {3, 0},
       0,
       375 * sqrtHalf,
       0,
       1e-9},
      {"zoom one period wraps back", with([](Params& p) { p.zoom = 1; }), {3, 0}, 0, 375, 0, 1e-9},
      // fmod keeps the sign: ln 3 - 2 ln 2 = ln 0.75 stays negative, where a floored modulo
      // would give ln 1.5 again.
      {"zoom two periods lands below zero",
       with([](Params& p) { p.zoom = 2; }),
       {3, 0},
       0,
       187.5,
       0,
       1e-9},
      {"evolution half a period",
       with([](Params& p) { p.evolution = 0.5; }),
       {3, 0},
       0,
       375 * sqrtHalf,
       0,
       1e-9},
      {"evolution counts modulo 1",
       with([](Params& p) { p.evolution = 2; }),
       {3, 0},
       0,
       375,
       0,
       1e-9},
      {"evolution 1.5 as 0.5",
       with([](Params& p) { p.evolution = 1.5; }),
       {3, 0},
       0,
       375 * sqrtHalf,
       0,
       1e-9},
      {"rotation a quarter turn clockwise",
       with([](Params& p) { p.rotation = 0.25; }),
       {2, 0},
       0,
       0,
       -250,
       1e-9},
      {"rotation -0.25 anticlockwise",
       with([](Params& p) { p.rotation = -0.25; }),
       {2, 0},
       0,
       0,
       250,
       1e-9},
      {"rotation 1 is none", with([](Params& p) { p.rotation = 1; }), {2, 0}, 0, 250, 0, 0},
      {"rotation -1 is none", with([](Params& p) { p.rotation = -1; }), {2, 0}, 0, 250, 0, 0},
      {"negative radius mirrors through the centre",
       with([](Params& p) { p.radius = -500; }),
       {2, 0},
       0,
       -250,
       0,
       0},
      {"ratio 2: r2 = 1000", with([](Params& p) { p.ratio = 2; }), {2, 0}, 0, 1000, 0, 0},
      {"ratio 2: higher levels come closer",
       with([](Params& p) { p.ratio = 2; }),
       {2, 0},
       1,
       500,
       0,
       1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OfxPointD s = reference::samplePosition(c.centre, c.level, c.params, Frame{});
    if (c.tolerance == 0) {
      EXPECT_EQ(s.x, c.x);
      EXPECT_EQ(s.y, c.y);
    } else {
      EXPECT_NEAR(s.x, c.x, c.tolerance);
      EXPECT_NEAR(s.y, c.y, c.tolerance);
    }
  }
}

// The spiral turn is applied before the evolution shift, so with spin the two are not the same
// shift: evolution moves along the wrapped axis only.
TEST(SamplePosition, EvolutionWithSpinKeepsTheAngle) {
  Params params;
  const OfxPointD plain = reference::samplePosition({3, 1}, 0, params, Frame{});
  params.evolution = 0.25;
  const OfxPointD evolved = reference::samplePosition({3, 1}, 0, params, Frame{});
  EXPECT_NEAR(std::atan2(evolved.y, evolved.x), std::atan2(plain.y, plain.x), 1e-12);
  EXPECT_NE(std::hypot(evolved.x, evolved.y), std::hypot(plain.x, plain.y));

  params.evolution = 0;
  params.zoom = 0.25;
  const OfxPointD zoomed = reference::samplePosition({3, 1}, 0, params, Frame{});
  EXPECT_GT(std::fabs(std::atan2(zoomed.y, zoomed.x) - std::atan2(plain.y, plain.x)), 1e-3);
}

TEST(SamplePosition, MeaninglessValuesGiveNoNumber) {
  struct Case {
    const char* what;
    double radius, ratio;
    OfxPointD centre;
  };
  const Case cases[] = {
      {"ratio 1: period 0", 500, 1, {123.5, 45.5}},
      {"ratio 0: period infinite", 500, 0, {123.5, 45.5}},
      {"ratio negative: log of a negative", 500, -0.5, {123.5, 45.5}},
      {"radius 0: 0 / 0", 0, 0.5, {123.5, 45.5}},
      {"pixel exactly at the position: log 0", 500, 0.5, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params params;
    params.radius = c.radius;
    params.ratio = c.ratio;
    for (int level = -2; level <= 2; ++level) {
      const OfxPointD s = reference::samplePixelPosition(c.centre, level, params, Frame{});
      EXPECT_FALSE(std::isfinite(s.x) && std::isfinite(s.y)) << s.x << ", " << s.y;
    }
  }
}

// The destination's scale and aspect ratio take the canonical position into source pixels.
TEST(SamplePixelPosition, ConvertsWithTheDestinationFrame) {
  Params params;
  params.spin = 0;
  params.center = {10, 20};  // canonical sample (260, 20), exactly
  struct Case {
    Frame frame;
    double x, y;
  };
  const Case cases[] = {
      {Frame{}, 259.5, 19.5},
      {Frame{{0.5, 0.25}, 2.0}, 64.5, 4.5},  // 260 * 0.5 / 2 - 0.5, 20 * 0.25 - 0.5
      {Frame{{2, 2}, 0.5}, 1039.5, 39.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // The canonical centre passed in is the same for every frame: only the way out changes.
    const OfxPointD p = reference::samplePixelPosition({2, 0}, 0, params, c.frame);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

}  // namespace
