// Image files written byte by byte, for what no image library will write: headers that declare
// huge or zero dimensions, and files cut short or filled with noise behind a valid signature.
#ifndef RECURVA_TESTS_ROBUSTNESS_CRAFTED_FILES_H
#define RECURVA_TESTS_ROBUSTNESS_CRAFTED_FILES_H

#include <cstdint>
#include <string>

namespace robust {

// A PNG whose header declares width x height RGBA 8-bit pixels, followed by one small image
// data chunk and the end chunk, CRCs correct: readable up to the pixels.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height);

// A baseline JPEG's start of file and frame header declaring width x height, three
// components, then the end marker with no scan.
std::string jpegDeclaring(std::uint16_t width, std::uint16_t height);

// A little-endian TIFF with one directory declaring width x height 8-bit RGB, strips pointing
// past the end of the file.
std::string tiffDeclaring(std::uint32_t width, std::uint32_t height);

// `size` bytes of noise from a fixed seed.
std::string noise(std::size_t size, std::uint32_t seed);

}  // namespace robust

#endif
