#ifndef RECURVA_CLI_FRAME_PIPELINE_H
#define RECURVA_CLI_FRAME_PIPELINE_H

#include <cstddef>
#include <functional>
#include <memory>

#include "base/cpu_slots.h"
#include "frame_writer.h"
#include "recurva/host/image.h"

// The frame pipeline of a render: frames are rendered in order on the calling thread (the
// host's pool does the work), or started in order on several threads when the source renders
// more than one at once, while worker threads encode the finished ones, several at once, and
// hand them to the writer in frame order. Frames are taken for encoding in frame order too, so a
// frame that fails to be written fails only once every frame before it is being encoded. The
// first failure, in a render or a writer, stops the run: no new frame is started, the frames
// being encoded are dropped, and the failure is thrown once every thread has stopped. When fewer
// frames than CPUs are in flight (a still, the last frames of a run) each frame taken is encoded
// on its share of the CPUs.
namespace recurva::cli {

// How many frames may be in flight (rendered, not yet delivered) and how many threads encode.
// Each frame in flight holds its rendered image, and each worker also a converted copy, so the
// frames' memory stays under (2 * framesInFlight + 1) * frame bytes: the in-flight count is the
// CPU count plus one (a frame ready for each worker when the next render ends) but no more than
// kPipelineMemory allows, and never below two, so that a render and a write overlap.
struct PipelineShape {
  unsigned framesInFlight = 2;
  unsigned writers = 1;
};

constexpr std::size_t kPipelineMemory = std::size_t(512) << 20;

PipelineShape choosePipelineShape(unsigned cpus, std::size_t frameBytes);

struct FrameSource {
  int count = 0;
  // Renders frame `index` (0-based) and returns its image; called in order, holding every CPU
  // slot. Throws CliError.
  std::function<std::shared_ptr<const host::Image>(int index)> render;
  // How many calls of `render` may run at once, from as many threads: frames start in order
  // and may finish out of it. A render in progress counts as a frame in flight.
  int concurrentRenders = 1;
  // Called after frame `index` was delivered, one call at a time.
  std::function<void(int index)> written;
};

// Runs the frames through `writer`, then calls writer.finish(). Throws the first failure.
void runFramePipeline(const FrameSource& frames, FrameWriter& writer, CpuSlots& slots,
                      const PipelineShape& shape);

}  // namespace recurva::cli

#endif
