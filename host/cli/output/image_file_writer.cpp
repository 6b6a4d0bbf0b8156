#include "image_file_writer.h"

#include "base/safe_write.h"
#include "base/stage_times.h"
#include "images/host_frames.h"

namespace recurva::cli {

ImageFileWriter::ImageFileWriter(const std::string& output, std::vector<std::string> outputs,
                                 Compression compression, OutputConversion conversion)
    : _outputs(std::move(outputs)),
      _writer(output, compression),
      _conversion(std::move(conversion)) {}

std::unique_ptr<EncodedFrame> ImageFileWriter::encode(int index, const host::Image& frame,
                                                      CpuSlots& slots) {
  return encodeOnThreads(index, frame, slots, 1);
}

std::unique_ptr<EncodedFrame> ImageFileWriter::encodeOnThreads(int index, const host::Image& frame,
                                                               CpuSlots& slots, int threads) {
  const WriteScope scope;
  PendingFile pending(_outputs.at(static_cast<std::size_t>(index)));
  Image image;
  {
    const SomeSlots slot(&slots, static_cast<unsigned>(threads));
    const StageTimer converting(Stage::kConvert);
    image = convertForOutput(renderedRowsOf(frame), _conversion, threads);
  }
  interruptionPoint();
  const StageTimer encoding(Stage::kEncode);
  _writer.write(image, pending, &slots, threads);
  pending.commit();
  return nullptr;
}

}  // namespace recurva::cli
