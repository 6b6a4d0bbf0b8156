// A still written strip by strip as it renders, against the same frame written whole by the
// same writer: the same file, byte for byte, for every kind of frame (colour multiplied by a
// translucent alpha, an opaque frame losing its alpha, a translucent pixel met only in a later
// strip or in the first, windows of its own, alpha alone, fewer rows than a strip); the strips
// asked for tile the window top first; a failed render or file leaves no file behind.
#include "output/still_in_strips.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/cli_error.h"
#include "images/frame_windows.h"
#include "images/host_frames.h"
#include "images/output_conversion.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

using cli_test::hiddenNames;
using cli_test::readBytes;
using cli_test::TempFolder;

constexpr int kThreads = 4;

struct StripCase {
  const char* name;
  FileWindows windows;  // the source's, at scale 1
  Depth depth;
  bool alphaOnly;
  bool sourceHasAlpha;
  // A pixel of this row (counted from the window's top) is translucent; -1 for none.
  int translucentRow;
};

std::ostream& operator<<(std::ostream& out, const StripCase& c) { return out << c.name; }

FileWindows plain(int width, int height) { return {0, 0, width, height, 0, 0, width, height}; }

// Sample c of pixel (x, y) (window coordinates from its bottom left), different in every
// channel and pixel; alpha full but where a translucent pixel is asked for.
double sampleAt(int x, int y, int c, bool translucent) {
  if (c == 3 || translucent) return c == 3 && translucent ? 0.5 : 1.0;
  return ((x * 7 + y * 13 + c * 41) % 251) / 251.0;
}

host::Image frameOf(const StripCase& c, const OfxRectI& window) {
  host::Image frame(hostDepth(c.depth),
                    c.alphaOnly ? host::Components::Alpha : host::Components::RGBA, window);
  const int channels = c.alphaOnly ? 1 : 4;
  for (int y = window.y1; y < window.y2; ++y) {
    const int fromTop = window.y2 - 1 - y;
    for (int x = window.x1; x < window.x2; ++x) {
      const bool translucent = fromTop == c.translucentRow && x == window.x1 + 3;
      for (int ch = 0; ch < channels; ++ch) {
        const double v = sampleAt(x, y, c.alphaOnly ? 3 : ch, translucent);
        switch (c.depth) {
          case Depth::kByte:
            frame.pixel<unsigned char>(x, y)[ch] = static_cast<unsigned char>(v * 255 + 0.5);
            break;
          case Depth::kShort:
            frame.pixel<unsigned short>(x, y)[ch] = static_cast<unsigned short>(v * 65535 + 0.5);
            break;
          case Depth::kFloat:
            frame.pixel<float>(x, y)[ch] = static_cast<float>(v);
            break;
        }
      }
    }
  }
  return frame;
}

// The rows of `frame` in `strip`, as the host hands over a render of that window.
std::shared_ptr<const host::Image> stripOf(const host::Image& frame, const OfxRectI& strip) {
  auto part = std::make_shared<host::Image>(frame.depth(), frame.components(), strip);
  part->renderScale = frame.renderScale;
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width()) * frame.bytesPerPixel();
  for (int y = strip.y1; y < strip.y2; ++y) {
    std::memcpy(static_cast<unsigned char*>(part->data()) + (y - strip.y1) * part->rowBytes(),
                static_cast<const unsigned char*>(frame.data()) +
                    (y - frame.bounds().y1) * frame.rowBytes(),
                rowBytes);
  }
  return part;
}

OutputConversion conversionFor(const StripCase& c, const std::string& target) {
  SourceTraits source;
  source.hasAlpha = c.sourceHasAlpha;
  source.colourSpace = c.depth == Depth::kFloat ? "linear" : "sRGB";
  source.layout = layoutOf(c.windows, 1.0);
  return planOutputConversion(source, target, c.depth, c.alphaOnly, false);
}

// The file's bytes with the time it was written ("capDate", to the second) blanked: the two
// writes compared may fall on either side of a second.
std::string bytesBesideTheDate(const std::string& path) {
  std::string bytes = readBytes(path);
  const std::string attribute("capDate\0string\0", 15);
  const std::size_t at = bytes.find(attribute);
  if (at != std::string::npos && at + attribute.size() + 4 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + attribute.size(), sizeof size);  // little-endian
    const std::size_t value = at + attribute.size() + 4;
    if (value + size <= bytes.size()) bytes.replace(value, size, size, '-');
  }
  return bytes;
}

class StripsOfAStill : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripsOfAStill, MakeTheFileOfTheWholeFrame) {
  const StripCase& c = GetParam();
  const TempFolder folder;
  const std::string strips = folder.file("strips.exr");
  const std::string whole = folder.file("whole.exr");
  const OutputConversion conversion = conversionFor(c, strips);
  const PixelRect& r = conversion.rendered;
  const OfxRectI window{r.x1, r.y1, r.x2, r.y2};
  const host::Image frame = frameOf(c, window);

