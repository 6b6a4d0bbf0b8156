// Premultiplied files as compositing programs mean them, through the built recurva: an OpenEXR
// source is divided by its alpha before the effect sees it and the render is multiplied again
// before it is written into OpenEXR, so a render composited with OpenImageIO's own tool is the
// same whichever of two equivalent sources it was made from.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A disc with a soft edge over transparency, in straight 8-bit samples, colour varying across
// it. Outside it, where the alpha is 0, the colour is black, as the premultiplied file's is,
// unless `colourOutside`: a straight file may hold anything there.
std::vector<unsigned char> softDisc(bool colourOutside = false) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double distance = std::hypot(x + 0.5 - 30.0, y + 0.5 - 22.0);
      const double alpha = std::clamp((18.0 - distance) / 8.0, 0.0, 1.0);  // soft over 8 px
      unsigned char* pixel = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      pixel[0] = static_cast<unsigned char>(40 + 3 * x);
      pixel[1] = static_cast<unsigned char>(250 - 4 * y);
      pixel[2] = static_cast<unsigned char>(90 + (x * y) % 120);
      pixel[3] = static_cast<unsigned char>(std::lround(alpha * 255.0));
      if (pixel[3] == 0 && !colourOutside) pixel[0] = pixel[1] = pixel[2] = 0;
    }
  }
  return rgba;
}

void writeFile(const std::string& path, const OIIO::ImageSpec& header, const void* pixels,
               OIIO::TypeDesc type) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header) && out->write_image(type, pixels) && out->close())
      << path;
}

// The disc as a straight PNG and as the premultiplied OpenEXR of the same samples (the 8-bit
// values in unit range, colour times alpha); lit.png is the PNG with colour outside the disc.
// stored.tif holds the OpenEXR's samples as they are, tagged straight.
void writeDiscs(const TempFolder& folder) {
  const std::vector<unsigned char> straight = softDisc();
  OIIO::ImageSpec png(kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  png.alpha_channel = 3;
  png.attribute("oiio:UnassociatedAlpha", 1);
  writeFile(folder.file("disc.png"), png, straight.data(), OIIO::TypeDesc::UINT8);
  writeFile(folder.file("lit.png"), png, softDisc(true).data(), OIIO::TypeDesc::UINT8);

  std::vector<float> associated(straight.size());
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    const float alpha = straight[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) associated[i + c] = straight[i + c] / 255.0f * alpha;
    associated[i + 3] = alpha;
  }
  OIIO::ImageSpec exr(kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
  exr.alpha_channel = 3;
  writeFile(folder.file("disc.exr"), exr, associated.data(), OIIO::TypeDesc::FLOAT);
  OIIO::ImageSpec tiff = exr;
  tiff.attribute("oiio:UnassociatedAlpha", 1);
  writeFile(folder.file("stored.tif"), tiff, associated.data(), OIIO::TypeDesc::FLOAT);
}

// `file` over a grey plate, by oiiotool.
FilePixels overGrey(const TempFolder& folder, const std::string& file) {
  const std::string composite = folder.file("over-" + file);
  const std::string command = "oiiotool '" + folder.file(file) +
                              "' --pattern constant:color=0.5,0.5,0.5,1 " + std::to_string(kWidth) +
                              "x" + std::to_string(kHeight) + " 4 --over -d float -o '" +
                              composite + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return readFile(composite);
}

float largestDifference(const FilePixels& a, const FilePixels& b) {
  if (a.values.size() != b.values.size()) return 1.0f;
  float largest = 0.0f;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    largest = std::max(largest, std::fabs(a.values[i] - b.values[i]));
  }
  return largest;
}

// Samples whose alpha is 0 but whose colour is not: light added where nothing covers.
int colourUnderNoAlpha(const FilePixels& file) {
  int found = 0;
  for (std::size_t i = 0; i + 3 < file.values.size(); i += 4) {
    if (file.values[i + 3] != 0.0f) continue;
    for (int c = 0; c < 3; ++c) found += file.values[i + c] != 0.0f ? 1 : 0;
  }
  return found;
}

