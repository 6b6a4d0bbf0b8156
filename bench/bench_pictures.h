// The pictures the benchmarks render from, 1920 x 1080 like an HD frame, made in memory so that
// every run uses the same pixels.
//
// - Opaque: a photo-like RGBA picture (smooth colour fields with fine detail), alpha 1
//   everywhere, as most footage is. An alpha-only picture is a matte instead: soft-edged discs
//   covering about half of the frame.
// - Translucent: the same colours with alpha between 0.35 and 0.9 and no opaque pixel, the
//   hardest case for the effect, which cannot stop at an opaque level.
#ifndef RECURVA_BENCH_BENCH_PICTURES_H
#define RECURVA_BENCH_BENCH_PICTURES_H

#include "recurva/host/image.h"
#include "reference_renderer.h"

namespace recurva::bench {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

enum class PictureKind { Opaque, Translucent };

host::Image benchPicture(host::BitDepth depth, host::Components components, PictureKind kind);

// The reference renderer's view of a host image: the same pixels, not a copy.
reference::ImageView referenceView(host::Image& image);

}  // namespace recurva::bench

#endif
