#include "write_settings.h"

namespace recurva::cli {

std::optional<Compression> parseCompression(const std::string& text) {
  if (text == "fast") return Compression::kFast;
  if (text == "best") return Compression::kBest;
  return std::nullopt;
}

void applyCompression(OIIO::ImageSpec& header, const std::string& formatName,
                      Compression compression) {
  const bool fast = compression == Compression::kFast;
  if (formatName == "png") {
    // Level 4 is the first of zlib's lazy-matching levels: below it the flat areas of drawn
    // pictures (the test card) grow to twice their size.
    header.attribute("png:compressionLevel", fast ? 4 : 9);
    header.attribute("png:filter", fast ? kPngFilterPaeth : kPngFilterAdaptive);
  } else if (formatName == "openexr") {
    // PIZ is faster still and smaller on photographs, but twice the size on drawn pictures.
    header.attribute("compression", fast ? "zip:1" : "zip:9");
  } else if (formatName == "tiff") {
    // At 16 bits every level below the default grows drawn pictures by more than half.
    const bool eightBit = header.format == OIIO::TypeDesc::UINT8;
    header.attribute("compression", !fast ? "zip:9" : eightBit ? "zip:5" : "zip:6");
  }
}

}  // namespace recurva::cli