TEST(AssociatedAlpha, ExrAndTheEquivalentStraightPngCompositeAlike) {
  TempFolder folder;
  writeDiscs(folder);
  const std::string dir = folder.path().string();
  // Both in float, so the only difference left is the division's rounding. Three levels of
  // the disc's soft edge and its transparent surroundings, stacked: translucent over translucent.
  const std::vector<std::string> effect = {"--radius", "30",          "--min-depth",
                                           "-1",       "--max-depth", "1"};
  // The straight PNG into a float TIFF too, which holds the render straight.
  const char* renders[][2] = {{"disc.exr", "from-disc.exr.exr"},
                              {"disc.png", "from-disc.png.exr"},
                              {"lit.png", "from-lit.png.exr"},
                              {"disc.png", "straight.tif"}};
  for (const auto& [input, output] : renders) {
    std::vector<std::string> arguments = {"render", input, output, "--depth", "float"};
    arguments.insert(arguments.end(), effect.begin(), effect.end());
    const CommandResult result = runRecurva(arguments, dir);
    ASSERT_EQ(result.exitStatus, 0) << input << ": " << result.err;
    EXPECT_EQ(result.err, "") << "reading and writing as the format means it is not a change";
  }
  const FilePixels fromExr = readFile(folder.file("from-disc.exr.exr"));
  const FilePixels fromPng = readFile(folder.file("from-disc.png.exr"));
  EXPECT_EQ(colourUnderNoAlpha(fromExr), 0);
  EXPECT_EQ(colourUnderNoAlpha(fromPng), 0);
  // The colour a straight file holds under no alpha is not light in a premultiplied one.
  const FilePixels fromLit = readFile(folder.file("from-lit.png.exr"));
  EXPECT_EQ(colourUnderNoAlpha(fromLit), 0);

  const float difference = largestDifference(overGrey(folder, "from-disc.exr.exr"),
                                             overGrey(folder, "from-disc.png.exr"));
  EXPECT_LE(difference, 1e-5f) << "the composites differ by " << difference;
  // And both are the straight render over the plate, worked out here.
  const FilePixels straight = readFile(folder.file("straight.tif"));
  FilePixels expected = straight;
  for (std::size_t i = 0; i + 3 < expected.values.size(); i += 4) {
    const float alpha = straight.values[i + 3];
    for (int c = 0; c < 3; ++c) {
      expected.values[i + c] = straight.values[i + c] * alpha + 0.5f * (1.0f - alpha);
    }
    expected.values[i + 3] = 1.0f;
  }
  EXPECT_LE(largestDifference(overGrey(folder, "from-disc.png.exr"), expected), 1e-6f);
  // The render has soft edges, where a wrong reading or writing shows.
  int translucent = 0;
  for (std::size_t i = 3; i < straight.values.size(); i += 4) {
    translucent += straight.values[i] > 0.05f && straight.values[i] < 0.95f ? 1 : 0;
  }
  EXPECT_GT(translucent, 100);
}

// --keep-values takes and writes the values as stored: an OpenEXR render of the premultiplied
// disc is the one of its samples as they are, as the same samples in a straight TIFF give; the
// render as the file means it composites otherwise.
TEST(AssociatedAlpha, KeepValuesTakesAndWritesTheSamplesAsStored) {
  TempFolder folder;
  writeDiscs(folder);
  const std::string dir = folder.path().string();
  const char* renders[][3] = {{"disc.exr", "kept.exr", "--keep-values"},
                              {"stored.tif", "stored-out.tif", ""},
                              {"disc.exr", "meant.exr", ""}};
  for (const auto& render : renders) {
    std::vector<std::string> arguments = {"render", render[0], render[1], "--radius", "14"};
    if (*render[2] != 0) arguments.push_back(render[2]);
    const CommandResult result = runRecurva(arguments, dir);
    ASSERT_EQ(result.exitStatus, 0) << render[1] << ": " << result.err;
  }
  const FilePixels kept = readFile(folder.file("kept.exr"));
  EXPECT_EQ(kept.values, readFile(folder.file("stored-out.tif")).values);
  EXPECT_GT(largestDifference(overGrey(folder, "kept.exr"), overGrey(folder, "meant.exr")), 0.01f);
}

}  // namespace
}  // namespace cli_test
