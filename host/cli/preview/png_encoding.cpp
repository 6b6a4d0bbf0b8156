/*
 * Encodes an image as a PNG held in memory: OpenImageIO's writer fills a byte vector through a
 * proxy, and the vector is returned as a string.
 */
#include "png_encoding.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <memory>
#include <vector>

#include "base/cli_error.h"
#include "images/image_io.h"

namespace recurva::cli::preview {

std::string encodePng(const Image& image) {
  const OIIO::TypeDesc stored =
      image.depth == Depth::kByte ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
  OIIO::ImageSpec header = outputHeader(image.width, image.height, image.channels, stored);
  header.attribute("png:compressionLevel", 0);
  header.attribute("png:filter", 8);

  // Declared before `out`, so that the writer is destroyed before the memory it points to.
  std::vector<unsigned char> bytes;
  OIIO::Filesystem::IOVecOutput memory(bytes);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create("png");
  if (!out || !out->set_ioproxy(&memory) || !out->open("preview.png", header)) {
    throw failure("cannot encode a PNG: " + (out ? out->geterror() : OIIO::geterror()));
  }
  // Files are stored top row first; Image rows are bottom-up.
  const auto rowBytes = static_cast<OIIO::stride_t>(image.rowBytes());
  // The negative stride walks backward from the last row: at height 540, row 539 is read first and
  // row 0 last.
  const bool written = out->write_image(sampleType(image.depth), image.row(image.height - 1),
                                        static_cast<OIIO::stride_t>(image.pixelBytes()), -rowBytes);
  // Closing finishes the file, so `bytes` is read only after it has succeeded.
  const bool closed = out->close();
  if (!written || !closed) throw failure("cannot encode a PNG: " + out->geterror());
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace recurva::cli::preview
