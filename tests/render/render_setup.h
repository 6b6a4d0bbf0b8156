#ifndef RECURVA_TESTS_RENDER_RENDER_SETUP_H
#define RECURVA_TESTS_RENDER_RENDER_SETUP_H

#include <optional>

#include "ofxCore.h"

namespace render_test {

// The byte the output is filled with before a render, so that any pixel the effect writes, or
// fails to write, shows. As a float it is a small negative number, never a value the effect makes.
constexpr unsigned char kSentinel = 0xA7;

// Where things sit for one render, in pixels at the render scale. The source holds the test card
// over its bounds; the output is allocated by the host over its bounds and filled with kSentinel.
struct RenderSetup {
  OfxRectI outputBounds{0, 0, 80, 60};
  OfxRectI window{0, 0, 80, 60};
  OfxPointD renderScale{1.0, 1.0};
  double pixelAspectRatio = 1.0;
  bool sourceConnected = true;
  OfxRectI sourceBounds{0, 0, 64, 48};
  bool sourceTopRowFirst = false;  // negative row bytes on the source
  bool outputTopRowFirst = false;  // negative row bytes on the output
  double time = 0.0;
  const char* field = "OfxFieldNone";  // the field the host asks for
  // What the source image reports of itself; unset: the output's scale and ratio. The effect
  // takes both from the output, so a source that says otherwise must change nothing.
  std::optional<OfxPointD> sourceRenderScale;
  std::optional<double> sourcePixelAspectRatio;
  const char* sourcePremultiplication = "OfxImageAlphaPremultiplied";
  // The host hands the source over cut to the region the effect asks for, grown by
  // sourceMargin pixels on every side (negative: less than asked); or whole, without asking.
  bool wholeSource = false;
  int sourceMargin = 0;
};

}  // namespace render_test

#endif
