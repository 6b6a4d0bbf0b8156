// One benchmarked render: which pixels, which picture, how many host CPUs and which depths. The
// other parameters are the effect's defaults, with the vanishing points (center and position)
// at the frame's centre.
#ifndef RECURVA_BENCH_FRAME_CASES_H
#define RECURVA_BENCH_FRAME_CASES_H

#include "bench_names.h"
#include "bench_pictures.h"
#include "pixel_types.h"

namespace recurva::bench {

struct FrameCase {
  PixelType pixels;
  PictureKind picture = PictureKind::Opaque;
  unsigned threads = 1;  // the host's CPU count; the reference ignores it
  DepthRange depths = kDefaultDepths;
};

inline const char* pictureLabel(PictureKind kind) {
  return kind == PictureKind::Opaque ? "opaque" : "translucent";
}

// The source picture of a case, made once per process and shared.
const host::Image& casePicture(const FrameCase& c);

}  // namespace recurva::bench

#endif
