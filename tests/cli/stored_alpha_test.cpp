/*
 * Checks the conversion between colour stored multiplied by its alpha (associated) and colour
 * stored straight, from single samples up to whole images. Most tests walk a table of cases whose
 * last field is the message shown when that case fails. The sample tests fix rounding, clamping
 * and zero alpha; the image tests then run the same arithmetic in place over byte, 16-bit and
 * float pixels. Separate tables settle which formats count as associated, first from plain
 * arguments and then from small files written and read back.
 */
#include "images/stored_alpha.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "images/image_io.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

using cli_test::TempFolder;

// One colour and alpha pair, given to both directions independently: `straight` is not fed back in
// to get `associated`. All values are in stored units, from 0 to `full`.
struct IntegerCase {
  unsigned colour, alpha, full;
  unsigned straight;    // from associated colour
  unsigned associated;  // from straight colour
  const char* guards;
};

// Dividing gives colour * full / alpha and multiplying gives colour * alpha / full, each to the
// nearest integer with halves going up. For 1000 under 2000 at 16 bits, that is 32767.5, so 32768,
// and about 30.52, so 31. Division can pass full, as 200 * 255 / 100 = 510 does, hence the clamp.
TEST(StoredAlpha, IntegerSamplesRoundToTheNearestAndClampToFull) {
  const IntegerCase cases[] = {
      {64, 128, 255, 128, 32, "127.5 rounds up; the alpha is the divisor, not the colour"},
      {200, 100, 255, 255, 78, "a colour above its alpha (not associated) clamps to full"},
      {7, 0, 255, 7, 0, "no alpha: the colour stays as stored in, is 0 out"},
      {255, 255, 255, 255, 255, "opaque: unchanged both ways"},
      {1, 1, 255, 255, 0, "the smallest alpha: 1/255 of full is full colour"},
      {1, 128, 255, 2, 1, "128/255 of 1 rounds to 1, not down to 0"},
      {1, 127, 255, 2, 0, "127/255 of 1 rounds to 0"},
      {1000, 2000, 65535, 32768, 31, "16-bit: full is 65535"},
      {65535, 32768, 65535, 65535, 32768, "16-bit: full colour at half alpha"},
      {65535, 65535, 65535, 65535, 65535, "16-bit opaque"},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(straightSample(c.colour, c.alpha, c.full), c.straight) << c.guards;
    EXPECT_EQ(associatedSample(c.colour, c.alpha, c.full), c.associated) << c.guards;
  }
}

struct FloatCase {
  float colour, alpha;
  float straight, associated;
  const char* guards;
};

// The comparison is exact, with no tolerance. Zero alpha needs its own path both ways: dividing by
// it is meaningless, and infinity * 0 would be NaN where 0 is expected. A negative alpha is
// skipped when dividing but still multiplies, so 0.3 under -0.5 goes out as -0.15.
TEST(StoredAlpha, FloatSamplesAreDividedAndMultipliedExactly) {
  const float infinity = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      {0.25f, 0.5f, 0.5f, 0.125f, "half alpha"},
      {2.0f, 0.5f, 4.0f, 1.0f, "float is not clamped: light above 1 stays"},
      {0.3f, 0.0f, 0.3f, 0.0f, "no alpha: the colour stays as stored in, is 0 out"},
      {infinity, 0.0f, infinity, 0.0f, "an infinite colour under no alpha is 0 out, not NaN"},
      {0.3f, -0.5f, 0.3f, -0.15f, "a negative alpha divides nothing out"},
      {0.75f, 1.0f, 0.75f, 0.75f, "opaque: unchanged both ways"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(straightSample(c.colour, c.alpha), c.straight) << c.guards;
    EXPECT_EQ(associatedSample(c.colour, c.alpha), c.associated) << c.guards;
  }
}

struct FormatCase {
  const char* format;
  bool hasAlpha;
  // The file's own report that its alpha is unassociated; it decides for TIFF and TGA but not for
  // OpenEXR or PNG.
  bool reportedStraight;
  bool associated;
  const char* guards;
};

