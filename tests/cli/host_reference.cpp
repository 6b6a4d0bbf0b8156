/*
 * Produces the images that the command line's results are measured against, by running the plugin
 * in a host inside the test process, and compares files with them byte by byte. A typical path is
 * sourceFromFile, then referenceRender, then fileHoldsImage or fileHoldsOpaqueImageAsRgb. Host
 * images count rows upward from the bottom while files store the top row first, so code that reads
 * a file flips the rows. Renders share one loaded plugin but create an instance of their own.
 */
#include "host_reference.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "ofxImageEffect.h"
#include "recurva/host/host.h"

namespace cli_test {

using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::Image;

namespace {

// Points at the first sample of row y as bytes, so that callers can copy and compare without
// knowing the depth. y is in the image's own coordinates and starts at bounds().y1, not at 0; x
// offsets added by callers do start at 0.
unsigned char* rowOf(Image& image, int y) {
  const OfxRectI bounds = image.bounds();
  switch (image.depth()) {
    case BitDepth::Byte:
      return image.pixel<unsigned char>(bounds.x1, y);
    case BitDepth::Short:
      return reinterpret_cast<unsigned char*>(image.pixel<unsigned short>(bounds.x1, y));
    default:
      return reinterpret_cast<unsigned char*>(image.pixel<float>(bounds.x1, y));
  }
}

// The cast is there to reach the overload above; the pointer handed back is const again, so
// callers cannot write through it.
const unsigned char* rowOf(const Image& image, int y) {
  return rowOf(const_cast<Image&>(image), y);
}

std::size_t rowBytesOf(const Image& image) {
  return static_cast<std::size_t>(image.width()) * image.bytesPerPixel();
}

// Types other than UINT8 and UINT16 become Float. sourceFromFile steps through the image by the
// size of the type it was given, so that size must equal the sample size of the depth chosen here.
BitDepth depthOf(OIIO::TypeDesc type) {
  if (type == OIIO::TypeDesc::UINT8) return BitDepth::Byte;
  if (type == OIIO::TypeDesc::UINT16) return BitDepth::Short;
  return BitDepth::Float;
}

}  // namespace

// Gives the type to read a file in so that its samples have the same size and layout as the
// image's, which the byte comparisons below depend on.
OIIO::TypeDesc typeOf(BitDepth depth) {
  switch (depth) {
    case BitDepth::Byte:
      return OIIO::TypeDesc::UINT8;
    case BitDepth::Short:
      return OIIO::TypeDesc::UINT16;
    default:
      return OIIO::TypeDesc::FLOAT;
  }
}

// Opens and describes the plugin on the first call and returns the same one afterwards. The host
// is declared first because the plugin is opened with it; statics are destroyed in reverse order,
// so the host also outlives the plugin.
recurva::host::Plugin& sharedPlugin() {
  static recurva::host::Host host;
  static std::unique_ptr<recurva::host::Plugin> plugin = [] {
    auto opened = recurva::host::Plugin::open(host, RECURVA_PLUGIN_BINARY);
    opened->loadAndDescribe(kOfxImageEffectContextFilter);
    return opened;
  }();
  return *plugin;
}

namespace {

// Calls change with a colour sample and its pixel's alpha for the first three channels. Alpha
// itself is not written, so the three calls see the same value.
template <typename Change>
Image withColourChanged(const Image& image, Change change) {
  if (image.depth() != BitDepth::Float || image.components() != Components::RGBA) {
    throw std::logic_error("associated colour is worked out for float RGBA images only");
  }
  Image changed = image;
  const OfxRectI bounds = image.bounds();
  for (int y = bounds.y1; y < bounds.y2; ++y) {
    for (int x = bounds.x1; x < bounds.x2; ++x) {
      float* pixel = changed.pixel<float>(x, y);
      for (int c = 0; c < 3; ++c) pixel[c] = change(pixel[c], pixel[3]);
    }
  }
  return changed;
}

}  // namespace

// Divides colour by alpha: 0.25 at alpha 0.5 becomes 0.5. Where alpha is zero or negative the
// colour is kept, which avoids dividing by zero.
Image straightFromAssociated(const Image& associated) {
  return withColourChanged(
      associated, [](float colour, float alpha) { return alpha > 0 ? colour / alpha : colour; });
}

// Multiplies colour by alpha: 0.5 at alpha 0.5 becomes 0.25. Zero alpha gives a plain 0.0, because
// the product would be -0.0 for a negative colour and NaN for an infinite one, and byte
// comparisons tell those from 0.0. Colour under zero alpha is therefore lost and
// straightFromAssociated cannot bring it back.
Image associatedFromStraight(const Image& straight) {
  return withColourChanged(
      straight, [](float colour, float alpha) { return alpha == 0 ? 0.0f : colour * alpha; });
}

Image sourceFromFile(const std::string& path, OIIO::TypeDesc type) {
  OIIO::ImageSpec config;
  // Asks OpenImageIO to leave colour unmultiplied when the file stores straight alpha; by default
  // it would multiply colour by alpha while reading.
  config.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) throw std::runtime_error("cannot read " + path);
  const OIIO::ImageSpec& header = in->spec();
  const int width = header.width;
  const int height = header.height;
  const int channels = header.nchannels;
  const std::size_t sample = type.size();
  // The cast comes first so that the whole product is worked out in size_t and not in int.
  std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * channels * sample);
  if (!in->read_image(0, 0, 0, channels, type, rows.data())) {
    throw std::runtime_error("cannot read " + path + ": " + in->geterror());
  }
  Image image(depthOf(type), Components::RGBA, OfxRectI{0, 0, width, height});
  // An opaque sample in the type, for files without alpha.
  std::vector<unsigned char> opaque(sample);
  const float one = 1.0f;
  // Full scale depends on the type: 1.0 turns into 255 for UINT8, 65535 for UINT16 and stays 1.0
  // for FLOAT.
  OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &one, type, opaque.data(), 1);
  for (int y = 0; y < height; ++y) {
    // Row 0 of the image is the last row of the file: with a height of 48, y = 0 reads file row 47
    // and y = 47 reads file row 0.
    const unsigned char* fileRow =
        rows.data() + static_cast<std::size_t>(height - 1 - y) * width * channels * sample;
    unsigned char* row = rowOf(image, y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        unsigned char* to = row + (static_cast<std::size_t>(x) * 4 + c) * sample;
        // The image has four channels whatever the file has. For an RGB file c = 3 is past the end
        // and takes the opaque sample; channels after the fourth are not copied.
        if (c < channels) {
          std::memcpy(to, fileRow + (static_cast<std::size_t>(x) * channels + c) * sample, sample);
        } else {
          std::memcpy(to, opaque.data(), sample);
        }
      }
    }
  }
  return image;
}

