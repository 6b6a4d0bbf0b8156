#include "comparison_cases.h"

#include <functional>

namespace render_test {
namespace {

using Edit = std::function<void(EffectValues&, RenderSetup&)>;

ComparisonCase framed(const std::string& name, Content content, const Edit& edit) {
  ComparisonCase c{name, framedValues(), RenderSetup{}, content};
  edit(c.values, c.setup);
  return c;
}

}  // namespace

const std::vector<ComparisonCase>& comparisonCases() {
  static const std::vector<ComparisonCase> cases = {
      // The declared defaults, vanishing point at the origin: what a new instance renders.
      {"Defaults", EffectValues{}, RenderSetup{}, Content::kNotAllZero},
      // The framed base every other line varies.
      framed("Framed", Content::kNotAllZero, [](EffectValues&, RenderSetup&) {}),
      // Spin 0: the spiral steps are skipped (e = 1), concentric copies.
      framed("SpinZero", Content::kNotAllZero, [](EffectValues& v, RenderSetup&) { v.spin = 0; }),
      // Negative spin: the spiral angle changes sign (clockwise).
      framed("SpinNegative", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.spin = -2; }),
      // Spin beyond the slider range is a legal value.
      framed("SpinLarge", Content::kNotAllZero, [](EffectValues& v, RenderSetup&) { v.spin = 25; }),
      // Ratio 1: period 0, fmod by 0 is not a number, every level outside.
      framed("RatioOne", Content::kAllZero, [](EffectValues& v, RenderSetup&) { v.ratio = 1.0; }),
      // Ratio 0: r2 = 0, the period is infinite.
      framed("RatioZero", Content::kAllZero, [](EffectValues& v, RenderSetup&) { v.ratio = 0.0; }),
      // Negative ratio: the logarithm of a negative quotient is not a number.
      framed("RatioNegative", Content::kAllZero,
             [](EffectValues& v, RenderSetup&) { v.ratio = -0.5; }),
      // Ratio above 1: negative period, higher levels sample closer to the centre.
      framed("RatioAboveOne", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.ratio = 2.0; }),
      // A ratio that is not a power of two, so the period is not a round number.
      framed("RatioFraction", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.ratio = 0.7; }),
      // Radius 0: 0 / 0 for the period.
      framed("RadiusZero", Content::kAllZero,
             [](EffectValues& v, RenderSetup&) { v.radius = 0.0; }),
      // Negative radius: same period, r2 negative, the picture turned by half a turn.
      framed("RadiusNegative", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.radius = -40.0; }),
      // Fractional zoom moves between levels.
      framed("ZoomFraction", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.zoom = 0.37; }),
      // Whole zoom: exactly one level further.
      framed("ZoomWhole", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.zoom = 1.0; }),
      // Negative zoom.
      framed("ZoomNegative", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.zoom = -1.25; }),
      // Fractional rotation: a quarter turn subtracted from the angle.
      framed("RotationQuarter", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.rotation = 0.25; }),
      // Whole rotation: fmod gives 0.
      framed("RotationWhole", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.rotation = 2.0; }),
      // Negative rotation keeps its sign through fmod.
      framed("RotationNegative", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.rotation = -0.4; }),
      // Fractional evolution, applied after the spiral transform.
      framed("EvolutionFraction", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.evolution = 0.3; }),
      // Whole evolution: fmod gives 0.
      framed("EvolutionWhole", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.evolution = 3.0; }),
      // Negative evolution: the wrap sees values of both signs.
      framed("EvolutionNegative", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.evolution = -0.75; }),
      // minDepth above maxDepth: no level at all, every pixel from a zero accumulator.
      framed("DepthsReversed", Content::kAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = 3;
               v.maxDepth = 1;
             }),
      // Equal depths: exactly one level.
      framed("DepthsEqual", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = 0;
               v.maxDepth = 0;
             }),
      // Equal negative depths, drawn on back: the one level is the same for both layerings.
      framed("DepthsEqualOnBack", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = -1;
               v.maxDepth = -1;
               v.layering = 1;
             }),
      // A wider depth range than the default.
      framed("DepthsWide", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.minDepth = -6;
               v.maxDepth = 5;
             }),
      // On back: the levels stacked maxDepth first, so minDepth ends on top.
      framed("LayeringOnBack", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.layering = 1; }),
      // On back with an asymmetric depth range, where n = max + min - k is not -k.
      framed("LayeringOnBackAsymmetric", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.layering = 1;
               v.minDepth = -1;
               v.maxDepth = 3;
             }),
      // A layering value that is neither option stacks as on front.
      framed("LayeringOutOfRange", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.layering = 7; }),
      // A negative layering value, likewise.
      framed("LayeringNegative", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) { v.layering = -1; }),
      // Centre and position elsewhere, not on a pixel centre.
      framed("CenterAndPositionMoved", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.center = {12.25, 35.5};
               v.position = {61.75, 18.125};
             }),
      // Vanishing points of the source outside the 64 x 48 card, on every side and past a
      // corner, over wide depth ranges: the levels that can reach the card are then a band in
      // the middle of the range, bounded on both sides.
      framed("CenterOutsideRight", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.center = {90.0, 24.0};
               v.ratio = 0.8;
               v.minDepth = -12;
               v.maxDepth = 12;
             }),
      framed("CenterOutsideLeftBelow", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.center = {-37.5, -20.25};
               v.ratio = 0.7;
               v.spin = -1;
               v.minDepth = -10;
               v.maxDepth = 10;
             }),
      framed("CenterOutsideAbove", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.center = {20.0, 75.0};
               v.ratio = 0.75;
               v.spin = 3;
               v.minDepth = -12;
               v.maxDepth = 12;
               v.layering = 1;
             }),
      // Ratio above 1 with the vanishing point outside: the band of levels runs the other way.
      framed("CenterOutsideRatioAboveOne", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup&) {
               v.center = {-15.0, 60.0};
               v.ratio = 1.3;
               v.minDepth = -12;
               v.maxDepth = 12;
             }),
      // Render scale 0.5: canonical coordinates are twice the pixel ones.
      framed("RenderScaleHalf", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.renderScale = {0.5, 0.5};
               s.outputBounds = {0, 0, 40, 30};
               s.window = {0, 0, 40, 30};
               s.sourceBounds = {0, 0, 32, 24};
             }),
      // Different scales in x and y.
      framed("RenderScaleUneven", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.renderScale = {0.5, 1.0};
               s.outputBounds = {0, 0, 40, 60};
               s.window = {0, 0, 40, 60};
               s.sourceBounds = {0, 0, 32, 48};
             }),
      // Pixel aspect ratio 2: x canonical is twice x pixels, for output and source alike.
      framed("PixelAspectTwo", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.pixelAspectRatio = 2.0;
               s.outputBounds = {0, 0, 40, 60};
               s.window = {0, 0, 40, 60};
               s.sourceBounds = {0, 0, 32, 48};
             }),
      // A window covering part of the output: nothing outside it may change.
      framed("WindowPart", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.window = {13, 7, 59, 41};
             }),
      // A window of one pixel.
      framed("WindowOnePixel", Content::kAnything,
             [](EffectValues&, RenderSetup& s) {
               s.window = {31, 22, 32, 23};
             }),
      // Output bounds away from the origin, window inside them.
      framed("OutputOffset", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.outputBounds = {-20, 10, 70, 75};
               s.window = {-11, 12, 64, 70};
             }),
      // A source that reports another scale and ratio than the output: the effect converts
      // with the output's alone.
      framed("SourceScaleNotConsulted", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.renderScale = {0.5, 0.5};
               s.pixelAspectRatio = 2.0;
               s.outputBounds = {0, 0, 20, 30};
               s.window = {0, 0, 20, 30};
               s.sourceBounds = {0, 0, 16, 24};
               s.sourceRenderScale = OfxPointD{1.0, 1.0};
               s.sourcePixelAspectRatio = 1.0;
             }),
      // The field asked for and the source's premultiplication state are not read.
      framed("FieldLowerUnpremultiplied", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.field = "OfxFieldLower";
               s.sourcePremultiplication = "OfxImageAlphaUnPremultiplied";
             }),
      // A source smaller than the output and offset from it: pixels beyond its edges read zero.
      framed("SourceSmallOffset", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.sourceBounds = {17, -9, 53, 29};
             }),
      // A source with negative row bytes (top row first in memory).
      framed("SourceTopRowFirst", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) { s.sourceTopRowFirst = true; }),
      // An output with negative row bytes.
      framed("OutputTopRowFirst", Content::kNotAllZero,
             [](EffectValues&, RenderSetup& s) {
               s.outputTopRowFirst = true;
               s.window = {5, 3, 77, 58};
             }),
      // No source connected: every sample zero.
      framed("SourceUnconnected", Content::kAllZero,
             [](EffectValues&, RenderSetup& s) { s.sourceConnected = false; }),
      // A pixel whose float value turns on the last bit of exp: MinGW's exp runs on the x87
      // unit and gives another bit at 53-bit precision (Windows' usual), so the Win64 bundle
      // equals the others only when it computes in its own floating-point state.
      framed("ExpLastBit", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup& s) {
               v.center = {480.0 + 4 * 13.7, 270.0 - 4 * 9.1};
               v.position = v.center;
               v.spin = 2;
               v.ratio = 0.5 + 0.07 * 4;
               v.radius = 324.0;
               v.zoom = 0.13 * 4;
               v.evolution = 0.11 * 4;
               v.minDepth = -4;
               v.maxDepth = 4;
               s.sourceBounds = {0, 0, 960, 540};
               s.outputBounds = {268, 243, 276, 251};
               s.window = s.outputBounds;
             }),
      // Everything fractional and negative at once.
      framed("Mixed", Content::kNotAllZero,
             [](EffectValues& v, RenderSetup& s) {
               v.spin = -3;
               v.ratio = 0.6;
               v.radius = 33.0;
               v.zoom = -0.6;
               v.rotation = 0.85;
               v.evolution = -1.4;
               v.minDepth = -4;
               v.maxDepth = 3;
               v.layering = 1;
               s.renderScale = {0.5, 0.5};
               s.outputBounds = {-4, -2, 40, 30};
               s.window = {-3, 0, 37, 28};
               s.sourceBounds = {3, -5, 30, 20};
             }),
  };
  return cases;
}

}  // namespace render_test
