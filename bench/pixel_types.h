// The pixel types the benchmarks render: RGBA in 8-bit, 16-bit and float, and 8-bit alpha.
#ifndef RECURVA_BENCH_PIXEL_TYPES_H
#define RECURVA_BENCH_PIXEL_TYPES_H

#include "recurva/host/image.h"

namespace recurva::bench {

struct PixelType {
  const char* label;  // as in the run names
  host::BitDepth depth;
  host::Components components;
};

constexpr PixelType kPixelTypes[] = {
    {"rgba8", host::BitDepth::Byte, host::Components::RGBA},
    {"rgba16", host::BitDepth::Short, host::Components::RGBA},
    {"rgbaf", host::BitDepth::Float, host::Components::RGBA},
    {"alpha8", host::BitDepth::Byte, host::Components::Alpha},
};

}  // namespace recurva::bench

#endif
