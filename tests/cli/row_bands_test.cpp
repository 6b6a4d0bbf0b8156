/*
 * Runs file reading, alpha division, output conversion and the copies to and from the host's image
 * with one thread and with several, over shared tables of sizes and depths. For reading, division
 * and conversion the one-thread result is the reference, so those comparisons show agreement
 * rather than correct values; the host copies are compared with the picture they started from.
 * forEachRowBand is first tested by itself, for handing out each row exactly once.
 */
#include "base/row_bands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "images/host_frames.h"
#include "images/image_io.h"
#include "images/output_conversion.h"
#include "images/stored_alpha.h"
#include "temp_folder.h"

// The passes over a picture's rows cut into bands give the bytes one thread gives, on heights
// that do not divide into the bands, for each depth and with and without alpha.
namespace recurva::cli {
namespace {

// Divides none of the heights in kSizes (3, 37, 117 and 250), so seven equal bands are never
// possible.
constexpr int kThreads = 7;

TEST(ForEachRowBand, EveryRowOnceWhateverTheCountOfRowsAndThreads) {
  const struct {
    int rows;
    int threads;
  } cases[] = {{0, 4}, {1, 1}, {1, 8}, {15, 8}, {16, 2}, {33, 2}, {100, 7}, {117, 7}, {1000, 64}};
  for (const auto& c : cases) {
    std::vector<int> seen(static_cast<std::size_t>(c.rows), 0);
    // The callback may run on several threads at once. The lock keeps the counters exact, so a row
    // handed out twice is counted as 2 and not lost in a race.
    std::mutex mutex;
    forEachRowBand(c.rows, c.threads, [&](int first, int end) {
      const std::lock_guard<std::mutex> lock(mutex);
      // The bounds are checked before the loop because a failed ASSERT leaves the callback before
      // it can index outside seen. An empty band, with first equal to end, is allowed, as may
      // happen for zero rows.
      ASSERT_LE(0, first);
      ASSERT_LE(first, end);
      ASSERT_LE(end, c.rows);
      for (int y = first; y < end; ++y) ++seen[static_cast<std::size_t>(y)];
    });
    for (int y = 0; y < c.rows; ++y) {
      EXPECT_EQ(seen[static_cast<std::size_t>(y)], 1)
          << "row " << y << " of " << c.rows << " on " << c.threads << " threads";
    }
  }
}

struct Size {
  int width;
  int height;
};

// Heights of one band, of bands that do not divide them evenly, and of more bands than threads.
const Size kSizes[] = {{5, 3}, {13, 37}, {31, 117}, {3, 250}};

const Depth kDepths[] = {Depth::kByte, Depth::kShort, Depth::kFloat};

OIIO::TypeDesc typeOf(Depth depth) { return sampleType(depth); }

std::string caseName(Size size, Depth depth, int channels) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
         depthPhrase(depth) + ", " + std::to_string(channels) + " channels";
}

TEST(RowBands, AFileReadOnThreadsIsTheSameAsOnOne) {
  const cli_test::TempFolder folder;
  for (const Size size : kSizes) {
    for (const Depth depth : kDepths) {
      // Grey, grey and alpha, RGB, RGBA, and a channel past the alpha.
      for (int channels = 1; channels <= 5; ++channels) {
        const std::string path = folder.file("source.tif");
        cli_test::writeFixture(path, size.width, size.height, channels, typeOf(depth));
        const SourceFile one = readImage(path, std::nullopt, nullptr, 1);
        const SourceFile many = readImage(path, std::nullopt, nullptr, kThreads);
        // Guards the case itself: if the read changed the depth, the intended one would go
        // untested.
        ASSERT_EQ(one.image.depth, depth) << caseName(size, depth, channels);
        EXPECT_TRUE(one.image.pixels == many.image.pixels) << caseName(size, depth, channels);
        // Alpha is divided out as a source's is.
        SourceFile straightOne = one;
        // Both copies start from the one-thread read, so a difference here comes from
        // unpremultiply and not from the threaded read.
        SourceFile straightMany = one;
        unpremultiply(straightOne.image, 1);
        unpremultiply(straightMany.image, kThreads);
        EXPECT_TRUE(straightOne.image.pixels == straightMany.image.pixels)
            << caseName(size, depth, channels) << ", alpha divided out";
      }
    }
  }
}

// The last value puts an alpha of 0.5 in a single corner pixel. A test for opacity that skipped
// the last band, or joined the bands' answers wrongly, would take the picture for opaque.
enum class Alpha { kFixture, kOpaque, kOpaqueButTheLastPixel };

// An RGBA render of `size` with the fixture's colour and its alpha, or full alpha, or full
// alpha but in the last pixel (whose row is in the last band).
Image renderOf(Size size, Depth depth, Alpha alpha) {
  const bool opaque = alpha != Alpha::kFixture;
  Image image(size.width, size.height, 4, depth);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const bool last = x == size.width - 1 && y == size.height - 1;
        const float value = c == 3 && opaque
                                ? (last && alpha == Alpha::kOpaqueButTheLastPixel ? 0.5f : 1.0f)
                                : cli_test::fixtureValue(x, y, c, size.width, size.height);
        // Offset in bytes of one sample in a row of four channels: for x = 2, c = 3 at 16 bits it
        // is (2 * 4 + 3) * 2 = 22.
        unsigned char* sample =
            image.row(y) + (static_cast<std::size_t>(x) * 4 + c) * bytesPerSample(depth);
        // The cast to an integer cuts off the fraction, so adding 0.5 rounds to the nearest value:
        // 0.5 becomes 128 in a byte and 32768 in a short. The wider samples go through memcpy
        // because the row is addressed as bytes.
        if (depth == Depth::kByte) {
          *sample = static_cast<unsigned char>(value * 255.0f + 0.5f);
        } else if (depth == Depth::kShort) {
          const auto integer = static_cast<unsigned short>(value * 65535.0f + 0.5f);
          std::memcpy(sample, &integer, sizeof integer);
        } else {
          std::memcpy(sample, &value, sizeof value);
        }
      }
    }
  }
  return image;
}

