/*
 * Times reference::render on a case's picture, with the views and parameters set up before the
 * loop so that just the rendering is measured. The last frame is then kept for the checks, which
 * saves them a slow render if this run comes first.
 */
#include "reference_bench.h"

#include "bench_counters.h"
#include "frame_check.h"
#include "reference_renderer.h"

namespace recurva::bench {

void referenceBench(benchmark::State& state, FrameCase c) {
  host::Image source = casePicture(c);
  host::Image output(c.pixels.depth, c.pixels.components, source.bounds());
  const reference::ImageView sourceView = referenceView(source);
  const reference::ImageView outputView = referenceView(output);
  reference::Params params;
  params.center = params.position = {0.5 * kFrameWidth, 0.5 * kFrameHeight};
  params.minDepth = c.depths.minDepth;
  params.maxDepth = c.depths.maxDepth;
  const OfxRectI window{0, 0, kFrameWidth, kFrameHeight};
  for (auto _ : state) {
    reference::render(&sourceView, outputView, window, reference::Frame{}, params);
    // Makes the compiler treat the output as read, so no iteration's writes can be dropped.
    benchmark::ClobberMemory();
  }
  // The frame the processor's check needs, rendered here anyway.
  keepReferenceFrame(c, output);
  setFrameCounters(state, c.depths);
}

}  // namespace recurva::bench
