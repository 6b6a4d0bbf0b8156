/*
 * Writes each encoded frame to a file of its own: the frame index picks the target, the shared
 * writer fills a temporary path, and the commit comes last, so an exception on the way skips it.
 */
#include "image_file_writer.h"

#include "host_frames.h"
#include "safe_write.h"

namespace recurva::cli {

ImageFileWriter::ImageFileWriter(const std::string& output, std::vector<std::string> outputs,
                                 Compression compression)
    : _outputs(std::move(outputs)), _writer(output, compression) {}

std::unique_ptr<EncodedFrame> ImageFileWriter::encode(int index, const host::Image& frame,
                                                      CpuSlots& slots) {
  PendingFile pending(_outputs.at(static_cast<std::size_t>(index)));
  Image image;
  {
    // Given back before the write, which takes slots itself: with a single slot, holding it across
    // that call would wait forever.
    const OneSlot slot(&slots);
    image = fromHostImage(frame);
  }
  _writer.write(image, pending.temporaryPath(), &slots);
  pending.commit();
  return nullptr;
}

}  // namespace recurva::cli
