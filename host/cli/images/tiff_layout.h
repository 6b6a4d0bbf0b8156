#ifndef RECURVA_CLI_IMAGES_TIFF_LAYOUT_H
#define RECURVA_CLI_IMAGES_TIFF_LAYOUT_H

#include <string>

namespace recurva::cli {

// Whether the TIFF file at `path` is laid out whole: its first directory reads and describes a
// picture of this size and number of channels, and every strip (or tile) it lists has bytes and
// lies inside the file. libtiff writes the directory after the pixels and records a strip only
// once its write went through, so a write that fell short (a full disk, a limit on file sizes)
// shows here, without decoding a pixel. libtiff's complaints are kept from stderr.
bool tiffLaidOutWhole(const std::string& path, int width, int height, int channels);

}  // namespace recurva::cli

#endif