TEST(StoredAlpha, AssociatedWhereTheFormatMeansIt) {
  const FormatCase cases[] = {
      {"openexr", true, false, true, "OpenEXR always"},
      {"openexr", false, false, false, "nothing to divide by without alpha"},
      {"tiff", true, false, true, "TIFF with associated extra samples"},
      {"tiff", true, true, false, "TIFF with unassociated alpha"},
      {"targa", true, false, true, "TGA saying it is premultiplied"},
      {"targa", true, true, false, "TGA as it usually is"},
      {"png", true, true, false, "PNG is straight"},
      {"png", true, false, false, "PNG is straight even unreported"},
      {"webp", true, false, false, "formats that do not say are taken as stored"},
      {"jpeg", false, false, false, "no alpha"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(readsAssociatedAlpha(c.format, c.hasAlpha, c.reportedStraight), c.associated)
        << c.guards;
  }
  EXPECT_TRUE(writesAssociatedAlpha("openexr"));
  // Writing depends on the format alone, so TIFF and TGA, which may be read either way, are
  // written straight.
  for (const char* straight : {"png", "tiff", "targa", "jpeg", "webp"}) {
    EXPECT_FALSE(writesAssociatedAlpha(straight)) << straight;
  }
}

// `rgba-tagged.exr` is the case where tag and format disagree: it is tagged straight, yet must
// read as associated.
struct FileCase {
  const char* name;
  int channels;
  bool taggedStraight;  // written with "oiio:UnassociatedAlpha"
  bool associated;
};

// What OpenImageIO reports of real files, as the reader sees it.
TEST(StoredAlpha, FilesAreReadAsTheirHeadersSay) {
  const FileCase cases[] = {
      {"rgba.exr", 4, false, true},     {"rgba-tagged.exr", 4, true, true},
      {"rgb.exr", 3, false, false},     {"associated.tif", 4, false, true},
      {"straight.tif", 4, true, false}, {"rgba.png", 4, true, false},
      {"rgba.tga", 4, true, false},
  };
  TempFolder folder;
  for (const FileCase& c : cases) {
    OIIO::ImageSpec header(2, 2, c.channels, OIIO::TypeDesc::UINT8);
    if (c.channels == 4) header.alpha_channel = 3;
    if (c.taggedStraight) header.attribute("oiio:UnassociatedAlpha", 1);
    const std::vector<unsigned char> pixels(2 * 2 * c.channels, 100);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(c.name);
    // The file must be closed before it is read back. The `&&` chain stops at the first failure,
    // so a null `out` is not dereferenced.
    ASSERT_TRUE(out && out->open(folder.file(c.name), header) &&
                out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close())
        << c.name;
    EXPECT_EQ(readImage(folder.file(c.name), std::nullopt).alphaAssociated, c.associated) << c.name;
  }
}

// Packs samples, given in the depth's own units, into a one-row RGBA image. Their count must be a
// multiple of 4: the width is the count divided by 4, while the loop stores every sample.
Image oneRow(Depth depth, const std::vector<float>& samples) {
  Image image(static_cast<int>(samples.size() / 4), 1, 4, depth);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t at = i * bytesPerSample(depth);
    if (depth == Depth::kFloat) {
      std::memcpy(image.pixels.data() + at, &samples[i], sizeof(float));
    } else if (depth == Depth::kShort) {
      // The cast drops fractions, so integer cases list whole numbers; a float holds each of them
      // up to 65535 exactly.
      const auto value = static_cast<unsigned short>(samples[i]);
      std::memcpy(image.pixels.data() + at, &value, sizeof value);
    } else {
      image.pixels[at] = static_cast<unsigned char>(samples[i]);
    }
  }
  return image;
}

// The three rows follow one image: as read, after dividing, and after multiplying again. The last
// differs from the first where alpha is 0, because the colour kept on the way in becomes 0 on the
// way out.
struct ImageCase {
  Depth depth;
  std::vector<float> associated, straight, associatedAgain;
  const char* guards;
};