TEST(RowBands, AFrameConvertedOnThreadsIsTheSameAsOnOne) {
  const struct {
    const char* target;
    // Separate from the render's own alpha, since the render has four channels in each case. Where
    // this is false, the alpha channel is expected to go if the written part is fully opaque and
    // to stay otherwise.
    bool sourceHasAlpha;
    Alpha alpha;
    bool crop;
    int channels;
    const char* guards;
    const char* colourSpace = "sRGB";
  } cases[] = {
      {"o.exr", true, Alpha::kFixture, false, 4, "alpha multiplied in"},
      {"o.exr", false, Alpha::kOpaque, false, 3, "alpha multiplied in, then dropped as opaque"},
      {"o.png", false, Alpha::kOpaque, true, 3, "cropped, opaque alpha dropped"},
      {"o.png", false, Alpha::kFixture, true, 4, "cropped, alpha kept: not opaque"},
      {"o.png", false, Alpha::kOpaqueButTheLastPixel, false, 4,
       "alpha kept: not opaque in the last row"},
      {"o.tif", true, Alpha::kFixture, true, 4, "cropped, alpha kept"},
      {"o.exr", false, Alpha::kOpaqueButTheLastPixel, true, 3,
       "cropped, opaque alpha dropped: the pixel that is not lies outside the written part"},
      {"o.png", false, Alpha::kOpaque, true, 3, "cropped, colour converted, opaque alpha dropped",
       "linear"},
  };
  for (const auto& c : cases) {
    for (const Size size : kSizes) {
      for (const Depth depth : kDepths) {
        const std::string name = std::string(c.guards) + ", " + caseName(size, depth, 4);
        SourceTraits source;
        source.hasAlpha = c.sourceHasAlpha;
        source.colourSpace = c.colourSpace;
        source.layout =
            layoutOf({0, 0, size.width, size.height, 0, 0, size.width, size.height}, 1.0);
        OutputConversion conversion = planOutputConversion(source, c.target, depth, false, false);
        // Takes one pixel off each side, with the end coordinates excluded: 31x117 becomes 29x115
        // and 5x3 becomes 3x1. The condition keeps at least one pixel. The crop also removes the
        // corner pixel that kOpaqueButTheLastPixel makes translucent, which its cropped case
        // depends on.
        if (c.crop && size.width > 2 && size.height > 2) {
          conversion.written = {1, 1, size.width - 1, size.height - 1};
        }
        const Image rendered = renderOf(size, depth, c.alpha);
        const Image one = convertForOutput(rendered, conversion, 1);
        const Image many = convertForOutput(rendered, conversion, kThreads);
        // Checked against the table first, to show that the case took the path it names; two equal
        // results could otherwise both come from the wrong one.
        ASSERT_EQ(one.channels, c.channels) << name;
        EXPECT_EQ(many.channels, one.channels) << name;
        EXPECT_EQ(many.width, one.width) << name;
        EXPECT_EQ(many.height, one.height) << name;
        EXPECT_TRUE(many.pixels == one.pixels) << name;
        // Taken straight from the rows where the host holds them, bottom or top row first, with
        // or without padding: the same picture.
        for (const host::ImageLayout layout : {host::ImageLayout{}, host::ImageLayout{6, true}}) {
          const PixelRect& r = conversion.rendered;
          host::Image frame(hostDepth(depth), host::Components::RGBA, {r.x1, r.y1, r.x2, r.y2},
                            layout);
          // Rows are copied one at a time because the host's distance between rows can differ from
          // the picture's. The row number is made signed before multiplying, so the offset also
          // holds for a negative distance.
          for (int y = 0; y < rendered.height; ++y) {
            std::memcpy(static_cast<unsigned char*>(frame.data()) +
                            static_cast<std::ptrdiff_t>(y) * frame.rowBytes(),
                        rendered.row(y), rendered.rowBytes());
          }
          // Compared with the one-thread result from the packed picture, so this covers the
          // threading and the reading of the host's rows together.
          const Image straight = convertForOutput(renderedRowsOf(frame), conversion, kThreads);
          const std::string where = name + (layout.topRowFirst ? ", top row first" : "");
          EXPECT_EQ(straight.channels, one.channels) << where;
          EXPECT_EQ(straight.width, one.width) << where;
          EXPECT_EQ(straight.height, one.height) << where;
          EXPECT_TRUE(straight.pixels == one.pixels) << where;
          EXPECT_EQ(straight.tags.colourSpace, one.tags.colourSpace) << where;
          // Only the presence of windows is compared, not their values.
          EXPECT_EQ(straight.tags.windows.has_value(), one.tags.windows.has_value()) << where;
        }
      }
    }
  }
}

TEST(RowBands, AnImageCopiedToAndFromTheHostOnThreadsIsTheSame) {
  for (const Size size : kSizes) {
    for (const Depth depth : kDepths) {
      const std::string name = caseName(size, depth, 4);
      const Image picture = renderOf(size, depth, Alpha::kFixture);
      // Shifted off the origin but of the same size: 13x37 gives x from -3 to 10 and y from 2 to
      // 39. A copy that used a coordinate as an index without subtracting the start would show
      // here.
      const PixelRect bounds{-3, 2, size.width - 3, size.height + 2};
      const host::Image hostOne = toHostImage(picture, bounds, 1.0, 1.0, 1);
      const host::Image hostMany = toHostImage(picture, bounds, 1.0, 1.0, kThreads);
      EXPECT_TRUE(fromHostImage(hostOne, 1).pixels == picture.pixels) << name;
      EXPECT_TRUE(fromHostImage(hostMany, kThreads).pixels == picture.pixels) << name;
      // Reads the threaded copy back on one thread, so that matching errors in the two threaded
      // directions cannot cancel out unnoticed.
      EXPECT_TRUE(fromHostImage(hostMany, 1).pixels == picture.pixels) << name;
    }
  }
}

}  // namespace
}  // namespace recurva::cli
