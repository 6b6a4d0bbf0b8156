// A picture encoded on several threads (a still: PNG in parallel bands, TIFF and OpenEXR by
// OpenImageIO's own threads) against the same picture written by OpenImageIO in one stream: the
// same pixels, the same metadata, files the formats' own checkers accept, and PNG within a per
// cent of the size and the same bytes on any number of threads.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/safe_write.h"
#include "images/image_io.h"
#include "images/output_conversion.h"
#include "images/png_bands.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

using cli_test::readBytes;
using cli_test::TempFolder;

constexpr int kThreads = 8;

enum class Picture {
  kPhotograph,  // smooth light and shade under fine grain, its own in every channel
  kTile,        // eight rows of noise, over and over: deflate finds each row eight rows back
};

Image drawn(Picture picture, int width, int height, int channels, Depth depth) {
  Image image(width, height, channels, depth);
  std::uint32_t noise = 12345;
  const double full = depth == Depth::kByte ? 255.0 : 65535.0;
  for (int y = 0; y < height; ++y) {
    if (picture == Picture::kTile) noise = 12345u + static_cast<std::uint32_t>(y % 8);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double grain = ((noise >> 24) / 255.0 - 0.5) * 0.04;
        const double light =
            0.5 + 0.35 * std::sin(x * 0.013 * (c + 1) + y * 0.021) * std::cos(y * 0.007 + c);
        const double value = picture == Picture::kTile
                                 ? (noise >> 24) / 255.0
                                 : std::min(1.0, std::max(0.0, light + grain));
        const auto sample = static_cast<unsigned>(value * full + 0.5);
        unsigned char* at = image.row(y) + static_cast<std::size_t>(x) * image.pixelBytes() +
                            static_cast<std::size_t>(c) * bytesPerSample(depth);
        if (depth == Depth::kByte) {
          *at = static_cast<unsigned char>(sample);
        } else {
          const auto wide = static_cast<std::uint16_t>(sample);
          std::memcpy(at, &wide, sizeof wide);
        }
      }
    }
  }
  image.tags.colourSpace = "sRGB";
  return image;
}

// The picture as OpenImageIO writes it in one stream on one thread, with the writer's header.
void writeByOpenImageIO(const Image& image, const std::string& path, Compression compression) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  OIIO::ImageSpec header =
      outputHeader(image.width, image.height, image.channels, sampleType(image.depth));
  applyTags(image.tags, &header);
  applyCompression(header, out->format_name(), compression);
  ASSERT_TRUE(out->open(path, header));
  const auto rowBytes = static_cast<OIIO::stride_t>(image.rowBytes());
  ASSERT_TRUE(out->write_image(sampleType(image.depth), image.row(image.height - 1),
                               static_cast<OIIO::stride_t>(image.pixelBytes()), -rowBytes));
  ASSERT_TRUE(out->close());
}

void writeOn(const Image& image, const std::string& path, int threads,
             Compression compression = Compression::kFast) {
  ImageWriter writer(path, compression);
  PendingFile pending(path);
  writer.write(image, pending, nullptr, threads);
  pending.commit();
}

// The file's samples as it stores them, rows top-down; empty when it does not read.
std::vector<unsigned char> storedSamples(const std::string& path, OIIO::TypeDesc type) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);  // the samples, not multiplied by alpha
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) return {};
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<unsigned char> samples(spec.image_pixels() * spec.nchannels * type.size());
  if (!in->read_image(0, 0, 0, spec.nchannels, type, samples.data())) return {};
  return samples;
}

// The image's own samples in file order (rows top-down).
std::vector<unsigned char> fileOrder(const Image& image) {
  std::vector<unsigned char> samples;
  for (int y = image.height - 1; y >= 0; --y) {
    samples.insert(samples.end(), image.row(y), image.row(y) + image.rowBytes());
  }
  return samples;
}

struct PngChunk {
  std::string type;
  std::string data;
  bool operator==(const PngChunk& other) const { return type == other.type && data == other.data; }
};