// Expects four samples per pixel and keeps the bounds and depth of its input.
Image alphaOnly(const Image& rgba) {
  Image alpha(rgba.depth(), Components::Alpha, rgba.bounds());
  const std::size_t sample = static_cast<std::size_t>(recurva::host::bytesPerSample(rgba.depth()));
  for (int y = rgba.bounds().y1; y < rgba.bounds().y2; ++y) {
    for (int x = 0; x < rgba.width(); ++x) {
      // The fourth sample of a pixel is its alpha. In a byte image x = 2 copies byte 2 * 4 + 3 =
      // 11 to byte 2; x starts at 0 because rowOf already begins at the left edge.
      std::memcpy(rowOf(alpha, y) + x * sample, rowOf(rgba, y) + (x * 4 + 3) * sample, sample);
    }
  }
  return alpha;
}

// Rows go in and come out in the host's order, so no flip is needed. The result starts at the
// origin, whatever the bounds of the input.
Image resizedTo(const Image& image, int width, int height) {
  const int channels = recurva::host::samplesPerPixel(image.components());
  const OIIO::TypeDesc type = typeOf(image.depth());
  OIIO::ImageBuf from(OIIO::ImageSpec(image.width(), image.height(), channels, type));
  for (int y = 0; y < image.height(); ++y) {
    from.set_pixels(OIIO::ROI(0, image.width(), y, y + 1), type,
                    rowOf(image, image.bounds().y1 + y));
  }
  // The size allocated here is what tells resize how large the result should be.
  OIIO::ImageBuf to(OIIO::ImageSpec(width, height, channels, type));
  if (!OIIO::ImageBufAlgo::resize(to, from)) throw std::runtime_error("resize failed");
  Image result(image.depth(), image.components(), OfxRectI{0, 0, width, height});
  for (int y = 0; y < height; ++y)
    to.get_pixels(OIIO::ROI(0, width, y, y + 1), type, rowOf(result, y));
  return result;
}

Image referenceRender(const Image& source, const ReferenceSettings& settings) {
  recurva::host::InstanceOptions project;
  project.projectSize = settings.canonicalSize;
  project.projectExtent = settings.canonicalSize;
  project.pixelAspectRatio = settings.pixelAspectRatio;
  recurva::host::Instance instance(sharedPlugin(), project);
  if (instance.create() != kOfxStatOK) throw std::runtime_error("create instance failed");
  // The output takes the depth and components of the source, so the result can be compared with a
  // file written in that same form.
  instance.setOutputFormat(source.depth(), source.components());
  Image given = source;
  // The scale is set on a local image because source is const. The request below carries the same
  // scale, and the two have to agree.
  given.renderScale = {settings.scale, settings.scale};
  instance.connectSource(given);
  for (const auto& [name, value] : settings.values) instance.setParam(name, value);
  for (const auto& [name, keys] : settings.keys) instance.setParamKeys(name, keys);
  recurva::host::RenderRequest request;
  request.time = settings.time;
  // Without a window in the settings the render covers the whole source.
  request.window = settings.window ? *settings.window : source.bounds();
  request.renderScale = {settings.scale, settings.scale};
  request.pixelAspectRatio = settings.pixelAspectRatio;
  const OfxStatus status = instance.render(request);
  if (status != kOfxStatOK) throw std::runtime_error("reference render failed");
  return instance.outputImage();
}

