/*
 * Checks how a render is turned into what an output file stores, in two stages.
 * planOutputConversion picks the colour space from the source's traits, the target name and the
 * depth, without seeing a pixel; convertForOutput then applies that plan to an image and settles
 * the channel count. The first test reads the plan alone, the second runs both stages on a small
 * picture. Both are tables whose last column is printed when a row fails.
 */
#include "images/output_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace recurva::cli {
namespace {

SourceTraits plainSource(const std::string& colourSpace, bool hasAlpha = true) {
  SourceTraits source;
  source.colourSpace = colourSpace;
  source.hasAlpha = hasAlpha;
  // The same 4 x 2 size as the image from rgbaBytes; keep the two in step.
  source.layout = layoutOf({0, 0, 4, 2, 0, 0, 4, 2}, 1.0);
  return source;
}

TEST(OutputConversion, LinearIntoDisplayFormatsOnlyBecomesSrgb) {
  const struct {
    const char* colourSpace;
    const char* target;
    Depth depth;
    bool keepValues;
    const char* written;
    const char* guards;
  } cases[] = {
      {"Linear", "o.png", Depth::kFloat, false, "sRGB", "PNG stores integers"},
      {"Linear", "o.jpg", Depth::kFloat, false, "sRGB", "so does JPEG"},
      {"Linear", "o.tif", Depth::kShort, false, "sRGB", "a 16-bit TIFF is a display format"},
      {"Linear", "o.tif", Depth::kFloat, false, "Linear", "a float TIFF is not"},
      {"Linear", "o.exr", Depth::kFloat, false, "Linear", "OpenEXR keeps linear values"},
      {"Linear", "o.exr", Depth::kByte, false, "Linear", "an 8-bit render into EXR is half"},
      {"linear", "o.png", Depth::kShort, false, "sRGB", "the name in any case"},
      {"sRGB", "o.png", Depth::kByte, false, "sRGB", "sRGB stays"},
      {"sRGB", "o.exr", Depth::kFloat, false, "sRGB", "nothing turns sRGB linear"},
      {"Linear", "o.png", Depth::kFloat, true, "Linear", "--keep-values"},
  };
  for (const auto& c : cases) {
    const OutputConversion conversion =
        planOutputConversion(plainSource(c.colourSpace), c.target, c.depth, false, c.keepValues);
    EXPECT_EQ(conversion.fromColourSpace, c.colourSpace) << c.guards;
    EXPECT_EQ(conversion.toColourSpace, c.written) << c.guards;
    // A changed colour space must be reported by exactly one note, an unchanged one by none:
    // "linear" into o.png gives one, sRGB into o.exr gives none.
    EXPECT_EQ(conversion.notes.size(), conversion.toColourSpace == c.colourSpace ? 0u : 1u)
        << c.guards;
  }
}

Image rgbaBytes(unsigned char alphaOfLast) {
  Image image(4, 2, 4, Depth::kByte);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // Colour bytes wrap past 255 (index 26 gives 260, stored as 4), yet no two of them are equal,
    // so a shifted or swapped pixel shows up.
    image.pixels[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : 10 * i);
  }
  image.pixels.back() = alphaOfLast;
  return image;
}

TEST(OutputConversion, AlphaIsDroppedOnlyWhenTheSourceHadNoneAndTheRenderIsOpaque) {
  const struct {
    bool sourceHasAlpha;
    unsigned char alphaOfLast;
    int channels;
    const char* guards;
  } cases[] = {
      {false, 255, 3, "RGB in, opaque render: RGB out"},
      {false, 254, 4, "one pixel not quite opaque keeps the alpha"},
      {true, 255, 4, "a source with alpha keeps it, opaque or not"},
  };
  for (const auto& c : cases) {
    // The rows with alpha 255 and 254 get the same plan, so their different channel counts come
    // from convertForOutput looking at the pixels.
    const OutputConversion conversion = planOutputConversion(plainSource("sRGB", c.sourceHasAlpha),
                                                             "o.png", Depth::kByte, false, false);
    const Image rendered = rgbaBytes(c.alphaOfLast);
    const Image written = convertForOutput(rendered, conversion);
    // Must stop the test on a mismatch, because the loop steps through the written bytes by this
    // count: with 3 channels, pixel 7 starts at byte 21 there and at byte 28 in the render.
    ASSERT_EQ(written.channels, c.channels) << c.guards;
    for (int pixel = 0; pixel < 8; ++pixel) {
      EXPECT_EQ(std::memcmp(written.pixels.data() + pixel * c.channels,
                            rendered.pixels.data() + pixel * 4, 3),
                0)
          << c.guards << ": the colour of pixel " << pixel;
    }
    EXPECT_EQ(written.tags.colourSpace, "sRGB");
  }
}

}  // namespace
}  // namespace recurva::cli
