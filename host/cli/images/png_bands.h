#ifndef RECURVA_CLI_PNG_BANDS_H
#define RECURVA_CLI_PNG_BANDS_H

#include <cstddef>
#include <functional>
#include <vector>

#include "base/cpu_slots.h"
#include "image.h"

// PNG files compressed on several threads, the same bytes on any number of them. The picture's rows
// are filtered and cut into bands that zlib deflates at once, each primed with the 32 KiB of data
// before it as its dictionary and ended with a flush to a byte boundary, so that the bands joined
// are one zlib stream (their Adler-32 checksums combined) and the files as small as one stream's
// within a fraction of a per cent. Everything else in the file (the chunks before and after the
// pixels: colour space, text, physical size) is what OpenImageIO writes: it is taken from
// OpenImageIO's file of the same header one row high.
namespace recurva::cli {

// PNG's Paeth filter on every row, or each row's filter chosen as libpng's adaptive setting
// does (the smallest sum of the filtered bytes as signed numbers).
enum class PngRowFilter { kPaeth, kAdaptive };

struct PngBandSettings {
  int level = 6;  // zlib's compression level
  PngRowFilter filter = PngRowFilter::kPaeth;
  int threads = 1;            // how many threads deflate at once
  CpuSlots* slots = nullptr;  // one slot is held for each piece of work, when given
};

// How many bands a picture is cut into: `wanted` bands of at least kSmallestBandBytes of
// filtered data each (fewer for a small picture), never more than the picture has rows.
int pngBandCount(int height, std::size_t filteredRowBytes, int wanted);
constexpr std::size_t kSmallestBandBytes = std::size_t(256) << 10;
constexpr int kMostBands = 64;

// Where the file's bytes go, in order.
using PngSink = std::function<void(const unsigned char* bytes, std::size_t size)>;

// Writes into `sink` the PNG file of `image` (8 or 16 bits, 1 to 4 channels; rows bottom-up as
// OpenFX keeps them), its rows filtered as `settings` says, with the chunks of `oneRowFile`
// (OpenImageIO's file of the same header, one row high) around its pixels. On one thread the
// bands are written as each is done; on several, once all are. False, with nothing written,
// when `oneRowFile` is no file of that layout (an interlaced one, another depth or channel
// count): its writer is then the one to use.
bool encodePngInBands(const Image& image, const std::vector<unsigned char>& oneRowFile,
                      const PngBandSettings& settings, const PngSink& sink);

}  // namespace recurva::cli

#endif
