// Sources whose header asks for more memory than the render may take: refused before anything
// is allocated for them, in one line naming the file, its windows and the bytes it would need.
// The fixtures are a few hundred bytes each: a PNG header claiming a huge size, EXRs whose small
// data window lies far from the display window or whose display window is huge.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/memory_budget.h"
#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

std::string bigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
  return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc);
}

// A PNG whose header claims width x height of 8-bit RGBA; its pixel data is a few bytes.
void writePngClaiming(const std::string& path, std::uint32_t width, std::uint32_t height) {
  const std::string header =
      bigEndian(width) + bigEndian(height) + std::string("\x08\x06\0\0\0", 5);
  const std::string rows(64, '\0');
  std::vector<Bytef> packed(compressBound(rows.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                     rows.size()),
            Z_OK);
  writeBytes(path, std::string("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) +
                       pngChunk("IDAT", std::string(packed.begin(), packed.begin() + packedSize)) +
                       pngChunk("IEND", ""));
}

// A whole, valid PNG of width x height one-bit grey pixels, all white: 20000 x 20000 is 50 MB of
// rows, a few tens of kilobytes packed, and 400 MB of 8-bit samples once read.
void writeWholeBitmapPng(const std::string& path, std::uint32_t width, std::uint32_t height) {
  const std::string header =
      bigEndian(width) + bigEndian(height) + std::string("\x01\x00\0\0\0", 5);
  std::string row(1 + (width + 7) / 8, '\xff');
  row[0] = '\0';  // no filter
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  std::string packed;
  std::vector<Bytef> buffer(1 << 16);
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(row.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  writeBytes(path, std::string("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) +
                       pngChunk("IDAT", packed) + pngChunk("IEND", ""));
}

// A half-float EXR of a small data window anywhere, in a display window of any size.
void writeExr(const std::string& path, int x, int y, int width, int height, int fullWidth,
              int fullHeight) {
  OIIO::ImageSpec header(width, height, 4, OIIO::TypeDesc::HALF);
  header.x = x;
  header.y = y;
  header.full_x = 0;
  header.full_y = 0;
  header.full_width = fullWidth;
  header.full_height = fullHeight;
  const std::vector<float> values(static_cast<std::size_t>(width) * height * 4, 0.5f);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header) &&
              out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close());
}

void makeFolder(const TempFolder& folder) {
  writePngClaiming(folder.file("huge.png"), 20000, 20000);
  // libpng's own limit is a million pixels a side: the most a PNG may claim.
  writePngClaiming(folder.file("widest.png"), 1000000, 1000000);
  writeExr(folder.file("far.exr"), -20000, -20000, 8, 8, 64, 64);
  writeExr(folder.file("wide.exr"), 0, 0, 8, 8, 30000, 30000);
  writeFixture(folder.file("f.0001.png"), 16, 16, 4, OIIO::TypeDesc::UINT8);
  writePngClaiming(folder.file("f.0002.png"), 20000, 20000);
  writePngClaiming(folder.file("g.0001.png"), 20000, 20000);
  writeFixture(folder.file("g.0002.png"), 16, 16, 4, OIIO::TypeDesc::UINT8);
}

struct LimitCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* file;     // the file the refusal names
  const char* windows;  // the windows it tells
  const char* budget;   // how the budget is said
  // Independent of the estimate: the output frame alone (render window x 4 channels x sample
  // bytes), which any render of the file holds.
  double frameBytes;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.what; }

class RefusesSourceOverBudget : public testing::TestWithParam<LimitCase> {};

