// The plain reference renderer of the Recurva spiral: the oracle that renders through the
// bundle are compared with, bit for bit.
//
// It is written for clarity, not speed: one pixel at a time, one level at a time, every step
// of the mapping recomputed inside the level loop. It shares no code with the effect, so a
// match between the two means something.
//
// Conventions for the whole header:
// - Pixel coordinates are those of the image's bounds: pixel (x, y) exists for
//   bounds.x1 <= x < bounds.x2 and bounds.y1 <= y < bounds.y2; y grows upward.
// - Canonical coordinates are resolution independent: pixel (x, y) at render scale (sx, sy)
//   and pixel aspect ratio par has its centre at ((x + 0.5) * par / sx, (y + 0.5) / sy).
// - A working colour is four floats, R, G, B in 0..2 and alpha in 3, straight (not
//   premultiplied); for 8-bit and 16-bit images it is in unit range.
#pragma once

#include "ofxCore.h"

namespace reference {

enum class Depth { Byte, Short, Float };

// Pixels as a host lays them out. data points at pixel (bounds.x1, bounds.y1); the next row
// up starts rowBytes further on, and rowBytes may be negative (rows stored top down). A pixel
// is `components` consecutive samples: R, G, B, A for 4, alpha alone for 1.
struct ImageView {
  void* data;
  OfxRectI bounds;
  int rowBytes;
  Depth depth;
  int components;
};

// The effect's eleven parameter values, with the effect's defaults. layering 0 stacks the
// levels from minDepth up (maxDepth on top), 1 from maxDepth down; any other value as 0.
struct Params {
  int layering = 0;
  int spin = 1;
  double radius = 500, ratio = 0.5;
  OfxPointD center{0, 0}, position{0, 0};
  double zoom = 0, rotation = 0, evolution = 0;
  int minDepth = -2, maxDepth = 2;
};

// Scale and pixel aspect ratio, taken from the destination image; the source's own are never
// consulted.
struct Frame {
  OfxPointD renderScale{1, 1};
  double pixelAspectRatio = 1;
};

// Renders every pixel of `window` into `dest`. Writes nothing when the window is empty or not
// inside dest's bounds. A pixel aspect ratio of 0 or not finite writes the window as
// transparent black. The source may be null (samples read as zero); when given it must have
// dest's depth and components.
void render(const ImageView* source, const ImageView& dest, OfxRectI window, const Frame& frame,
            const Params& params);

// The canonical centre of pixel (x, y).
OfxPointD canonicalPixelCentre(int x, int y, const Frame& frame);

// The canonical position that `level` samples for the pixel whose canonical centre is given.
// Not a number where the mapping is meaningless (period zero, infinite or not a number, or the
// pixel exactly at params.position). The frame does not enter the canonical mapping; it is
// taken so that both position functions share one signature.
OfxPointD samplePosition(OfxPointD canonicalPixelCentre, int level, const Params& params,
                         const Frame& frame);

// The same position in source pixel units, as handed to `sample`: pixel centres at whole
// numbers.
OfxPointD samplePixelPosition(OfxPointD canonicalPixelCentre, int level, const Params& params,
                              const Frame& frame);

// The 2 x 2 cubic-filtered source value at (x, y), in the source's own sample units. Fills
// out[0 .. components - 1]; the other elements are left alone. Pixels outside the bounds read
// as zero; a null source, a position not finite or too far out for 32-bit pixel indices gives
// all zeros (all four elements when the source is null).
void sample(const ImageView* source, double x, double y, float out[4]);

// Straight-alpha "over": front laid on back. result must be a third array.
void over(const float back[4], const float front[4], float result[4]);

// Stores the first `components` elements of the accumulator at `pixel`: 8-bit and 16-bit
// samples take the single-precision product with 255 or 65535, clamped to the sample range
// (not a number gives 0) and truncated toward zero; float samples take the value unchanged.
void writePixel(const float accumulator[4], Depth depth, int components, void* pixel);

}  // namespace reference
