#ifndef RECURVA_CLI_WRITE_SETTINGS_H
#define RECURVA_CLI_WRITE_SETTINGS_H

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>

// How hard image writers compress. Lossless formats only trade time for size: the fast setting
// (the default) was chosen by timing writes of photographs and of the test card at 8 and 16 bits
// as the fastest whose files stay within 1.5 times the size of OpenImageIO's default-level ones;
// the best setting gives the smallest files. Formats not named here keep their writer's own
// defaults either way.
namespace recurva::cli {

enum class Compression { kFast, kBest };

// libpng's row filters as png:filter takes them: Paeth alone, or 0 for libpng's own choice per
// row among all five.
constexpr int kPngFilterPaeth = 128;
constexpr int kPngFilterAdaptive = 0;

// "fast" or "best"; nothing for anything else.
std::optional<Compression> parseCompression(const std::string& text);

// Sets the header attributes that give `compression` in the format OpenImageIO calls
// `formatName` ("png", "openexr", "tiff").
void applyCompression(OIIO::ImageSpec& header, const std::string& formatName,
                      Compression compression);

}  // namespace recurva::cli

#endif