TEST_P(RefusesSourceOverBudget, OneLineNamingFileWindowsAndBytesNothingWritten) {
  const LimitCase& c = GetParam();
  TempFolder folder;
  makeFolder(folder);
  const std::vector<std::string> before = folder.names();
  // A preview that failed to refuse would serve until stopped: `timeout` bounds it.
  const CommandResult result =
      runRecurvaThrough({"/usr/bin/timeout", "60"}, c.arguments, folder.path().string());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(std::string("'") + c.file + "'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.windows), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.budget), std::string::npos) << result.err;
  const std::string need = "would need ";
  const std::size_t at = result.err.find(need);
  ASSERT_NE(at, std::string::npos) << result.err;
  const std::string size = result.err.substr(
      at + need.size(), result.err.find(' ', at + need.size()) - at - need.size());
  const std::optional<std::uint64_t> bytes = recurva::cli::parseMemorySize(size);
  ASSERT_TRUE(bytes) << result.err;
  EXPECT_GE(static_cast<double>(*bytes), c.frameBytes) << result.err;
  EXPECT_EQ(folder.names(), before) << "nothing is written or left behind";
}

constexpr double kPng20000 = 20000.0 * 20000.0 * 4;
constexpr double kFarExr = 20064.0 * 20064.0 * 4 * 4;  // rendered in float
constexpr double kWideExr = 30000.0 * 30000.0 * 4 * 4;

INSTANTIATE_TEST_SUITE_P(
    InputLimits, RefusesSourceOverBudget,
    testing::Values(
        LimitCase{"PNG of a few hundred bytes claiming 20000x20000",
                  {"render", "huge.png", "out.png", "--max-memory", "1G"},
                  "huge.png",
                  "data window 20000x20000 at (0, 0), display window 20000x20000 at (0, 0)",
                  "more than the 1G allowed (--max-memory 1G)",
                  kPng20000},
        // The render covers both windows: the small data window far away makes it huge.
        LimitCase{"EXR data window far outside a small display window",
                  {"render", "far.exr", "out.exr", "--max-memory", "4G"},
                  "far.exr",
                  "data window 8x8 at (-20000, -20000), display window 64x64 at (0, 0)",
                  "more than the 4G allowed (--max-memory 4G)",
                  kFarExr},
        LimitCase{"EXR display window 30000x30000 around a small data window",
                  {"render", "wide.exr", "out.exr", "--max-memory", "4096M"},
                  "wide.exr",
                  "display window 30000x30000 at (0, 0)",
                  "more than the 4G allowed (--max-memory 4096M)",
                  kWideExr},
        LimitCase{"the default budget, for a PNG claiming more than any machine holds",
                  {"render", "widest.png", "out.png"},
                  "widest.png",
                  "data window 1000000x1000000 at (0, 0)",
                  "; --max-memory sets it)",
                  1e6 * 1e6 * 4},
        LimitCase{"a sequence, from its first frame",
                  {"render", "far.exr", "o.#.exr", "--frames", "1-3", "--max-memory", "4G"},
                  "far.exr",
                  "data window 8x8 at (-20000, -20000)",
                  "--max-memory 4G",
                  kFarExr},
        // The plug-in, the libraries and the threads' stacks take more than the pictures.
        LimitCase{"a budget below what the libraries take, for a small picture",
                  {"render", "f.0001.png", "out.png", "--max-memory", "64M"},
                  "f.0001.png",
                  "data window 16x16 at (0, 0), display window 16x16 at (0, 0)",
                  "more than the 64M allowed (--max-memory 64M)",
                  16.0 * 16.0 * 4},
        LimitCase{"preview refuses the source before it serves",
                  {"preview", "huge.png", "--max-memory", "1G"},
                  "huge.png",
                  "data window 20000x20000 at (0, 0)",
                  "more than the 1G allowed (--max-memory 1G)",
                  kPng20000},
        // Every frame is checked, not only the first that starts the video.
        LimitCase{"join refuses a later frame",
                  {"join", "f.####.png", "out.mkv", "--frames", "1-2", "--max-memory", "1G"},
                  "f.0002.png",
                  "data window 20000x20000 at (0, 0)",
                  "more than the 1G allowed (--max-memory 1G)",
                  kPng20000},
        // The first frame too, which is read before the others to start the video.
        LimitCase{"join refuses its first frame",
                  {"join", "g.####.png", "out.mkv", "--frames", "1-2", "--max-memory", "1G"},
                  "g.0001.png",
                  "data window 20000x20000 at (0, 0)",
                  "more than the 1G allowed (--max-memory 1G)",
                  kPng20000}));

// The budget refuses only what is over it: small renders pass under a tight one, and a data
// window away from the display window is rendered when the budget holds the render window.
TEST(InputLimits, WithinTheBudgetTheRenderIsMade) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  writeExr(folder.file("near.exr"), -300, -200, 8, 8, 64, 64);
  const std::vector<std::vector<std::string>> runs = {
      {"render", "in.png", "out.png", "--max-memory", "300M"},
      {"render", "near.exr", "near.out.exr", "--max-memory", "2G"},
      {"render", "in.png", "o.#.png", "--loop", "2", "--max-memory", "300M"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    const CommandResult result = runRecurva(arguments, folder.path().string());
    EXPECT_EQ(result.exitStatus, 0) << arguments[1] << ": " << result.err;
  }
}

// The need told counts what the run holds beside the source: the same file refused under the
// same budget needs more in a sequence (the next frame renders while the last ones are
// written) and supersampled (the mean and a double per sample), at least by what those hold.
TEST(InputLimits, TheNeedToldGrowsWithTheFramesInFlightAndTheSupersamplesSums) {
  TempFolder folder;
  writeExr(folder.file("far.exr"), -20000, -20000, 8, 8, 64, 64);
  const auto needOf = [&](std::vector<std::string> arguments) {
    for (const char* each : {"--max-memory", "1G"}) arguments.push_back(each);
    const CommandResult result = runRecurva(arguments, folder.path().string());
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::string need = "would need ";
    const std::size_t at = result.err.find(need);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no need told: " << result.err;
      return 0.0;
    }
    const std::size_t from = at + need.size();
    const std::optional<std::uint64_t> bytes =
        recurva::cli::parseMemorySize(result.err.substr(from, result.err.find(' ', from) - from));
    EXPECT_TRUE(bytes) << result.err;
    return bytes ? static_cast<double>(*bytes) : 0.0;
  };
  const double pixels = 20064.0 * 20064.0;
  const double frame = pixels * 4 * 4;      // rendered in float
  const double rounding = 0.1 * (1 << 30);  // each need is told to a tenth of a G
  const double still = needOf({"render", "far.exr", "out.exr"});
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    double atLeast;
  } cases[] = {
      {"a sequence", {"render", "far.exr", "o.#.exr", "--frames", "1-3"}, 2 * frame},
      {"supersampled",
       {"render", "far.exr", "out.exr", "--supersample", "4"},
       frame + pixels * 4 * 8},
  };
  for (const auto& c : cases) {
    EXPECT_GE(needOf(c.arguments) - still, c.atLeast - rounding) << c.what;
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"far.exr"});
}

