/*
 * Compares what a TIFF's first directory claims with the size the file system reports, refusing at
 * the first mismatch. The options are declared before the handle, so on every return the handle is
 * closed first and the options freed after it.
 */
#include "tiff_layout.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <memory>

namespace recurva::cli {

namespace {

// A nonzero return tells libtiff the message is dealt with, so its global handler does not print
// it as well.
int ignoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

bool tiffLaidOutWhole(const std::string& path, int width, int height, int channels) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return false;
  const auto fileBytes = static_cast<std::uint64_t>(file.st_size);

  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignoreMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreMessage, nullptr);
  // "m": no memory mapping, so that a file cut short is read, not faulted on.
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "rm", options.get()));
  if (!tiff) return false;

  std::uint32_t fileWidth = 0, fileHeight = 0;
  std::uint16_t samples = 0;
  // The sample count is read with its default because a TIFF may leave that tag out, which means
  // 1.
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &fileWidth) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &fileHeight) != 1 ||
      TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) != 1 ||
      fileWidth != static_cast<std::uint32_t>(width) ||
      fileHeight != static_cast<std::uint32_t>(height) || samples != channels) {
    return false;
  }
  const std::uint32_t striles =
      TIFFIsTiled(tiff.get()) ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
  // Without this a directory listing no strips would pass the loop untested and count as whole.
  if (striles == 0) return false;
  for (std::uint32_t strile = 0; strile < striles; ++strile) {
    int broken = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff.get(), strile, &broken);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff.get(), strile, &broken);
    // The offset is checked before the subtraction, which therefore cannot wrap, while adding
    // offset and bytes could. In a file of 1000 bytes, a strip at 900 may have 100 bytes but not
    // 101. Offsets below 8 would fall inside the TIFF header.
    if (broken != 0 || bytes == 0 || offset < 8 || offset > fileBytes ||
        bytes > fileBytes - offset) {
      return false;
    }
  }
  return true;
}

}  // namespace recurva::cli
