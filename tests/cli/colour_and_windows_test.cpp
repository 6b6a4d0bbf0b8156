// Colour spaces and windows as the files mean them, through the built recurva: a linear input
// written into a display format is converted to sRGB as OpenImageIO's own tool converts it, and
// a data window smaller than the display window is rendered in its place and kept.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "host_reference.h"
#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::Image;
using recurva::host::ParamValue;

float largestDifference(const FilePixels& a, const FilePixels& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.channels, b.channels);
  if (a.values.size() != b.values.size()) return 1.0f;
  float largest = 0.0f;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    largest = std::max(largest, std::fabs(a.values[i] - b.values[i]));
  }
  return largest;
}

std::string colourSpaceOf(const std::string& path) {
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  return in ? in->spec().get_string_attribute("oiio:ColorSpace") : "unreadable";
}

TEST(Colour, LinearInputIntoPngIsConvertedToSrgbAsOiiotoolConvertsIt) {
  TempFolder folder;
  writeFixture(folder.file("in.exr"), 64, 48, 4, OIIO::TypeDesc::FLOAT);
  const std::string dir = folder.path().string();
  // raw.tif holds the render straight (OpenEXR's holds it premultiplied); kept.exr holds what
  // --keep-values renders, the file's values taken and written as stored.
  for (const char* output : {"raw.exr", "raw.tif", "out.png", "kept.png", "kept.exr"}) {
    std::vector<std::string> arguments = {"render", "in.exr", output, "--radius", "20"};
    if (std::string(output).rfind("kept", 0) == 0) arguments.push_back("--keep-values");
    const CommandResult result = runRecurva(arguments, dir);
    ASSERT_EQ(result.exitStatus, 0) << output << ": " << result.err;
    // The conversion is told once; PNG's 16 bits for the float render are told by the writer.
    const bool converted = std::string(output) == "out.png";
    EXPECT_EQ(result.err.find("converted to sRGB") != std::string::npos, converted) << result.err;
  }
  // The same render, converted by OpenImageIO's command-line tool; the alpha is straight. The
  // reference stays in floating point (a PNG written by the tool would have its colour divided
  // by the alpha, which it takes for premultiplied) and is clamped as the 16-bit PNG is.
  const std::string command =
      "oiiotool --iconfig oiio:UnassociatedAlpha 1 '" + folder.file("raw.tif") +
      "' --colorconvert:unpremult=0 linear sRGB -o '" + folder.file("reference.exr") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  FilePixels reference = readFile(folder.file("reference.exr"));
  for (float& value : reference.values) value = std::min(1.0f, std::max(0.0f, value));

  const FilePixels converted = readFile(folder.file("out.png"));
  EXPECT_LE(largestDifference(converted, reference), 1.0f / 255.0f);
  EXPECT_EQ(colourSpaceOf(folder.file("out.png")), "sRGB");
  EXPECT_TRUE(colourSpaceOf(folder.file("raw.exr")) == "Linear" ||
              colourSpaceOf(folder.file("raw.exr")) == "linear")
      << colourSpaceOf(folder.file("raw.exr"));

  // --keep-values: the linear values as they are, quantized to 16 bits, and said to be linear.
  const FilePixels raw = readFile(folder.file("kept.exr"));
  FilePixels clamped = raw;
  for (float& value : clamped.values) value = std::min(1.0f, std::max(0.0f, value));
  const FilePixels kept = readFile(folder.file("kept.png"));
  EXPECT_LE(largestDifference(kept, clamped), 1.0f / 65535.0f);
  EXPECT_GT(largestDifference(kept, converted), 0.1f) << "the conversion changed something";
  EXPECT_NE(colourSpaceOf(folder.file("kept.png")), "sRGB");
}

TEST(Colour, SrgbInputKeepsItsValuesAndIsTagged) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  for (const char* output : {"out.png", "out16.png"}) {
    const CommandResult result =
        runRecurva({"render", "in.png", output, "--depth", output[3] == '1' ? "16" : "8"},
                   folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "") << output;
    EXPECT_EQ(colourSpaceOf(folder.file(output)), "sRGB") << output;
  }
}

constexpr int kFullWidth = 64;
constexpr int kFullHeight = 48;
const OfxRectI kData{8, 6, 56, 42};  // the data window in the effect's coordinates
constexpr int kFileX = 8;            // the same window in the file's (y downward)
constexpr int kFileY = kFullHeight - 42;

