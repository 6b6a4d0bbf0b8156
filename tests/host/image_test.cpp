// Host-owned pixels: how rows are laid out, with padding and with negative row bytes, and that
// a plug-in's address arithmetic from data() and row bytes lands on the same pixels.
#include "recurva/host/image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace host_test {
namespace {

using namespace recurva::host;

// The layout tests build an image for each table row, compute pixel addresses from data(),
// rowBytes() and bytesPerPixel(), and compare them with what pixel() returns. data() stands for
// the pixel at (x1, y1) whichever way the rows run, and negative row bytes place higher rows at
// lower addresses. The remaining tests use small images, without a host or plug-in, to pin down
// bounds, sample types, fill conversion, copying and the names of depths and components.
struct LayoutCase {
  const char* what;
  BitDepth depth;
  Components components;
  OfxRectI bounds;
  ImageLayout layout;
};

// The last braces are padding bytes and top row first. Padded rows: 5 pixels of 8 bytes make 40,
// plus 6 gives 46 row bytes, still even for 2-byte samples. The off-origin case is 5 one-byte
// pixels plus 3, so its row bytes are -8. Bounds away from zero catch arithmetic that forgets to
// subtract x1 or y1.
const LayoutCase kLayouts[] = {
    {"packed RGBA bytes", BitDepth::Byte, Components::RGBA, {0, 0, 5, 3}, {}},
    {"padded rows", BitDepth::Short, Components::RGBA, {0, 0, 5, 3}, {6, false}},
    {"top row first", BitDepth::Float, Components::RGBA, {0, 0, 4, 3}, {0, true}},
    {"top row first, padded, off origin",
     BitDepth::Byte,
     Components::Alpha,
     {-3, 10, 2, 14},
     {3, true}},
    {"RGB floats below the origin", BitDepth::Float, Components::RGB, {-2, -5, 1, -1}, {}},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class ImageLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The address a plug-in computes for pixel (x, y) from what the image hands over.
const unsigned char* pluginAddress(const Image& image, int x, int y) {
  const OfxRectI b = image.bounds();
  // The differences are widened to a signed type before multiplying, so negative row bytes step
  // backwards. With bounds {-3, 10, 2, 14} and row bytes -8, pixel (0, 12) lies at 2 * -8 + 3 =
  // -13 from data().
  return static_cast<const unsigned char*>(image.data()) +
         std::ptrdiff_t(y - b.y1) * image.rowBytes() +
         std::ptrdiff_t(x - b.x1) * image.bytesPerPixel();
}

TEST_P(ImageLayoutTest, RowsSitWhereRowBytesSays) {
  const LayoutCase& c = GetParam();
  Image image(c.depth, c.components, c.bounds, c.layout);
  const int packed = image.width() * image.bytesPerPixel();
  // The sign of the row bytes carries the direction, so the size is compared without it.
  EXPECT_EQ(std::abs(image.rowBytes()), packed + c.layout.rowPaddingBytes) << c.what;
  EXPECT_EQ(image.rowBytes() < 0, c.layout.topRowFirst) << c.what;

  // Mark every pixel's first byte through the plug-in's arithmetic, then read it back through
  // pixel(): the two ways of addressing must agree on every pixel and never overlap.
  int mark = 1;
  // All marks are written before any is read back, so a pixel that overlapped another would show
  // the later mark. The largest case has 20 pixels, well under 256, so no mark repeats within an
  // image.
  for (int y = c.bounds.y1; y < c.bounds.y2; ++y) {
    for (int x = c.bounds.x1; x < c.bounds.x2; ++x) {
      *const_cast<unsigned char*>(pluginAddress(image, x, y)) = static_cast<unsigned char>(mark++);
    }
  }
  mark = 1;
  for (int y = c.bounds.y1; y < c.bounds.y2; ++y) {
    for (int x = c.bounds.x1; x < c.bounds.x2; ++x) {
      // pixel() throws for a sample type that does not match the depth, hence one call per depth.
      // The casts to void give the branches a common type; the table has no Half row.
      const auto* first = reinterpret_cast<const unsigned char*>(
          c.depth == BitDepth::Byte    ? static_cast<const void*>(image.pixel<unsigned char>(x, y))
          : c.depth == BitDepth::Short ? static_cast<const void*>(image.pixel<unsigned short>(x, y))
                                       : static_cast<const void*>(image.pixel<float>(x, y)));
      // Fatal, so that a null or wrong address is not dereferenced on the next line.
      ASSERT_EQ(first, pluginAddress(image, x, y)) << c.what << " at " << x << "," << y;
      EXPECT_EQ(*first, static_cast<unsigned char>(mark++));
    }
  }
}

TEST_P(ImageLayoutTest, TopRowFirstPutsTheHighestRowAtTheLowestAddress) {
  const LayoutCase& c = GetParam();
  Image image(c.depth, c.components, c.bounds, c.layout);
  const unsigned char* bottom = pluginAddress(image, c.bounds.x1, c.bounds.y1);
  // y2 is exclusive, so the highest row is y2 - 1. In the float case rows are 64 bytes and y is 2,
  // which puts the top row 128 bytes below the bottom one.
  const unsigned char* top = pluginAddress(image, c.bounds.x1, c.bounds.y2 - 1);
  if (c.layout.topRowFirst) {
    EXPECT_LT(top, bottom) << c.what;
  } else {
    EXPECT_GT(top, bottom) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImageLayoutTest, ::testing::ValuesIn(kLayouts));

// What no image can be is refused before anything is allocated for it: bounds turned inside
// out (whose size would wrap to a huge one), rows of more bytes than an int holds (OpenFX hands
// row bytes over as an int), and padding that would take from the pixels.
TEST(Image, ImpossibleLayoutsAreRefused) {
  const LayoutCase refused[] = {
      {"x2 left of x1", BitDepth::Byte, Components::RGBA, {5, 0, 4, 1}, {}},
      {"y2 below y1", BitDepth::Byte, Components::RGBA, {0, 5, 4, 1}, {}},
      // No rows: a check that lets them through allocates nothing either.
      {"rows of 2^31 bytes", BitDepth::Float, Components::RGBA, {0, 0, 1 << 27, 0}, {}},
      {"padding to 2^31 bytes", BitDepth::Byte, Components::Alpha, {0, 0, 1, 0}, {INT_MAX, false}},
      {"negative padding", BitDepth::Byte, Components::RGBA, {0, 0, 4, 4}, {-8, false}},
  };
  for (const LayoutCase& c : refused) {
    EXPECT_THROW(Image(c.depth, c.components, c.bounds, c.layout), std::invalid_argument) << c.what;
  }
}

TEST(Image, PixelOutsideTheBoundsIsNull) {
  // Bounds are half open: x runs from 2 to 5 and y from 3 to 4, so the two calls below test
  // opposite corners.
  Image image(BitDepth::Byte, Components::RGBA, {2, 3, 6, 5});
  EXPECT_NE(image.pixel<unsigned char>(2, 3), nullptr);
  EXPECT_NE(image.pixel<unsigned char>(5, 4), nullptr);
  EXPECT_EQ(image.pixel<unsigned char>(6, 4), nullptr);  // x2 is outside
  EXPECT_EQ(image.pixel<unsigned char>(5, 5), nullptr);  // y2 is outside
  EXPECT_EQ(image.pixel<unsigned char>(1, 3), nullptr);
}

TEST(Image, PixelWithTheWrongSampleTypeThrows) {
  Image image(BitDepth::Float, Components::Alpha, {0, 0, 2, 2});
  // The position is inside the bounds, so the throw is about the type alone. A null result is kept
  // for positions outside.
  EXPECT_THROW(image.pixel<unsigned char>(0, 0), std::logic_error);
  EXPECT_NO_THROW(image.pixel<float>(0, 0));
}

TEST(Image, FillConvertsToEachDepth) {
  struct Case {
    BitDepth depth;
    double sample;
    std::uint32_t stored;  // the sample's bits
  };
  // Samples are given in the depth's own scale, 255 and not 1.0 for a full byte. Half values show
  // their bit fields: -2.0 is the sign bit 0x8000 plus the exponent 16 << 10, together 0xC000, and
  // 65504 is the largest finite half.
  const Case cases[] = {
      {BitDepth::Byte, 255.0, 255},         {BitDepth::Short, 65535.0, 65535},
      {BitDepth::Half, 1.0, 0x3C00},        {BitDepth::Half, 0.5, 0x3800},
      {BitDepth::Half, -2.0, 0xC000},       {BitDepth::Half, 65504.0, 0x7BFF},
      {BitDepth::Float, 0.25, 0x3E800000u},
  };
  for (const Case& c : cases) {
    Image image(c.depth, Components::Alpha, {0, 0, 2, 1});
    image.fill({c.sample});
    // Cleared first because the copy fills just one or two bytes for the smaller depths. On a
    // little-endian machine those are the low bytes, so the whole integer can be compared.
    std::uint32_t bits = 0;
    std::memcpy(&bits, image.data(), bytesPerSample(c.depth));
    EXPECT_EQ(bits, c.stored) << depthName(c.depth) << " " << c.sample;
  }
}

TEST(Image, CopiesAreDeepAndKeepTheLayout) {
  Image original(BitDepth::Byte, Components::Alpha, {0, 0, 3, 2}, {2, true});
  original.fill({7});
  Image copy = original;
  *copy.pixel<unsigned char>(1, 1) = 99;
  EXPECT_EQ(*original.pixel<unsigned char>(1, 1), 7);
  EXPECT_EQ(copy.rowBytes(), original.rowBytes());
  // The copy's data() has to point into its own storage. A pointer taken over from the original
  // would match the row bytes but fail here.
  EXPECT_EQ(copy.data(), copy.pixel<unsigned char>(0, 0));
}

// Pixels handed over are the image's own, bottom row first, without a copy; any other count of
// bytes is refused.
TEST(Image, AdoptedPixelsAreTakenOverInPlace) {
  Image::Storage pixels(2 * 3 * 4 * sizeof(unsigned short));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i);
  const unsigned char* const bytes = pixels.data();
  const Image image =
      Image::adopting(BitDepth::Short, Components::RGBA, {10, 20, 12, 23}, std::move(pixels));
  EXPECT_EQ(image.data(), bytes);
  EXPECT_EQ(image.rowBytes(), 2 * 4 * 2);
  EXPECT_EQ(image.bounds().y2, 23);
  // Pixel (11, 22): the second of the third row from the bottom, its first sample.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(image.pixel<unsigned short>(11, 22)),
            bytes + 2 * 16 + 8);
  for (const std::size_t size : {std::size_t(0), std::size_t(47), std::size_t(49)}) {
    EXPECT_THROW(
        Image::adopting(BitDepth::Short, Components::RGBA, {10, 20, 12, 23}, Image::Storage(size)),
        std::invalid_argument)
        << size << " bytes";
  }
  EXPECT_THROW(Image::adopting(BitDepth::Byte, Components::RGBA, {0, 3, 1, 2}, Image::Storage()),
               std::invalid_argument);
}

TEST(Image, NamesConvertBothWays) {
  for (BitDepth d :
       {BitDepth::None, BitDepth::Byte, BitDepth::Short, BitDepth::Half, BitDepth::Float}) {
    EXPECT_EQ(depthFromName(depthName(d)), d);
  }
  for (Components c : {Components::None, Components::RGBA, Components::RGB, Components::Alpha}) {
    EXPECT_EQ(componentsFromName(componentsName(c)), c);
  }
  // An unknown name is an error and does not turn into None, which has a name of its own and
  // converts both ways above.
  EXPECT_THROW(depthFromName("OfxBitDepthDouble"), std::invalid_argument);
}

}  // namespace
}  // namespace host_test