// --skip-existing reads each frame's file to see whether it is whole: one that would take more
// than the budget to read is not one this render wrote, and is rendered again.
TEST(InputLimits, SkipExistingDoesNotTakeAFileOverTheBudgetForADoneFrame) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  writeWholeBitmapPng(folder.file("o.1.png"), 20000, 20000);
  {
    // Read as the test's own check that it is whole, without the 20000 x 20000 floats in memory.
    std::unique_ptr<OIIO::ImageInput> planted = OIIO::ImageInput::open(folder.file("o.1.png"));
    ASSERT_TRUE(planted);
    ASSERT_EQ(planted->spec().width, 20000);
    std::vector<unsigned char> row(20000);
    for (int y = 0; y < 20000; ++y) {
      ASSERT_TRUE(planted->read_scanline(y, 0, OIIO::TypeDesc::UINT8, row.data())) << y;
    }
  }
  const CommandResult result = runRecurva(
      {"render", "in.png", "o.#.png", "--frames", "1-2", "--skip-existing", "--max-memory", "1G"},
      folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(folder.file("o.1.png")).width, 32) << "frame 1 was taken for done";
  EXPECT_EQ(readFile(folder.file("o.2.png")).width, 32);
}

TEST(InputLimits, UnreadableSizesAreRefusedNamingTheOption) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), 8, 8, 4, OIIO::TypeDesc::UINT8);
  for (const char* size : {"", "0", "4Q", "-1G", "lots"}) {
    for (const char* command : {"render", "join"}) {
      const std::vector<std::string> arguments =
          std::string(command) == "render"
              ? std::vector<std::string>{"render", "in.png", "out.png", "--max-memory", size}
              : std::vector<std::string>{"join", "in.####.png",  "out.mkv", "--frames",
                                         "1-1",  "--max-memory", size};
      const CommandResult result = runRecurva(arguments, folder.path().string());
      EXPECT_EQ(result.exitStatus, 2) << command << " '" << size << "': " << result.err;
      EXPECT_EQ(lineCount(result.err), 1) << result.err;
      EXPECT_NE(result.err.find("--max-memory"), std::string::npos) << result.err;
    }
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

}  // namespace
}  // namespace cli_test
