#ifndef RECURVA_CLI_IMAGE_FILE_WRITER_H
#define RECURVA_CLI_IMAGE_FILE_WRITER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame_writer.h"
#include "images/image_io.h"
#include "images/output_conversion.h"

// Frames as image files, one file per frame. Each file is encoded into a temporary file beside
// its target and renamed when complete, on the worker thread that encoded it, so frames land in
// the order they finish; a failed run leaves the frames already renamed and nothing else.
namespace recurva::cli {

class ImageFileWriter : public FrameWriter {
 public:
  // `output`: the name the command line was given (a pattern for a sequence), which messages
  // name; `outputs`: the file of each frame. Throws when no image format is known for the
  // extension. Each frame is converted for its file as `conversion` says.
  ImageFileWriter(const std::string& output, std::vector<std::string> outputs,
                  Compression compression, OutputConversion conversion);

  std::unique_ptr<EncodedFrame> encode(int index, const host::Image& frame,
                                       CpuSlots& slots) override;
  std::unique_ptr<EncodedFrame> encodeOnThreads(int index, const host::Image& frame,
                                                CpuSlots& slots, int threads) override;
  // Whether a still is written strip by strip as it renders (still_in_strips.h): OpenEXR.
  bool takesStrips() const;
  // Whether an opaque frame loses its alpha: a picture begun without it may meet a translucent
  // pixel in a later strip.
  bool mayDropAlpha() const { return _conversion.dropOpaqueAlpha; }
  // Frame `index` from the rendered strips of the render window that `next` hands over, top
  // first, as wide as the window (null after the last), converted and written on `threads`
  // threads as they come: the same file as encodeOnThreads of the whole frame. False, with
  // nothing written, when a strip holds a translucent pixel after the picture was begun without
  // alpha: the whole frame is then to be written as one.
  using NextStrip = std::function<std::shared_ptr<const host::Image>()>;
  bool encodeStrips(int index, const NextStrip& next, CpuSlots& slots, int threads);

  void deliver(int, std::unique_ptr<EncodedFrame>) override {}
  void finish() override {}
  std::vector<std::string> takeNotes() override { return _writer.takeNotes(); }

 private:
  std::vector<std::string> _outputs;
  ImageWriter _writer;
  OutputConversion _conversion;
};

}  // namespace recurva::cli

#endif