// Whole images: colour divided by its own pixel's alpha, the alpha itself untouched.
TEST(StoredAlpha, ImagesChangeTheColourOfEachPixelByItsOwnAlpha) {
  const ImageCase cases[] = {
      {Depth::kFloat,
       {0.2f, 0.4f, 0.1f, 0.5f, 0.7f, 0.8f, 0.9f, 0.0f},
       {0.4f, 0.8f, 0.2f, 0.5f, 0.7f, 0.8f, 0.9f, 0.0f},
       {0.2f, 0.4f, 0.1f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
       "float: the colour under no alpha is kept in and 0 out"},
      {Depth::kByte,
       {50, 100, 25, 200, 10, 20, 30, 255},
       {64, 128, 32, 200, 10, 20, 30, 255},
       {50, 100, 25, 200, 10, 20, 30, 255},
       "8-bit, each pixel its own alpha"},
      {Depth::kShort,
       {16384, 0, 32768, 32768, 5, 6, 7, 0},
       {32768, 0, 65535, 32768, 5, 6, 7, 0},
       {16384, 0, 32768, 32768, 0, 0, 0, 0},
       "16-bit: 32767.5 rounds up"},
  };
  for (const ImageCase& c : cases) {
    // In the byte case, 50 under alpha 200 becomes 63.75, stored as 64, and 64 * 200 / 255 = 50.2
    // returns to 50. The raw bytes are compared, so a changed alpha fails as well.
    Image image = oneRow(c.depth, c.associated);
    unpremultiply(image);
    EXPECT_EQ(image.pixels, oneRow(c.depth, c.straight).pixels) << c.guards;
    premultiply(image);
    EXPECT_EQ(image.pixels, oneRow(c.depth, c.associatedAgain).pixels) << c.guards;
  }
  // Without four channels there is no colour with its alpha: nothing changes.
  for (const int channels : {1, 3}) {
    Image image(1, 1, channels, Depth::kByte);
    // Neither 0 nor full, so that a sample wrongly scaled by another can show.
    for (unsigned char& sample : image.pixels) sample = 100;
    const PixelBytes before = image.pixels;
    unpremultiply(image);
    premultiply(image);
    EXPECT_EQ(image.pixels, before) << channels << " channels";
  }
}

struct OpaqueCase {
  Depth depth;
  std::vector<float> samples;  // RGBA pixels
  bool opaque;
  const char* guards;
};

// Opaque cases hold colours that are not full, and the others have full colours with one alpha
// short, so testing the wrong channel fails. The short alpha comes first or last to catch a scan
// that misses an end. 65280 is 0xFF00, which a check of the high byte alone would accept.
TEST(StoredAlpha, OpaqueOnlyWhenEveryAlphaIsFull) {
  const OpaqueCase cases[] = {
      {Depth::kByte, {0, 0, 0, 255, 9, 9, 9, 255, 1, 2, 3, 255}, true, "8-bit, colour not full"},
      {Depth::kByte, {255, 255, 255, 255, 255, 255, 255, 254}, false, "8-bit, the last alpha"},
      {Depth::kByte, {255, 255, 255, 254, 255, 255, 255, 255}, false, "8-bit, the first alpha"},
      {Depth::kShort, {0, 0, 0, 65535, 7, 7, 7, 65535}, true, "16-bit, colour not full"},
      {Depth::kShort,
       {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65280},
       false,
       "16-bit: an alpha full in its high byte only"},
      {Depth::kFloat, {0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 2.0f, 1.0f}, true, "float"},
      {Depth::kFloat,
       {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.99999994f},
       false,
       "float, the last alpha just below 1"},
  };
  for (const OpaqueCase& c : cases) {
    EXPECT_EQ(alphaIsOpaque(oneRow(c.depth, c.samples)), c.opaque) << c.guards;
  }
  EXPECT_TRUE(alphaIsOpaque(Image(2, 2, 1, Depth::kByte))) << "no alpha beside colour";
}

}  // namespace
}  // namespace recurva::cli
