#ifndef RECURVA_CLI_PREVIEW_PNG_ENCODING_H
#define RECURVA_CLI_PREVIEW_PNG_ENCODING_H

#include <string>

#include "images/image.h"

namespace recurva::cli::preview {

// The PNG file of `image`, made in memory, with the samples `recurva render` stores in a .png:
// 8-bit as 8-bit, 16-bit and float as 16-bit, straight alpha kept as it is. Stored without
// compression or filtering: the samples are the same either way, and over the loopback the
// bytes cost less than compressing them (a 960 x 540 frame: 3 ms instead of 15).
// Throws CliError when OpenImageIO cannot encode it.
std::string encodePng(const Image& image);

}  // namespace recurva::cli::preview

#endif
