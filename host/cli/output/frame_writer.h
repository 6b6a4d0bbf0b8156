#ifndef RECURVA_CLI_FRAME_WRITER_H
#define RECURVA_CLI_FRAME_WRITER_H

#include <memory>
#include <string>
#include <vector>

#include "base/cpu_slots.h"
#include "recurva/host/image.h"

// Where rendered frames go: image files, or a video through ffmpeg. The frame pipeline hands
// each frame to encode() on a worker thread, several frames at once and in any order, then to
// deliver() one at a time in frame order. Whatever is lost or converted on the way is told in
// takeNotes(). Failures throw CliError with a one-line message.
namespace recurva::cli {

// A frame encoded and waiting for its turn to be delivered; what it holds is the writer's own.
struct EncodedFrame {
  virtual ~EncodedFrame() = default;
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;

  // Converts and encodes frame `index` (0-based, in the order of the run) of the render; holds
  // one CPU slot of `slots` for each piece of work. Called on worker threads.
  virtual std::unique_ptr<EncodedFrame> encode(int index, const host::Image& frame,
                                               CpuSlots& slots) = 0;
  // The same on `threads` threads, given when fewer frames than CPUs are in flight (a still, the
  // last frames of a sequence); holds a slot for each thread at work. By default on one.
  virtual std::unique_ptr<EncodedFrame> encodeOnThreads(int index, const host::Image& frame,
                                                        CpuSlots& slots, int threads) {
    (void)threads;
    return encode(index, frame, slots);
  }
  // Completes the frame: called in frame order, one call at a time.
  virtual void deliver(int index, std::unique_ptr<EncodedFrame> frame) = 0;
  // After the last frame: completes the output. Not called when the run failed.
  virtual void finish() = 0;

  virtual std::vector<std::string> takeNotes() = 0;
};

}  // namespace recurva::cli

#endif
