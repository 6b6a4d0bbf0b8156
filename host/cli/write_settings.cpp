/*
 * Turns a "fast" or "best" choice into the attributes OpenImageIO's PNG, OpenEXR and TIFF writers
 * read from the header, so it must be applied before the file is opened. Both choices are
 * lossless: pixels stay the same.
 */
#include "write_settings.h"

namespace recurva::cli {

namespace {

// libpng's row filters, as png:filter takes them.
constexpr int kPngFilterNone = 8;
constexpr int kPngFilterSub = 16;
constexpr int kPngFilterUp = 32;
constexpr int kPngFilterAverage = 64;
constexpr int kPngFilterPaeth = 128;
// The flags are single bits, so the set is their OR: 8 + 16 + 32 + 64 + 128 = 248.
constexpr int kPngAllFilters =
    kPngFilterNone | kPngFilterSub | kPngFilterUp | kPngFilterAverage | kPngFilterPaeth;

}  // namespace

// Matches exactly and by case: "Best" or an empty text gives nullopt.
std::optional<Compression> parseCompression(const std::string& text) {
  if (text == "fast") return Compression::kFast;
  if (text == "best") return Compression::kBest;
  return std::nullopt;
}

// Any other format name leaves the header untouched.
void applyCompression(OIIO::ImageSpec& header, const std::string& formatName,
                      Compression compression) {
  const bool fast = compression == Compression::kFast;
  if (formatName == "png") {
    header.attribute("png:compressionLevel", fast ? 1 : 9);
    // With one filter libpng has nothing to choose; with several it picks one for each row, which
    // costs time.
    header.attribute("png:filter", fast ? kPngFilterUp : kPngAllFilters);
  } else if (formatName == "openexr") {
    // zips packs each scanline alone, zip blocks of 16, giving deflate more to match.
    header.attribute("compression", fast ? "zips" : "zip:9");
  } else if (formatName == "tiff") {
    header.attribute("compression", fast ? "zip:1" : "zip:9");
  }
}

}  // namespace recurva::cli
