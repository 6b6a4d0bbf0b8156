#ifndef RECURVA_TESTS_PREVIEW_WINDOW_FIXTURES_H
#define RECURVA_TESTS_PREVIEW_WINDOW_FIXTURES_H

#include <OpenImageIO/typedesc.h>

#include <string>
#include <vector>

// Pictures whose data window is not their display window, as compositors' files often are,
// written with OpenImageIO. Their pixels say where they are: red is the data window's column,
// green its row (in 255ths), blue a constant the page's checkerboard never shows, alpha full.
// Windows are in the file's coordinates (y downward).
namespace preview_test {

struct WindowedFile {
  const char* what;
  std::string name;  // its extension names the format
  OIIO::TypeDesc type;
  int x, y, width, height;                  // the data window
  int fullX, fullY, fullWidth, fullHeight;  // the display window
  // Where a pixel of the data window lies in the display window, from its top-left.
  int columnInFrame(int dataColumn) const { return dataColumn + x - fullX; }
  int rowInFrame(int dataRow) const { return dataRow + y - fullY; }
};

// One of each kind: inside its display window and smaller, larger (overscan), beside it in
// part (a TIFF's origin), and with a display window away from (0, 0).
const std::vector<WindowedFile>& windowedFiles();

// The samples of the data window's pixel (column, row): red, green, blue, alpha in unit range.
float windowedValue(int column, int row, int channel);
constexpr float kWindowedBlue = 200.0f / 255.0f;
// How far a shown sample may be from windowedValue's: well under the 255th between neighbours.
constexpr float kWindowedTolerance = 0.4f / 255.0f;

// Writes `file` into `folder`; a floating-point file holds the linear values whose sRGB are
// windowedValue's (to within what 16 bits keep). Fails the test when OpenImageIO does not keep
// its windows.
void writeWindowedFile(const WindowedFile& file, const std::string& folder);

}  // namespace preview_test

#endif
