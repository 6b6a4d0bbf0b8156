// Whether a TIFF is laid out whole, told from its directory and strips alone: a file that
// OpenImageIO wrote whole is, and the same file cut anywhere from its header to its last byte,
// or asked about with another size or number of channels, is not.
#include "images/tiff_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image_fixtures.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

using cli_test::readBytes;
using cli_test::TempFolder;
using cli_test::writeBytes;

// 96 rows in strips of OpenImageIO's choosing, with deflate as the command writes them.
std::string wholeTiff(const TempFolder& folder) {
  const std::string path = folder.file("whole.tif");
  cli_test::writeFixture(path, 80, 96, 4, OIIO::TypeDesc::UINT16);
  return readBytes(path);
}

TEST(TiffLayout, AFileWrittenWholeIsWholeAsItsPicture) {
  const TempFolder folder;
  wholeTiff(folder);
  EXPECT_TRUE(tiffLaidOutWhole(folder.file("whole.tif"), 80, 96, 4));
  struct Other {
    int width, height, channels;
  };
  for (const Other other : {Other{81, 96, 4}, Other{80, 95, 4}, Other{80, 96, 3}}) {
    EXPECT_FALSE(
        tiffLaidOutWhole(folder.file("whole.tif"), other.width, other.height, other.channels))
        << other.width << " x " << other.height << " x " << other.channels;
  }
  EXPECT_FALSE(tiffLaidOutWhole(folder.file("missing.tif"), 80, 96, 4));
}

TEST(TiffLayout, AFileCutShortAnywhereIsNot) {
  const TempFolder folder;
  const std::string whole = wholeTiff(folder);
  ASSERT_GT(whole.size(), 2000u);
  // The header, the first strip, the middle, the last strip, the directory and its last byte.
  for (const std::size_t kept : {std::size_t{6}, std::size_t{600}, whole.size() / 2,
                                 whole.size() - 400, whole.size() - 100, whole.size() - 1}) {
    const std::string path = folder.file("cut-" + std::to_string(kept) + ".tif");
    writeBytes(path, whole.substr(0, kept));
    EXPECT_FALSE(tiffLaidOutWhole(path, 80, 96, 4)) << "cut to " << kept << " of " << whole.size();
  }
}

std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void putLittle(std::string& bytes, std::size_t at, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// Where the first directory keeps the byte count of each strip (classic little-endian TIFF),
// and the size of each.
struct ByteCounts {
  std::size_t at = 0;
  std::uint32_t count = 0;
  int size = 0;
};

ByteCounts stripByteCounts(const std::string& tiff) {
  EXPECT_EQ(tiff.substr(0, 4), std::string("II*\0", 4)) << "not a classic little-endian TIFF";
  const std::size_t directory = little(tiff, 4, 4);
  const std::uint32_t entries = little(tiff, directory, 2);
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t entry = directory + 2 + 12 * e;
    if (little(tiff, entry, 2) != 279) continue;  // StripByteCounts
    ByteCounts counts;
    counts.size = little(tiff, entry + 2, 2) == 3 ? 2 : 4;  // SHORT or LONG
    counts.count = little(tiff, entry + 4, 4);
    counts.at = counts.count * counts.size <= 4 ? entry + 8 : little(tiff, entry + 8, 4);
    return counts;
  }
  ADD_FAILURE() << "no StripByteCounts";
  return {};
}

// The directory intact, but a strip without bytes (as libtiff leaves one whose write failed) or
// one said to run past the end of the file.
TEST(TiffLayout, AStripWithoutBytesOrPastTheEndIsNotWhole) {
  const TempFolder folder;
  const std::string whole = wholeTiff(folder);
  const ByteCounts counts = stripByteCounts(whole);
  ASSERT_GT(counts.count, 2u) << "the case needs several strips";
  struct Patch {
    const char* what;
    std::uint32_t strip;
    std::uint32_t bytes;
  };
  for (const Patch patch : {Patch{"the first strip without bytes", 0, 0},
                            Patch{"a middle strip without bytes", counts.count / 2, 0},
                            Patch{"the last strip past the end", counts.count - 1,
                                  counts.size == 2 ? 0xffffu : std::uint32_t(whole.size())}}) {
    std::string patched = whole;
    putLittle(patched, counts.at + std::size_t(patch.strip) * counts.size, counts.size,
              patch.bytes);
    const std::string path = folder.file("patched.tif");
    writeBytes(path, patched);
    EXPECT_FALSE(tiffLaidOutWhole(path, 80, 96, 4)) << patch.what;
  }
}

}  // namespace
}  // namespace recurva::cli
