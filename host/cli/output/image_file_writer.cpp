/*
 * Turns rendered frames into image files on the calling worker thread: each is converted under CPU
 * slots, then encoded into a pending file whose commit comes last, so an exception or early return
 * leaves it uncommitted. A frame arrives whole, or as strips pulled one by one and appended to a
 * single open picture. Both paths share the writer and the conversion settings, and leave nothing
 * for delivery.
 */
#include "image_file_writer.h"

#include <optional>
#include <stdexcept>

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
    // Held for the conversion alone: the block ends before the write, which is handed the same
    // slots.
    const SomeSlots slot(&slots, static_cast<unsigned>(threads));
    const StageTimer converting(Stage::kConvert);
    image = convertForOutput(renderedRowsOf(frame), _conversion, threads);
  }
  interruptionPoint();
  const StageTimer encoding(Stage::kEncode);
  _writer.write(image, pending, &slots, threads);
  pending.commit();
  // Null is the normal result here, since the file is already complete.
  return nullptr;
}

bool ImageFileWriter::takesStrips() const {
  return _outputs.size() == 1 && _writer.formatName() == "openexr";
}

bool ImageFileWriter::encodeStrips(int index, const NextStrip& next, CpuSlots& slots, int threads) {
  const WriteScope scope;
  PendingFile pending(_outputs.at(static_cast<std::size_t>(index)));
  std::optional<ImageRows> rows;  // from the first strip holding written rows
  // Whether the alpha is dropped is the whole frame's to decide; a part with a translucent
  // pixel decides that it is kept.
  OutputConversion conversion = _conversion;
  int channels = 0;
  while (const std::shared_ptr<const host::Image> strip = next()) {
    const OfxRectI rendered = strip->bounds();
    const OutputConversion part = conversionOfRows(conversion, rendered.y1, rendered.y2);
    // Skipped before the picture is begun, so the channel count comes from a strip that has
    // written rows.
    if (part.written.height() == 0) continue;
    Image image;
    {
      const SomeSlots slot(&slots, static_cast<unsigned>(threads));
      const StageTimer converting(Stage::kConvert);
      image = convertForOutput(renderedRowsOf(*strip), part, threads);
    }
    interruptionPoint();
    const StageTimer encoding(Stage::kEncode);
    if (!rows) {
      channels = image.channels;
      // Later opaque strips must then keep four channels too; dropping to three would fail the
      // channel comparison below.
      if (channels == 4) conversion.dropOpaqueAlpha = false;
      Image format;
      format.width = image.width;
      // The height of the whole written part, not of this strip: 1080 rows, say, when the strip
      // holds 192.
      format.height = _conversion.written.height();
      format.channels = channels;
      format.depth = image.depth;
      format.tags = outputTags(_conversion);
      rows.emplace(_writer.begin(format, pending, &slots, threads));
    } else if (image.channels != channels) {
      return false;
    }
    rows->write(image);
  }
  // The strips cover the render window, which holds the written part.
  if (!rows) throw std::logic_error("no strip held a written row");
  {
    const StageTimer encoding(Stage::kEncode);
    // The picture has to be ended before the commit makes the file final.
    rows->finish();
  }
  pending.commit();
  return true;
}

}  // namespace recurva::cli