// An EXR whose 48 x 36 data window lies inside its 64 x 48 display window, pixel aspect 1.5.
void writeDataWindowExr(const std::string& path) {
  const int width = kData.x2 - kData.x1;
  const int height = kData.y2 - kData.y1;
  OIIO::ImageSpec header(width, height, 4, OIIO::TypeDesc::FLOAT);
  header.x = kFileX;
  header.y = kFileY;
  header.full_x = 0;
  header.full_y = 0;
  header.full_width = kFullWidth;
  header.full_height = kFullHeight;
  header.attribute("PixelAspectRatio", 1.5f);
  std::vector<float> values(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c)
        values[(y * width + x) * 4 + c] = fixtureValue(x, y, c, width, height);
    }
  }
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header) &&
              out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close());
}

TEST(Windows, DataWindowIsRenderedInPlaceAndKept) {
  TempFolder folder;
  writeDataWindowExr(folder.file("in.exr"));
  const CommandResult result =
      runRecurva({"render", "in.exr", "out.exr", "--radius", "12"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");

  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(folder.file("out.exr"));
  ASSERT_TRUE(in);
  const OIIO::ImageSpec& header = in->spec();
  EXPECT_EQ(header.x, kFileX);
  EXPECT_EQ(header.y, kFileY);
  EXPECT_EQ(header.width, kData.x2 - kData.x1);
  EXPECT_EQ(header.height, kData.y2 - kData.y1);
  EXPECT_EQ(header.full_x, 0);
  EXPECT_EQ(header.full_y, 0);
  EXPECT_EQ(header.full_width, kFullWidth);
  EXPECT_EQ(header.full_height, kFullHeight);
  EXPECT_EQ(header.get_float_attribute("PixelAspectRatio", 0.0f), 1.5f);

  // The host, given the source with its real bounds and the display window to render, with the
  // points at the display window's centre; the file holds the data window of that render.
  const FilePixels file = readFile(folder.file("in.exr"));
  Image source(BitDepth::Float, Components::RGBA, kData);
  for (int y = kData.y1; y < kData.y2; ++y) {
    for (int x = kData.x1; x < kData.x2; ++x) {
      for (int c = 0; c < 4; ++c) {
        source.pixel<float>(x, y)[c] = file.at(x - kData.x1, kData.y2 - 1 - y, c);
      }
    }
  }
  source.pixelAspectRatio = 1.5;
  source = straightFromAssociated(source);  // OpenEXR's colour is associated, in and out
  ReferenceSettings settings;
  settings.canonicalSize = {kFullWidth * 1.5, kFullHeight};
  settings.values["center"] = ParamValue({kFullWidth * 1.5 / 2.0, kFullHeight / 2.0});
  settings.values["position"] = ParamValue({kFullWidth * 1.5 / 2.0, kFullHeight / 2.0});
  settings.values["radius"] = ParamValue(12.0);
  settings.window = OfxRectI{0, 0, kFullWidth, kFullHeight};
  settings.pixelAspectRatio = 1.5;
  const Image rendered = associatedFromStraight(referenceRender(source, settings));
  const FilePixels written = readFile(folder.file("out.exr"));
  int mismatches = 0;
  for (int y = kData.y1; y < kData.y2; ++y) {
    for (int x = kData.x1; x < kData.x2; ++x) {
      for (int c = 0; c < 4; ++c) {
        const float expected = rendered.pixel<float>(x, y)[c];
        const float actual = written.at(x - kData.x1, kData.y2 - 1 - y, c);
        if (expected != actual && ++mismatches < 4) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << actual
                        << ", the host rendered " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Windows, FormatWithoutWindowsGetsTheWholeDisplayWindow) {
  TempFolder folder;
  writeDataWindowExr(folder.file("in.exr"));
  const CommandResult result =
      runRecurva({"render", "in.exr", "out.png", "--keep-values"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("out.png: png holds no data window; the display window (64x48)"),
            std::string::npos)
      << result.err;
  const FilePixels written = readFile(folder.file("out.png"));
  EXPECT_EQ(written.width, kFullWidth);
  EXPECT_EQ(written.height, kFullHeight);
}

}  // namespace
}  // namespace cli_test
