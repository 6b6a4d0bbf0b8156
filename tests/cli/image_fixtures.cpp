/*
 * Makes test pictures from a formula and reads image files back as floats. Writer and reader use
 * the same layout, rows from the top with channels interleaved, and both tell OpenImageIO to leave
 * unmultiplied alpha alone. A written picture can therefore be compared directly with what is
 * read. Failures are thrown as runtime_error.
 */
#include "image_fixtures.h"

#include <memory>
#include <stdexcept>

namespace cli_test {

FilePixels readFile(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  // No input object exists when opening fails, so the message comes from the library's global
  // error; later failures are asked of the object.
  if (!in) throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
  FilePixels pixels;
  pixels.width = in->spec().width;
  pixels.height = in->spec().height;
  pixels.channels = in->spec().nchannels;
  pixels.stored = in->spec().format;
  pixels.values.resize(static_cast<std::size_t>(pixels.width) * pixels.height * pixels.channels);
  if (!in->read_image(0, 0, 0, pixels.channels, OIIO::TypeDesc::FLOAT, pixels.values.data())) {
    throw std::runtime_error("cannot read " + path + ": " + in->geterror());
  }
  return pixels;
}

float fixtureValue(int x, int y, int c, int width, int height) {
  const int levels = 251;  // prime, so the pattern does not repeat with the picture size
  // At (0, 0), channel 0 has code 17 and channel 1 has (89 + 17) % 251 = 106. Dividing by 250 puts
  // codes 0 to 250 into 0 to 1.
  const int code = (x * 37 + y * 61 + c * 89 + (y == 0 ? 17 : 0)) % levels;
  float value = static_cast<float>(code) / static_cast<float>(levels - 1);
  if (c == 3 && (x + y) % 5 == 0) value = 0.0f;  // transparent, over a colour that is not black
  // Must come after the line above: in a 7 by 5 picture the last corner has x + y = 10, which
  // would have made it transparent.
  if (c == 3 && y == height - 1 && x == width - 1) value = 1.0f;
  return value;
}

void writeFixture(const std::string& path, int width, int height, int channels, OIIO::TypeDesc type,
                  int shift) {
  std::vector<float> values(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // With width 7 and shift 2, column 0 shows pattern column 2 and column 6 wraps to column
        // 1.
        values[(y * width + x) * channels + c] =
            fixtureValue((x + shift) % width, y, c, width, height);
      }
    }
  }
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  OIIO::ImageSpec header(width, height, channels, type);
  header.attribute("oiio:UnassociatedAlpha", 1);
  // The checks run left to right, so a null writer is never used. The result of close counts as
  // well, because some formats finish writing only there.
  if (!out || !out->open(path, header) || !out->write_image(OIIO::TypeDesc::FLOAT, values.data()) ||
      !out->close()) {
    throw std::runtime_error("cannot write fixture " + path);
  }
}

}  // namespace cli_test
