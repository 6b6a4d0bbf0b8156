#ifndef RECURVA_TESTS_CLI_IMAGE_FIXTURES_H
#define RECURVA_TESTS_CLI_IMAGE_FIXTURES_H

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

// Generators of the test pictures, written to files with OpenImageIO, and a reader that gives
// back what a file holds. Everything is in file order: row 0 at the top.
namespace cli_test {

// What a file holds, as floats in unit range (integers divided by their full value) plus the
// type the file stores.
struct FilePixels {
  int width = 0;
  int height = 0;
  int channels = 0;
  OIIO::TypeDesc stored;
  std::vector<float> values;  // row 0 at the top
  float at(int x, int y, int c) const { return values[(y * width + x) * channels + c]; }
};

FilePixels readFile(const std::string& path);

// The value of channel c at (x, y), row 0 at the top, in unit range: distinct in every
// channel, varying in x and y, with an alpha that goes to 0 under a non-zero colour in places
// (so any premultiplying shows) and a last row unlike the first (so any flip shows).
float fixtureValue(int x, int y, int c, int width, int height);

// Writes the fixture into `path` with `channels` channels of `type`; alpha stored as it is.
// `shift` (0 or more) moves it that many pixels to the left, wrapping, for frames that differ.
void writeFixture(const std::string& path, int width, int height, int channels, OIIO::TypeDesc type,
                  int shift = 0);

}  // namespace cli_test

#endif
