// Images and clips over the fake host: pixel addresses, accessors, fetch and release.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "fake_host.h"
#include "ofxsClip.h"
#include "ofxsException.h"
#include "ofxsImage.h"

namespace {

// Works upward from plain offset arithmetic, through an image wrapped around a property set, to a
// clip that fetches such images from the host. Image tests build the property set by hand and pass
// its handle to the wrapper. Clip tests share a fixture that plants one image in the fake host,
// then alter that set or the host's status before fetching. The host's list of released handles
// shows when ownership ends, so it is checked both after a normal delete and after failures.
TEST(PixelByteOffset, TableOfOffsetsAndRefusals) {
  // Bounds are half-open: x runs from -2 to 4 and y from -3 to 3. Pixel (0, 0) is therefore 3 rows
  // and 2 pixels in, at 3 * 64 + 2 * 4 = 200 bytes.
  const OfxRectI b = {-2, -3, 5, 4};
  const struct {
    const char* what;
    int rowBytes, pixelBytes, x, y;
    bool inside;
    std::ptrdiff_t offset;
  } cases[] = {
      {"first pixel", 64, 4, -2, -3, true, 0},
      {"origin", 64, 4, 0, 0, true, 3 * 64 + 2 * 4},
      {"last pixel", 64, 4, 4, 3, true, 6 * 64 + 6 * 4},
      {"x2 is outside", 64, 4, 5, 0, false, 0},
      {"left of x1", 64, 4, -3, 0, false, 0},
      {"y2 is outside", 64, 4, 0, 4, false, 0},
      {"below y1", 64, 4, 0, -4, false, 0},
      {"pixel size 0 has no address", 64, 0, 0, 0, false, 0},
      {"negative row bytes run rows downward in memory", -64, 4, 0, 0, true, -3 * 64 + 2 * 4},
      {"negative row bytes, last row", -64, 4, -2, 3, true, -6 * 64},
  };
  for (const auto& c : cases) {
    std::ptrdiff_t offset = -1;
    EXPECT_EQ(OFX::pixelByteOffset(b, c.rowBytes, c.pixelBytes, c.x, c.y, &offset), c.inside)
        << c.what;
    // For a refused pixel only the return value is checked; what happens to the offset is left
    // open.
    if (c.inside) {
      EXPECT_EQ(offset, c.offset) << c.what;
    }
  }
}

TEST(PixelByteOffset, LargeImagesDoNotOverflowInt) {
  // 70000 x 70000 RGBA 8-bit: the last row starts 19.6e9 bytes in, far past INT_MAX.
  std::ptrdiff_t offset = 0;
  // 69999 rows of 280000 bytes plus 69999 pixels of 4 bytes give 19599999996.
  ASSERT_TRUE(OFX::pixelByteOffset({0, 0, 70000, 70000}, 280000, 4, 69999, 69999, &offset));
  EXPECT_EQ(offset, static_cast<std::ptrdiff_t>(19599999996LL));
  // Bounds far from the origin: y - y1 does not fit an int.
  ASSERT_TRUE(OFX::pixelByteOffset({0, INT_MIN, 1, INT_MAX}, 4, 4, 0, INT_MAX - 1, &offset));
  // The row distance is INT_MAX - 1 - INT_MIN = 4294967294, which is UINT_MAX - 1. The casts come
  // before the product so that the expected value is not itself computed in 32 bits.
  EXPECT_EQ(offset, static_cast<std::ptrdiff_t>(4) * (static_cast<std::ptrdiff_t>(UINT_MAX) - 1));
}

class ImageTest : public FakeHostTest {};

TEST_F(ImageTest, AccessorsReportWhatTheHostSaid) {
  // Room for 2 x 3 RGBA float pixels, which matches the bounds and the 32-byte rows below.
  float data[2 * 3 * 4] = {};
  fake::PropSet props = fake::imageProps(kOfxImageComponentRGBA, kOfxBitDepthFloat, {1, 2, 3, 5},
                                         32, data, {0.5, 0.25}, 2.0);
  OFX::Image image(props.handle());
  EXPECT_EQ(image.getPixelDepth(), OFX::eBitDepthFloat);
  EXPECT_EQ(image.getPixelComponents(), OFX::ePixelComponentRGBA);
  EXPECT_EQ(image.getBounds().x1, 1);
  EXPECT_EQ(image.getBounds().y1, 2);
  EXPECT_EQ(image.getBounds().x2, 3);
  EXPECT_EQ(image.getBounds().y2, 5);
  EXPECT_EQ(image.getRenderScale().x, 0.5);
  EXPECT_EQ(image.getRenderScale().y, 0.25);
  EXPECT_EQ(image.getPixelAspectRatio(), 2.0);
  EXPECT_EQ(image.getPixelBytes(), 16);
  EXPECT_EQ(image.getRowBytes(), 32);
  // (2, 4) is the last pixel: two rows above y1 and one 16-byte pixel right of x1, 80 bytes in.
  // One step further right reaches x2, which has no address.
  EXPECT_EQ(image.getPixelAddress(2, 4), reinterpret_cast<unsigned char*>(data) + 2 * 32 + 16);
  EXPECT_EQ(image.getPixelAddress(3, 4), nullptr);
}

TEST_F(ImageTest, PixelSizeFollowsDepthAndComponents) {
  const struct {
    const char* components;
    const char* depth;
    int bytes;
  } cases[] = {
      {kOfxImageComponentRGBA, kOfxBitDepthByte, 4},
      {kOfxImageComponentRGBA, kOfxBitDepthShort, 8},
      {kOfxImageComponentAlpha, kOfxBitDepthShort, 2},
      {kOfxImageComponentAlpha, kOfxBitDepthFloat, 4},
      {kOfxImageComponentRGB, kOfxBitDepthByte, 3},
      {"SomeHostsPlane", kOfxBitDepthFloat, 0},
      {kOfxImageComponentRGBA, "OfxBitDepthSomethingElse", 0},
  };
  // Two rows of 32 bytes hold the 2 x 2 image in each of the layouts, the widest pixel here being
  // 8 bytes.
  unsigned char data[64] = {};
  for (const auto& c : cases) {
    fake::PropSet props = fake::imageProps(c.components, c.depth, {0, 0, 2, 2}, 32, data);
    OFX::Image image(props.handle());
    EXPECT_EQ(image.getPixelBytes(), c.bytes) << c.components << " " << c.depth;
    // An unknown layout has no addressable pixel at all.
    EXPECT_EQ(image.getPixelAddress(0, 0) == nullptr, c.bytes == 0);
  }
}

TEST_F(ImageTest, MissingPropertyThrows) {
  unsigned char data[4] = {};
  fake::PropSet props =
      fake::imageProps(kOfxImageComponentRGBA, kOfxBitDepthByte, {0, 0, 1, 1}, 4, data);
  // Reads of the fake set are strict, so the missing aspect ratio fails construction itself and no
  // default is put in its place.
  props.props.erase(kOfxImagePropPixelAspectRatio);
  EXPECT_THROW(OFX::Image image(props.handle()), OFX::Exception::PropertyUnknownToHost);
}

class ClipTest : public FakeHostTest {
 protected:
  // The base set-up must run first, because it resets the host and would drop the image planted at
  // the end.
  void SetUp() override {
    FakeHostTest::SetUp();
    clipProps.strings(kOfxImageEffectPropPixelDepth, {kOfxBitDepthShort})
        .strings(kOfxImageEffectPropComponents, {kOfxImageComponentAlpha});
    clip = std::make_unique<OFX::Clip>("Source", nullptr, clipProps.handle());
    imageProps =
        fake::imageProps(kOfxImageComponentAlpha, kOfxBitDepthShort, {0, 0, 1, 1}, 2, &pixel);
    // The host keeps only a pointer to the fixture's member, so a test can edit imageProps
    // afterwards and the next fetch sees the change.
    host().image = &imageProps;
  }

