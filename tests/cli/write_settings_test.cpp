// The compression settings of the image writers, on the test card (the picture whose flat areas
// set the fast default): lossless both ways, the fast files within 1.5 times the size of
// OpenImageIO's default ones, the best no larger than the default.
#include <gtest/gtest.h>

#include <filesystem>

#include "images/image_io.h"
#include "images/test_card.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

using recurva::cli::Compression;
using recurva::cli::Depth;
using recurva::cli::Image;
using recurva::cli::ImageWriter;

// One file format and sample depth to test; the extension keeps its leading dot because it is
// appended straight to the file stems.
struct SettingsCase {
  const char* extension;
  Depth depth;
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.extension
      << (c.depth == Depth::kByte    ? " 8-bit"
          : c.depth == Depth::kShort ? " 16-bit"
                                     : " float");
}

class CompressionSetting : public testing::TestWithParam<SettingsCase> {};

std::uintmax_t sizeOf(const std::string& path) { return std::filesystem::file_size(path); }

TEST_P(CompressionSetting, LosslessAndWithinTheSizeRule) {
  const SettingsCase& c = GetParam();
  TempFolder folder;
  // Converting once, before any write, gives all three files the same samples, so their sizes and
  // contents can be compared.
  const Image card = recurva::cli::convertDepth(recurva::cli::drawTestCard(640, 360), c.depth);
  const std::string fast = folder.file(std::string("fast") + c.extension);
  const std::string best = folder.file(std::string("best") + c.extension);
  const std::string plain = folder.file(std::string("plain") + c.extension);
  ImageWriter(fast, Compression::kFast).write(card, fast);
  ImageWriter(best, Compression::kBest).write(card, best);

  // OpenImageIO's own default level, from the same samples as stored.
  const OIIO::TypeDesc type = c.depth == Depth::kByte    ? OIIO::TypeDesc::UINT8
                              : c.depth == Depth::kShort ? OIIO::TypeDesc::UINT16
                                                         : OIIO::TypeDesc::FLOAT;
  {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(plain);
    OIIO::ImageSpec header(card.width, card.height, 4, type);
    // Declares the alpha unassociated, so that OpenImageIO does not divide the colours by it when
    // writing PNG.
    header.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out && out->open(plain, header));
    // Starts at the last row and steps backwards in memory: row 359 becomes the top line of the
    // file and row 0 the bottom one.
    ASSERT_TRUE(out->write_image(type, card.row(card.height - 1), OIIO::AutoStride,
                                 -static_cast<OIIO::stride_t>(card.rowBytes())));
    // Closing finishes the file, which has to happen before its size is taken below.
    ASSERT_TRUE(out->close());
  }
  // Multiplying before the integer division keeps the half: 1001 bytes allow 3003 / 2 = 1501.
  EXPECT_LE(sizeOf(fast), sizeOf(plain) * 3 / 2) << c.extension;
  EXPECT_LE(sizeOf(best), sizeOf(plain)) << c.extension;
  EXPECT_LT(sizeOf(best), sizeOf(fast)) << c.extension;

  // Uses EXPECT because ASSERT cannot return from a lambda that yields a value; a failed read is
  // reported and still returns the buffer.
  const auto samples = [&](const std::string& path) {
    OIIO::ImageSpec asStored;
    // Without this request the reader may premultiply the colours, and rounding could then hide
    // differences between files.
    asStored.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &asStored);
    std::vector<unsigned char> bytes(card.pixels.size());
    EXPECT_TRUE(in && in->read_image(0, 0, 0, 4, type, bytes.data())) << path;
    return bytes;
  };
  // Comparing inside EXPECT_TRUE keeps the pixel bytes out of the failure message.
  EXPECT_TRUE(samples(fast) == samples(plain)) << "fast " << c.extension << " is not lossless";
  EXPECT_TRUE(samples(best) == samples(plain)) << "best " << c.extension << " is not lossless";
}

INSTANTIATE_TEST_SUITE_P(ImageWriter, CompressionSetting,
                         testing::Values(SettingsCase{".png", Depth::kByte},
                                         SettingsCase{".png", Depth::kShort},
                                         SettingsCase{".tif", Depth::kByte},
                                         SettingsCase{".tif", Depth::kShort},
                                         SettingsCase{".exr", Depth::kFloat}));

}  // namespace
}  // namespace cli_test
