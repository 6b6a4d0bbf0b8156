/*
 * Builds small PNG, JPEG and TIFF files in memory whose headers state any size without the pixels
 * to match, and repeatable noise. Numbers are appended byte by byte, high byte first for PNG and
 * JPEG and low byte first for TIFF, so the result does not depend on the machine's byte order.
 */
#include "crafted_files.h"

#include <array>

namespace robust {
namespace {

// 100000 is 0x000186A0 and becomes 00 01 86 A0; putLittle32() gives A0 86 01 00.
void putBig32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 0xFF));
}
void putBig16(std::string& s, std::uint16_t v) {
  s.push_back(char(v >> 8));
  s.push_back(char(v & 0xFF));
}
void putLittle16(std::string& s, std::uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
void putLittle32(std::string& s, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) s.push_back(char((v >> shift) & 0xFF));
}

// The CRC-32 that PNG uses, one table lookup per byte. The table is built on the first call and
// kept.
std::uint32_t crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The length counts the data alone, while the CRC covers type and data: for IHDR that is 13 and 17
// bytes.
void putChunk(std::string& png, const std::string& type, const std::string& data) {
  putBig32(png, std::uint32_t(data.size()));
  const std::string body = type + data;
  png += body;
  putBig32(png, crc32(body));
}

}  // namespace

std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBig32(header, width);
  putBig32(header, height);
  // The explicit length keeps the zero bytes, which would otherwise end the string early.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no lace
  putChunk(png, "IHDR", header);
  // A zlib stream of a few zero bytes: far fewer than the rows declared.
  putChunk(png, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
  putChunk(png, "IEND", "");
  return png;
}

std::string jpegDeclaring(std::uint16_t width, std::uint16_t height) {
  std::string jpeg = "\xFF\xD8";  // start of image
  jpeg += "\xFF\xC0";             // baseline frame
  // The segment length includes its own two bytes: 2 + 1 + 2 + 2 + 1 + 3 x 3 = 17. Height comes
  // before width.
  putBig16(jpeg, 17);
  jpeg.push_back(8);
  putBig16(jpeg, height);
  putBig16(jpeg, width);
  jpeg.push_back(3);
  for (char id = 1; id <= 3; ++id) {
    jpeg.push_back(id);
    jpeg.push_back(0x11);
    jpeg.push_back(0);
  }
  jpeg += "\xFF\xD9";  // end of image
  return jpeg;
}

std::string tiffDeclaring(std::uint32_t width, std::uint32_t height) {
  std::string tiff = "II";
  putLittle16(tiff, 42);
  putLittle32(tiff, 8);  // the directory follows
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // TIFF wants the entries in ascending tag order. Type 3 is a 16-bit value, type 4 a 32-bit one.
  const Entry entries[] = {
      {256, 4, 1, width},        // ImageWidth
      {257, 4, 1, height},       // ImageLength
      {258, 3, 1, 8},            // BitsPerSample (one value for all samples)
      {259, 3, 1, 1},            // no compression
      {262, 3, 1, 2},            // RGB
      {273, 4, 1, 0x7FFFFF00u},  // StripOffsets, far past the end
      {277, 3, 1, 3},            // SamplesPerPixel
      {278, 4, 1, height},       // RowsPerStrip
      {279, 4, 1, 0xFFFFFFF0u},  // StripByteCounts
  };
  putLittle16(tiff, std::uint16_t(sizeof entries / sizeof entries[0]));
  for (const Entry& e : entries) {
    putLittle16(tiff, e.tag);
    putLittle16(tiff, e.type);
    putLittle32(tiff, e.count);
    // A 16-bit value fills the first half of the four-byte field and zeros the rest, so each entry
    // stays 12 bytes long.
    if (e.type == 3) {
      putLittle16(tiff, std::uint16_t(e.value));
      putLittle16(tiff, 0);
    } else {
      putLittle32(tiff, e.value);
    }
  }
  putLittle32(tiff, 0);  // no next directory
  return tiff;
}

std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // Unsigned arithmetic wraps. The + 1 keeps seed 0 from starting at zero, a state the shifts and
  // xors below could never leave.
  std::uint32_t v = seed * 2654435761u + 1;
  for (char& b : bytes) {
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    b = char(v & 0xFF);
  }
  return bytes;
}

}  // namespace robust