  ImageFileWriter stripWriter(strips, {strips}, Compression::kFast, conversion);
  ASSERT_TRUE(stripWriter.takesStrips());
  std::vector<OfxRectI> asked;
  int written = 0;
  StillInStrips still;
  still.window = window;
  still.render = [&](const OfxRectI& strip) {
    asked.push_back(strip);
    return stripOf(frame, strip);
  };
  still.written = [&] { ++written; };
  CpuSlots slots(kThreads, false);
  writeStillInStrips(still, stripWriter, slots);
  ImageFileWriter(whole, {whole}, Compression::kFast, conversion)
      .encodeOnThreads(0, frame, slots, kThreads);

  EXPECT_EQ(written, 1);
  // Top first, each as wide as the window and below the one before, down to the bottom.
  const int rows = stripRows(window.y2 - window.y1);
  ASSERT_EQ(asked.size(), static_cast<std::size_t>((window.y2 - window.y1 + rows - 1) / rows));
  int top = window.y2;
  for (const OfxRectI& strip : asked) {
    EXPECT_EQ(strip.x1, window.x1);
    EXPECT_EQ(strip.x2, window.x2);
    EXPECT_EQ(strip.y2, top);
    EXPECT_EQ(strip.y1, std::max(window.y1, top - rows));
    top = strip.y1;
  }
  const std::string stripBytes = bytesBesideTheDate(strips);
  ASSERT_FALSE(stripBytes.empty());
  EXPECT_TRUE(stripBytes == bytesBesideTheDate(whole)) << "the files differ";
  EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string>{});
}

// 192 rows a strip: 500 rows make three strips, the last short.
INSTANTIATE_TEST_SUITE_P(
    Frames, StripsOfAStill,
    ::testing::Values(
        StripCase{"float_translucent_premultiplied", plain(40, 500), Depth::kFloat, false, true, 7},
        StripCase{"half_from_16_bit_opaque_with_alpha", plain(40, 500), Depth::kShort, false, true,
                  -1},
        StripCase{"no_source_alpha_opaque_loses_it", plain(40, 500), Depth::kFloat, false, false,
                  -1},
        StripCase{"no_source_alpha_translucent_in_the_last_strip", plain(40, 500), Depth::kFloat,
                  false, false, 450},
        StripCase{"no_source_alpha_translucent_in_the_first_strip", plain(40, 500), Depth::kByte,
                  false, false, 0},
        StripCase{"data_window_inside_the_display_window",
                  FileWindows{5, 150, 30, 300, 0, 0, 40, 500}, Depth::kFloat, false, true, 200},
        StripCase{"overscan", FileWindows{-4, -40, 48, 560, 0, 0, 40, 500}, Depth::kFloat, false,
                  true, -1},
        StripCase{"alpha_alone", plain(40, 500), Depth::kFloat, true, true, 300},
        StripCase{"fewer_rows_than_a_strip", plain(40, 50), Depth::kFloat, false, false, 20},
        StripCase{"rows_a_whole_number_of_strips", plain(40, 384), Depth::kShort, false, true,
                  200}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

// A render failing after the first strip, and a file that cannot be made: the failure is the
// command's, no file is left and a file already there is as it was.
TEST(StripsOfAStill, AFailureLeavesNoFile) {
  const StripCase c{"failing", plain(40, 500), Depth::kFloat, false, true, -1};
  const TempFolder folder;
  const std::string target = folder.file("still.exr");
  cli_test::writeBytes(target, "the picture before");
  const OutputConversion conversion = conversionFor(c, target);
  const PixelRect& r = conversion.rendered;
  const OfxRectI window{r.x1, r.y1, r.x2, r.y2};
  const host::Image frame = frameOf(c, window);
  CpuSlots slots(kThreads, false);

  int renders = 0;
  int written = 0;
  StillInStrips still;
  still.window = window;
  still.render = [&](const OfxRectI& strip) {
    if (++renders == 2) throw failure("the plug-in failed");
    return stripOf(frame, strip);
  };
  still.written = [&] { ++written; };
  ImageFileWriter writer(target, {target}, Compression::kFast, conversion);
  EXPECT_THROW(
      {
        try {
          writeStillInStrips(still, writer, slots);
        } catch (const CliError& e) {
          EXPECT_STREQ(e.what(), "the plug-in failed");
          throw;
        }
      },
      CliError);
  EXPECT_EQ(renders, 2) << "rendering went on after the failure";
  EXPECT_EQ(written, 0);
  EXPECT_EQ(readBytes(target), "the picture before");
  EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string>{});

  const std::string nowhere = folder.file("missing/still.exr");
  ImageFileWriter lost(nowhere, {nowhere}, Compression::kFast, conversion);
  still.render = [&](const OfxRectI& strip) { return stripOf(frame, strip); };
  try {
    writeStillInStrips(still, lost, slots);
    ADD_FAILURE() << "a file in a missing folder was reported written";
  } catch (const CliError& e) {
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
  }
  EXPECT_EQ(written, 0);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"still.exr"});
}

}  // namespace
}  // namespace recurva::cli
