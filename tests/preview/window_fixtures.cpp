/*
 * Builds small test pictures with known windows and pixels, and writes them to disk through
 * OpenImageIO. A table entry supplies the format and both windows, the writer fills the data
 * window from the sample formula, then reopens the finished file to compare its windows. Tests can
 * call the same formula to learn what a shown pixel should be.
 */
#include "window_fixtures.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace preview_test {

const std::vector<WindowedFile>& windowedFiles() {
  // Built on the first call and kept until the program ends, so references into it stay valid.
  static const std::vector<WindowedFile> files = {
      {"an OpenEXR whose data window lies inside its display window", "inside.exr",
       OIIO::TypeDesc::FLOAT, 50, 40, 120, 90, 0, 0, 200, 150},
      {"an OpenEXR with overscan", "overscan.exr", OIIO::TypeDesc::FLOAT, -20, -15, 240, 180, 0, 0,
       200, 150},
      {"a TIFF with an origin, its data window partly beside its frame", "origin.tif",
       OIIO::TypeDesc::UINT8, 90, 70, 150, 100, 0, 0, 200, 150},
      {"an OpenEXR whose display window is away from the origin", "away.exr", OIIO::TypeDesc::FLOAT,
       1030, 520, 150, 100, 1000, 500, 200, 150},
  };
  return files;
}

// Column and row wrap at 256: column 10 and column 266 both give 10/255.
float windowedValue(int column, int row, int channel) {
  switch (channel) {
    case 0:
      return static_cast<float>(column % 256) / 255.0f;
    case 1:
      return static_cast<float>(row % 256) / 255.0f;
    case 2:
      return kWindowedBlue;
    default:
      return 1.0f;
  }
}

void writeWindowedFile(const WindowedFile& file, const std::string& folder) {
  const std::string path = folder + "/" + file.name;
  // This constructor makes the display window equal to the data window at (0, 0), so the offsets
  // and full sizes must be set before opening.
  OIIO::ImageSpec header(file.width, file.height, 4, file.type);
  header.x = file.x;
  header.y = file.y;
  header.full_x = file.fullX;
  header.full_y = file.fullY;
  header.full_width = file.fullWidth;
  header.full_height = file.fullHeight;
  // OpenEXR's values are linear: stored so that their conversion to sRGB shows the values.
  const bool linear = file.type == OIIO::TypeDesc::FLOAT;
  std::vector<float> values(static_cast<std::size_t>(file.width) * file.height * 4);
  for (int row = 0; row < file.height; ++row) {
    for (int column = 0; column < file.width; ++column) {
      for (int c = 0; c < 4; ++c) {
        const float v = windowedValue(column, row, c);
        // Alpha is never converted. For a float file, blue 200/255 = 0.784 is stored as about
        // 0.578, and red at column 10 (0.039) takes the straight segment, giving 0.00304.
        values[(static_cast<std::size_t>(row) * file.width + column) * 4 + c] =
            !linear || c == 3 ? v
            : v <= 0.04045f   ? v / 12.92f
                              : std::pow((v + 0.055f) / 1.055f, 2.4f);
      }
    }
  }
  const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header)) << OIIO::geterror();
  // FLOAT describes the buffer; OpenImageIO converts to the header's type, so 10/255 becomes byte
  // 10 in the TIFF.
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
  // Closing completes the file, so it must come before the reopening below.
  ASSERT_TRUE(out->close());
  // The windows read back as written, or the case tests nothing.
  const std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  ASSERT_TRUE(in) << OIIO::geterror();
  const OIIO::ImageSpec& read = in->spec();
  ASSERT_EQ(std::vector<int>({read.x, read.y, read.width, read.height, read.full_x, read.full_y,
                              read.full_width, read.full_height}),
            std::vector<int>({file.x, file.y, file.width, file.height, file.fullX, file.fullY,
                              file.fullWidth, file.fullHeight}))
      << path << ": its windows do not read back";
}

}  // namespace preview_test