// Demands equal size, channel count and samples, and on failure says what differs. The file's own
// sample type is not compared, since read_image converts to the image's depth first.
testing::AssertionResult fileHoldsImage(const std::string& path, const Image& image) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) return testing::AssertionFailure() << "cannot read " << path;
  const OIIO::ImageSpec header = in->spec();
  const int channels = recurva::host::samplesPerPixel(image.components());
  if (header.width != image.width() || header.height != image.height() ||
      header.nchannels != channels) {
    return testing::AssertionFailure()
           << path << " is " << header.width << "x" << header.height << "x" << header.nchannels
           << ", the host rendered " << image.width() << "x" << image.height() << "x" << channels;
  }
  const OIIO::TypeDesc type = typeOf(image.depth());
  const std::size_t rowBytes = rowBytesOf(image);
  std::vector<unsigned char> rows(rowBytes * image.height());
  if (!in->read_image(0, 0, 0, channels, type, rows.data())) {
    return testing::AssertionFailure() << "cannot read " << path << ": " << in->geterror();
  }
  for (int y = 0; y < image.height(); ++y) {
    const unsigned char* fileRow = rows.data() + rowBytes * (image.height() - 1 - y);
    const unsigned char* hostRow = rowOf(image, image.bounds().y1 + y);
    if (std::memcmp(fileRow, hostRow, rowBytes) != 0) {
      // memcmp has found a difference in this row, so the loop stops inside it. Dividing the byte
      // offset by the pixel size gives the column: byte 13 of an 8-bit RGBA row lies in pixel 3.
      std::size_t at = 0;
      while (fileRow[at] == hostRow[at]) ++at;
      return testing::AssertionFailure()
             << path << " differs from the host's render first at pixel ("
             << at / image.bytesPerPixel() << ", " << y << ") counted from the bottom-left";
    }
  }
  return testing::AssertionSuccess();
}

// Compares contents and not position: rows are counted from each image's own lower bound, so two
// images with equal samples at different origins are the same.
bool sameSamples(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth() ||
      a.components() != b.components()) {
    return false;
  }
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(rowOf(a, a.bounds().y1 + y), rowOf(b, b.bounds().y1 + y), rowBytesOf(a)) != 0) {
      return false;
    }
  }
  return true;
}

// For files written without alpha: the three colour channels must match the render, and the render
// must be fully opaque, or dropping its alpha would have lost something.
testing::AssertionResult fileHoldsOpaqueImageAsRgb(const std::string& path, const Image& image) {
  if (image.components() != Components::RGBA) {
    return testing::AssertionFailure() << "the host's render is not RGBA";
  }
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  if (!in) return testing::AssertionFailure() << "cannot read " << path;
  const OIIO::ImageSpec header = in->spec();
  if (header.width != image.width() || header.height != image.height() || header.nchannels != 3) {
    return testing::AssertionFailure()
           << path << " is " << header.width << "x" << header.height << "x" << header.nchannels
           << ", expected " << image.width() << "x" << image.height() << "x3";
  }
  // The components were checked to be RGBA above, so a quarter of a pixel is one sample.
  const std::size_t sample = image.bytesPerPixel() / 4;
  const std::size_t fileRowBytes = static_cast<std::size_t>(image.width()) * 3 * sample;
  std::vector<unsigned char> rows(fileRowBytes * image.height());
  if (!in->read_image(0, 0, 0, 3, typeOf(image.depth()), rows.data())) {
    return testing::AssertionFailure() << "cannot read " << path << ": " << in->geterror();
  }
  std::vector<unsigned char> opaque(sample);
  const OIIO::TypeDesc type = typeOf(image.depth());
  const float one = 1.0f;
  OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &one, type, opaque.data(), 1);
  for (int y = 0; y < image.height(); ++y) {
    const unsigned char* fileRow = rows.data() + fileRowBytes * (image.height() - 1 - y);
    const unsigned char* hostRow = rowOf(image, image.bounds().y1 + y);
    for (int x = 0; x < image.width(); ++x) {
      const unsigned char* hostPixel = hostRow + x * image.bytesPerPixel();
      // Alpha is checked before colour and must equal full scale exactly; a float alpha of 0.999
      // fails.
      if (std::memcmp(hostPixel + 3 * sample, opaque.data(), sample) != 0) {
        return testing::AssertionFailure() << "the host's render is not opaque at (" << x << ", "
                                           << y << "), yet " << path << " has no alpha";
      }
      // The two rows have different strides. With 16-bit samples pixel 2 starts at byte 12 in the
      // file row and at byte 16 in the host row, and 6 bytes of colour are compared.
      if (std::memcmp(fileRow + x * 3 * sample, hostPixel, 3 * sample) != 0) {
        return testing::AssertionFailure() << path << " differs from the host's render at (" << x
                                           << ", " << y << ") counted from the bottom-left";
      }
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace cli_test