// The chunks of a PNG file other than its pixel data, in order.
std::vector<PngChunk> chunksBesidesPixels(const std::string& bytes) {
  std::vector<PngChunk> chunks;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const auto* size = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t length = (std::size_t(size[0]) << 24) | (std::size_t(size[1]) << 16) |
                               (std::size_t(size[2]) << 8) | size[3];
    const std::string type = bytes.substr(at + 4, 4);
    if (type != "IDAT") chunks.push_back({type, bytes.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// Whether `command` (a checker of the format, given the file) accepts it; skips without it.
bool checkerAccepts(const std::string& checker, const std::string& path, std::string* output) {
  const std::string command = checker + " '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  return pclose(pipe) == 0;
}

bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct EncodingCase {
  const char* extension;
  Depth depth;
  int channels;
  int width;
  int height;
  const char* guards;
  Picture picture = Picture::kPhotograph;
  Compression compression = Compression::kFast;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.guards; }

class EncodedOnThreads : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodedOnThreads, DecodesToTheSamePixelsAndMetadataAsOneStream) {
  const EncodingCase& c = GetParam();
  // OpenEXR compresses on its own pool, whose size the writer asks for.
  OIIO::attribute("exr_threads", kThreads);
  TempFolder folder;
  const std::string one = folder.file(std::string("one") + c.extension);
  const std::string many = folder.file(std::string("many") + c.extension);
  const Image image = drawn(c.picture, c.width, c.height, c.channels, c.depth);
  // OpenEXR holds no 16-bit integers: the writer's own choice, on one thread, is the reference.
  if (std::string(c.extension) == ".png") {
    writeByOpenImageIO(image, one, c.compression);
  } else {
    writeOn(image, one, 1);
  }
  writeOn(image, many, kThreads, c.compression);

  const OIIO::TypeDesc type = sampleType(c.depth);
  const std::vector<unsigned char> samples = storedSamples(many, type);
  ASSERT_FALSE(samples.empty()) << c.guards << ": the file written on threads does not read";
  EXPECT_TRUE(samples == storedSamples(one, type)) << c.guards;
  EXPECT_TRUE(samples == fileOrder(image)) << c.guards << ": not the picture written";

  const std::string checker = std::string(c.extension) == ".png"   ? "pngcheck -q"
                              : std::string(c.extension) == ".tif" ? "tiffinfo -D"
                                                                   : "exrheader";
  const std::string program = checker.substr(0, checker.find(' '));
  if (!haveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
  std::string said;
  EXPECT_TRUE(checkerAccepts(checker, many, &said)) << c.guards << ": " << said;
}

TEST_P(EncodedOnThreads, PngBandsAreOneStreamOfTheSameChunksAndSize) {
  const EncodingCase& c = GetParam();
  if (std::string(c.extension) != ".png") return;
  TempFolder folder;
  const std::string one = folder.file("one.png");
  const std::string many = folder.file("many.png");
  const Image image = drawn(c.picture, c.width, c.height, c.channels, c.depth);
  writeByOpenImageIO(image, one, c.compression);
  writeOn(image, many, kThreads, c.compression);
  const std::string oneBytes = readBytes(one);
  const std::string manyBytes = readBytes(many);
  // The bands are the picture's, not the threads': on one thread the same file.
  const std::string single = folder.file("single.png");
  writeOn(image, single, 1, c.compression);
  EXPECT_EQ(readBytes(single), manyBytes) << c.guards << ": the file depends on the threads";
  EXPECT_TRUE(chunksBesidesPixels(manyBytes) == chunksBesidesPixels(oneBytes))
      << c.guards << ": the metadata differs from OpenImageIO's";
  if (pngBandCount(c.height, 1 + image.rowBytes(), kMostBands) > 1) {
    EXPECT_NE(manyBytes, oneBytes) << c.guards << ": not written in bands";
    EXPECT_LE(static_cast<double>(manyBytes.size()), 1.01 * static_cast<double>(oneBytes.size()))
        << c.guards << ": the bands cost more than a per cent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ImageIo, EncodedOnThreads,
    testing::Values(
        EncodingCase{".png", Depth::kByte, 3, 1001, 700, "8-bit RGB, odd width, several bands"},
        EncodingCase{".png", Depth::kByte, 4, 640, 480, "8-bit RGBA"},
        EncodingCase{".png", Depth::kShort, 3, 333, 999, "16-bit RGB: samples big-endian"},
        EncodingCase{".png", Depth::kShort, 4, 1001, 501, "16-bit RGBA, odd width"},
        EncodingCase{".png", Depth::kByte, 1, 1500, 400, "alpha alone, as grey"},
        EncodingCase{".png", Depth::kByte, 4, 4001, 1, "one row: one band"},
        EncodingCase{".png", Depth::kByte, 3, 1001, 700,
                     "a band's first rows match into the band before (its dictionary)",
                     Picture::kTile},
        EncodingCase{".png", Depth::kByte, 4, 1001, 501,
                     "the best setting: each row's filter chosen as libpng does, level 9",
                     Picture::kPhotograph, Compression::kBest},
        EncodingCase{".png", Depth::kShort, 3, 777, 601, "the best setting at 16 bits",
                     Picture::kPhotograph, Compression::kBest},
        EncodingCase{".png", Depth::kShort, 4, 40001, 3,
                     "fewer rows than bands wanted: a band a row, each filtered from the last"},
        EncodingCase{".tif", Depth::kShort, 4, 1001, 601, "16-bit TIFF, OpenImageIO's threads"},
        EncodingCase{".tif", Depth::kByte, 3, 777, 5, "8-bit TIFF of few rows"},
        EncodingCase{".exr", Depth::kShort, 4, 1001, 601, "OpenEXR, its own threads"}));

}  // namespace
}  // namespace recurva::cli