  unsigned short pixel = 0;
  fake::PropSet clipProps;
  fake::PropSet imageProps;
  std::unique_ptr<OFX::Clip> clip;
};

TEST_F(ClipTest, ReportsDepthAndComponents) {
  EXPECT_EQ(clip->getPixelDepth(), OFX::eBitDepthUShort);
  EXPECT_EQ(clip->getPixelComponents(), OFX::ePixelComponentAlpha);
  // The same handle now answers another depth, so a clip that cached the first answer would fail
  // here.
  clipProps.strings(kOfxImageEffectPropPixelDepth, {kOfxBitDepthHalf});
  EXPECT_EQ(clip->getPixelDepth(), OFX::eBitDepthHalf) << "read again on every call";
}

TEST_F(ClipTest, FetchedImageIsReleasedWhenDeleted) {
  // The caller owns the fetched image, hence the smart pointer.
  std::unique_ptr<OFX::Image> image(clip->fetchImage(3.0));
  ASSERT_NE(image, nullptr);
  // The address is that of the fixture's own pixel: the wrapper points into host memory and copies
  // nothing. That memory is valid only until the release.
  EXPECT_EQ(image->getPixelAddress(0, 0), &pixel);
  EXPECT_TRUE(host().released.empty());
  image.reset();
  ASSERT_EQ(host().released.size(), 1u);
  EXPECT_EQ(host().released[0], imageProps.handle());
}

TEST_F(ClipTest, NoImageIsNullAndOtherFailuresThrowTheirStatus) {
  // A plain failure is the host's way to say there is no image at this time, so it gives null and
  // no exception.
  host().imageStatus = kOfxStatFailed;
  EXPECT_EQ(clip->fetchImage(0.0), nullptr);

  const OfxStatus failures[] = {kOfxStatErrBadHandle, kOfxStatErrValue, kOfxStatErrFatal,
                                kOfxStatErrImageFormat};
  for (OfxStatus status : failures) {
    host().imageStatus = status;
    try {
      clip->fetchImage(0.0);
      ADD_FAILURE() << "no exception for " << status;
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), status);
    }
  }
  // Out of memory is the one status here that becomes a standard exception instead of a Suite one.
  host().imageStatus = kOfxStatErrMemory;
  EXPECT_THROW(clip->fetchImage(0.0), std::bad_alloc);
  // No image was handed out in any of these fetches, so a release would be one too many.
  EXPECT_TRUE(host().released.empty());
}

TEST_F(ClipTest, TimeThatIsNotANumberIsRefusedWithoutAskingTheHost) {
  try {
    clip->fetchImage(std::numeric_limits<double>::quiet_NaN());
    ADD_FAILURE() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrValue);
  }
  // The refusal must come before the suite call; a count of 1 would mean the host had seen the
  // NaN.
  EXPECT_EQ(host().imageFetches, 0);
}

TEST_F(ClipTest, ImageThatCannotBeWrappedIsStillReleased) {
  // The host still answers OK and hands out the handle; only wrapping it fails. A constructor that
  // throws gets no destructor call, so the fetch has to give the handle back itself, and exactly
  // once.
  imageProps.props.erase(kOfxImagePropBounds);
  EXPECT_THROW(clip->fetchImage(0.0), OFX::Exception::PropertyUnknownToHost);
  ASSERT_EQ(host().released.size(), 1u);
  EXPECT_EQ(host().released[0], imageProps.handle());
}

}  // namespace
