/*
 * Checks how picture files become images in memory and how images become files again, with the
 * depth and channel changes made on the way. Read tests write a fixture into a temporary folder
 * and load it with readImage, while write tests save a computed ramp through ImageWriter. Both
 * compare in expectHoldsFile, which sets an image whose row 0 is at the bottom against a separate
 * reading of the file whose row 0 is at the top. Tables of cases drive the parametrised tests, and
 * the remaining tests cover failures, which must arrive as a CliError naming the file.
 */
#include "images/image_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/cli_error.h"
#include "base/safe_write.h"
#include "image_fixtures.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

using cli_test::FilePixels;
using cli_test::TempFolder;

// Sample c of pixel (x, y) of an Image (row 0 at the bottom) in unit range.
double unitSample(const Image& image, int x, int y, int c) {
  const unsigned char* at = image.row(y) + static_cast<std::size_t>(x) * image.pixelBytes() +
                            static_cast<std::size_t>(c) * bytesPerSample(image.depth);
  switch (image.depth) {
    case Depth::kByte:
      return *at / 255.0;
    case Depth::kShort: {
      unsigned short value;
      // The pixels are plain bytes, so the sample is copied out instead of being read through a
      // cast pointer, which could break alignment and aliasing rules.
      std::memcpy(&value, at, sizeof value);
      return value / 65535.0;
    }
    case Depth::kFloat:
      break;
  }
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Expects the Image (bottom-up) to hold the file's samples (top-down) in the channels given.
void expectHoldsFile(const Image& image, const FilePixels& file, const int (&fromChannel)[4],
                     const std::string& what) {
  // A failed size check leaves only this helper, not the calling test, but it stops the loops
  // below from indexing outside either picture.
  ASSERT_EQ(image.width, file.width) << what;
  ASSERT_EQ(image.height, file.height) << what;
  // Float samples must match exactly. For integers the slack is a fifth of a 16-bit step, about
  // 0.000003: enough for the rounding of the file's float values, too little to hide a sample that
  // is one code off.
  const double tolerance = image.depth == Depth::kFloat ? 0.0 : 0.2 / 65535.0;
  int mismatches = 0;
  for (int y = 0; y < file.height; ++y) {
    for (int x = 0; x < file.width; ++x) {
      for (int c = 0; c < image.channels; ++c) {
        // The table is indexed by image channel and gives the file channel; a negative entry
        // stands for a channel the file lacks, expected to be fully opaque.
        const double expected = fromChannel[c] < 0 ? 1.0 : file.at(x, y, fromChannel[c]);
        // With 5 rows, file row 0 is compared with image row 4, so a picture that was not turned
        // over fails.
        const double actual = unitSample(image, x, file.height - 1 - y, c);
        // The count goes up only when the first condition holds, so the first four mismatches are
        // described and later ones are just counted. This keeps a wholly wrong picture from
        // flooding the log.
        if (std::fabs(actual - expected) > tolerance && ++mismatches < 5) {
          ADD_FAILURE() << what << ": file pixel (" << x << ", " << y << ") channel " << c << " is "
                        << expected << ", read " << actual;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

struct ReadCase {
  const char* name;
  OIIO::TypeDesc::BASETYPE stored;
  Depth depth;
  const char* guards;
};

// GoogleTest finds this by argument-dependent lookup; without it the case would be printed as raw
// bytes, pointers included.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.guards; }

class ReadsFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsFile, SamplesAsStoredRowsTurnedOverDepthFromTheFile) {
  const ReadCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.file(c.name);
  // Width and height differ, so swapping them would show.
  cli_test::writeFixture(path, 7, 5, 4, c.stored);
  const SourceFile source = readImage(path, std::nullopt);
  EXPECT_EQ(source.fileDepth, c.depth) << c.guards;
  EXPECT_EQ(source.image.depth, c.depth) << c.guards;
  EXPECT_EQ(source.image.channels, 4);
  EXPECT_TRUE(source.notes.empty());
  // The expected samples come from reading the file back, not from the fixture formula, so changes
  // a format makes to the values when they are stored do not count as read errors.
  expectHoldsFile(source.image, cli_test::readFile(path), {0, 1, 2, 3}, c.guards);
}

INSTANTIATE_TEST_SUITE_P(
    ImageIo, ReadsFile,
    testing::Values(ReadCase{"a.png", OIIO::TypeDesc::UINT8, Depth::kByte,
                             "8-bit PNG, alpha not premultiplied on the way in"},
                    ReadCase{"b.png", OIIO::TypeDesc::UINT16, Depth::kShort, "16-bit PNG"},
                    ReadCase{"c.tif", OIIO::TypeDesc::UINT16, Depth::kShort, "16-bit TIFF"},
                    ReadCase{"d.exr", OIIO::TypeDesc::HALF, Depth::kFloat,
                             "half float reads as float"},
                    ReadCase{"e.exr", OIIO::TypeDesc::FLOAT, Depth::kFloat, "float EXR"},
                    ReadCase{"f.tif", OIIO::TypeDesc::FLOAT, Depth::kFloat, "float TIFF"},
                    ReadCase{"g.gif", OIIO::TypeDesc::UINT8, Depth::kByte,
                             "GIF, whose reader names a fifth channel of four as alpha"}));

// One file layout and the RGBA it must become: grey with alpha, {0, 0, 0, 1}, repeats file channel
// 0 in the three colours and takes alpha from channel 1.
struct ChannelCase {
  int channels;
  int fromChannel[4];  // -1: opaque
  const char* note;    // a word the note must hold, or nothing when there is none
};

// The channel count names the case: the test names stay the same from build to build.
void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.channels << " channels"; }

class ConvertsChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(ConvertsChannels, ToRgbaAndSaysSo) {
  const ChannelCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.file("in.tif");
  cli_test::writeFixture(path, 6, 4, c.channels, OIIO::TypeDesc::UINT16);
  const SourceFile source = readImage(path, std::nullopt);
  expectHoldsFile(source.image, cli_test::readFile(path), c.fromChannel,
                  std::to_string(c.channels) + " channels");
  // The alpha flag must tell whether the file had alpha, even though the image is given an opaque
  // one when it had not.
  EXPECT_EQ(source.hasAlpha, c.fromChannel[3] >= 0) << c.channels << " channels";
  if (c.note) {
    ASSERT_EQ(source.notes.size(), 1u);
    EXPECT_NE(source.notes[0].find(path), std::string::npos) << source.notes[0];
    EXPECT_NE(source.notes[0].find(c.note), std::string::npos) << source.notes[0];
  } else {
    EXPECT_TRUE(source.notes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ImageIo, ConvertsChannels,
                         // RGB is written as RGB again when the render is opaque: no note.
                         testing::Values(ChannelCase{3, {0, 1, 2, -1}, nullptr},
                                         ChannelCase{1, {0, 0, 0, -1}, "grey"},
                                         ChannelCase{2, {0, 0, 0, 1}, "grey and alpha"},
                                         ChannelCase{4, {0, 1, 2, 3}, nullptr},
                                         ChannelCase{5, {0, 1, 2, 3}, "5 channels"}));

TEST(ReadImage, ConvertsToTheDepthAskedFor) {
  TempFolder folder;
  const std::string path = folder.file("in.png");
  cli_test::writeFixture(path, 5, 3, 4, OIIO::TypeDesc::UINT8);
  const Image bytes = readImage(path, std::nullopt).image;
  for (Depth depth : {Depth::kShort, Depth::kFloat}) {
    const SourceFile source = readImage(path, depth);
    EXPECT_EQ(source.fileDepth, Depth::kByte) << "the file's own depth is still reported";
    ASSERT_EQ(source.image.depth, depth);
    EXPECT_EQ(source.image.pixels, convertDepth(bytes, depth).pixels)
        << "reading into a depth and converting after agree, so the test card matches files";
  }
  const Image shorts = convertDepth(bytes, Depth::kShort);
  // Going from 8 to 16 bits multiplies by 257, as 255 * 257 = 65535. A byte of 51 becomes 13107,
  // and both are 0.2 in unit range, so exact equality is fair.
  EXPECT_EQ(unitSample(shorts, 2, 1, 1), unitSample(bytes, 2, 1, 1)) << "8 to 16 bits is exact";
  EXPECT_EQ(convertDepth(convertDepth(bytes, Depth::kFloat), Depth::kByte).pixels, bytes.pixels);
}

TEST(ReadImage, FailuresNameTheFileOnOneLine) {
  TempFolder folder;
  const std::string good = folder.file("good.png");
  cli_test::writeFixture(good, 64, 64, 4, OIIO::TypeDesc::UINT8);
  const std::string bytes = cli_test::readBytes(good);
  // Half of the bytes keep the start of a real PNG, so this case differs from garbage: the data
  // begins well and then runs out.
  cli_test::writeBytes(folder.file("truncated.png"), bytes.substr(0, bytes.size() / 2));
  cli_test::writeBytes(folder.file("garbage.exr"), "this is not an OpenEXR file at all\n");
  cli_test::writeBytes(folder.file("empty.png"), "");
  const char* names[] = {"missing.png", "truncated.png", "garbage.exr", "empty.png", ""};
  for (const char* name : names) {
    const std::string path = folder.file(name);
    try {
      readImage(path, std::nullopt);
      FAIL() << path << " was read";
    } catch (const CliError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_NE(error.exitStatus(), 0);
    }
  }
}

// Fills bytes first and converts afterwards, so every depth shows the same picture. Sample 5 is
// 265 % 256 = 9 and sample 7 is (371 + 1) % 256 = 116; the i / 7 term keeps the pattern from
// simply repeating every 256 samples.
Image rampImage(int width, int height, int channels, Depth depth) {
  Image bytes(width, height, channels, Depth::kByte);
  for (std::size_t i = 0; i < bytes.pixels.size(); ++i) {
    bytes.pixels[i] = static_cast<unsigned char>((i * 53 + i / 7) % 256);
  }
  return convertDepth(bytes, depth);
}

// What is written and what the file must then hold. Pixels are compared only when lossless is set,
// which needs as many stored channels as image channels: with fewer, the comparison would pick
// samples from the neighbouring pixel.
struct WriteCase {
  const char* name;
  Depth depth;
  int channels;
  OIIO::TypeDesc::BASETYPE stored;
  int storedChannels;
  const char* note;  // a word the note must hold, or nothing
  bool lossless;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WritesFile : public testing::TestWithParam<WriteCase> {};

TEST_P(WritesFile, BestSampleTypeTheFormatHoldsRowsTurnedOver) {
  const WriteCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.file(c.name);
  const Image image = rampImage(9, 4, c.channels, c.depth);
  ImageWriter writer(path);
  writer.write(image, path);
  const FilePixels file = cli_test::readFile(path);
  EXPECT_EQ(file.stored, c.stored) << c.name;
  EXPECT_EQ(file.channels, c.storedChannels) << c.name;
  const std::vector<std::string> notes = writer.takeNotes();
  if (c.note) {
    ASSERT_EQ(notes.size(), 1u) << c.name;
    EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
  } else {
    EXPECT_TRUE(notes.empty()) << c.name << ": " << (notes.empty() ? "" : notes[0]);
  }
  if (c.lossless) {
    const int identity[4] = {0, 1, 2, 3};
    Image kept = image;
    expectHoldsFile(kept, file, identity, c.name);
  }
}

// Sixteen-bit samples go to EXR as 32-bit float because half is too coarse for them: just below 1
// its steps are 1/2048, against 1/65535.
INSTANTIATE_TEST_SUITE_P(
    ImageIo, WritesFile,
    testing::Values(
        WriteCase{"a.exr", Depth::kFloat, 4, OIIO::TypeDesc::FLOAT, 4, nullptr, true},  // not half
        WriteCase{"b.tif", Depth::kFloat, 4, OIIO::TypeDesc::FLOAT, 4, nullptr, true},
        WriteCase{"c.png", Depth::kFloat, 4, OIIO::TypeDesc::UINT16, 4, "16-bit", false},
        WriteCase{"d.png", Depth::kShort, 4, OIIO::TypeDesc::UINT16, 4, nullptr, true},
        WriteCase{"e.exr", Depth::kShort, 4, OIIO::TypeDesc::FLOAT, 4, "32-bit float", true},
        WriteCase{"f.png", Depth::kByte, 4, OIIO::TypeDesc::UINT8, 4, nullptr, true},
        WriteCase{"g.png", Depth::kByte, 1, OIIO::TypeDesc::UINT8, 1, nullptr, true},
        WriteCase{"h.exr", Depth::kFloat, 1, OIIO::TypeDesc::FLOAT, 1, nullptr, true},
        WriteCase{"i.tif", Depth::kShort, 1, OIIO::TypeDesc::UINT16, 1, nullptr, true},
        WriteCase{"j.jpg", Depth::kByte, 4, OIIO::TypeDesc::UINT8, 3, "alpha", false}));

TEST(ImageWriter, UnknownExtensionIsRefusedNamingTheFile) {
  try {
    // The constructor alone must throw, before any picture is offered.
    ImageWriter writer("out/picture.nosuchformat");
    FAIL() << "an unknown extension was accepted";
  } catch (const CliError& error) {
    EXPECT_NE(std::string(error.what()).find("'out/picture.nosuchformat'"), std::string::npos)
        << error.what();
  }
}

// libjpeg ends the process on a picture wider or taller than it holds: the writer refuses it.
TEST(ImageWriter, AJpegTooLargeForTheFormatIsRefusedNotFatal) {
  TempFolder folder;
  ImageWriter writer(folder.file("wide.jpg"));
  try {
    // One pixel over the limit, and a single row high to keep the picture small.
    writer.write(rampImage(65501, 1, 4, Depth::kByte), folder.file("wide.jpg"));
    FAIL() << "a JPEG wider than 65500 pixels was written";
  } catch (const CliError& error) {
    EXPECT_NE(std::string(error.what()).find("wide.jpg'"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(folder.names().empty());
}

// A file written strip by strip that is not given all of its rows is not finished as though it
// were: OpenEXR would close it with the missing rows unwritten.
TEST(ImageWriter, RowsThatStopShortOfThePictureAreAFailure) {
  for (const char* name : {"short.exr", "short.tif"}) {
    TempFolder folder;
    ImageWriter writer(folder.file(name));
    const Image format = rampImage(8, 40, 4, Depth::kFloat);
    {
      // The inner block ends the lives of the rows and then of the pending file, in that order,
      // before the folder is checked for leftovers.
      PendingFile pending(folder.file(name));
      // The first argument gives the full 40-row shape; the rows themselves arrive through write,
      // which here supplies only 24.
      ImageRows rows = writer.begin(format, pending);
      rows.write(rampImage(8, 24, 4, Depth::kFloat));
      try {
        rows.finish();
        // Unlike FAIL, this does not return, so the other format is still tried.
        ADD_FAILURE() << name << ": 24 rows of 40 were finished as the whole picture";
      } catch (const CliError& error) {
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
      }
    }
    EXPECT_TRUE(folder.names().empty()) << name;
  }
}

TEST(ImageWriter, TellsEachConversionOnceForASequence) {
  TempFolder folder;
  ImageWriter writer(folder.file("seq.png"));
  const Image image = rampImage(3, 3, 4, Depth::kFloat);
  writer.write(image, folder.file("seq.1.png"));
  // Taking the notes also empties the list; otherwise the check after the second write would find
  // the first note again.
  EXPECT_EQ(writer.takeNotes().size(), 1u);
  writer.write(image, folder.file("seq.2.png"));
  EXPECT_TRUE(writer.takeNotes().empty());
  // The second frame is still converted to 16 bits, only without another note.
  EXPECT_EQ(cli_test::readFile(folder.file("seq.2.png")).stored, OIIO::TypeDesc::UINT16);
}

TEST(AlphaOf, TakesTheFourthSamples) {
  const Image rgba = rampImage(4, 3, 4, Depth::kShort);
  const Image alpha = alphaOf(rgba);
  ASSERT_EQ(alpha.channels, 1);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(unitSample(alpha, x, y, 0), unitSample(rgba, x, y, 3));
  }
}

}  // namespace
}  // namespace recurva::cli
