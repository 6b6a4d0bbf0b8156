/*
 * Converts between a file's windows, whose rows run downward, and rectangles whose rows run upward
 * from the display window's bottom-left corner. layoutOf goes one way in int and fileWindowsOf
 * comes back for the part actually written. renderExtentOf repeats the arithmetic of layoutOf in
 * 64 bits, so a change to the rounding or the formulas in one has to be made in the other.
 */
#include "frame_windows.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace recurva::cli {

int scaledSize(int size, double scale) {
  // The small subtraction stops floating-point error from adding a pixel: 100 at 0.07 comes out
  // just above 7 and still gives 7, while 5 at 0.5 gives 3. A size of 0 becomes 1.
  return std::max(1, static_cast<int>(std::ceil(size * scale - 1e-9)));
}

namespace {

int scaledOffset(int offset, double scale) {
  // Floor rounds toward minus infinity where a plain cast would round toward zero: -3 at 0.5 gives
  // -2. The nudge goes upward here, so 100 at 0.29, computed just below 29, stays 29.
  return static_cast<int>(std::floor(offset * scale + 1e-9));
}

}  // namespace

FrameLayout layoutOf(const FileWindows& windows, double scale) {
  FrameLayout layout;
  FileWindows& file = layout.file;
  file.x = scaledOffset(windows.x, scale);
  file.y = scaledOffset(windows.y, scale);
  file.width = scaledSize(windows.width, scale);
  file.height = scaledSize(windows.height, scale);
  file.fullX = scaledOffset(windows.fullX, scale);
  file.fullY = scaledOffset(windows.fullY, scale);
  file.fullWidth = scaledSize(windows.fullWidth, scale);
  file.fullHeight = scaledSize(windows.fullHeight, scale);

  // File rows run downward from the top of the display window; ours run upward from its bottom.
  const int displayBottom = file.fullY + file.fullHeight;
  layout.display = {0, 0, file.fullWidth, file.fullHeight};
  layout.data.x1 = file.x - file.fullX;
  layout.data.x2 = layout.data.x1 + file.width;
  // For a 4x3 data window at (1, 2) in a 10x8 display window at (0, 0), displayBottom is 8, so y1
  // is 8 - (2 + 3) = 3 and y2 is 6.
  layout.data.y1 = displayBottom - (file.y + file.height);
  layout.data.y2 = layout.data.y1 + file.height;
  layout.render = {
      std::min(layout.data.x1, layout.display.x1), std::min(layout.data.y1, layout.display.y1),
      std::max(layout.data.x2, layout.display.x2), std::max(layout.data.y2, layout.display.y2)};
  return layout;
}

RenderExtent renderExtentOf(const FileWindows& windows, double scale) {
  // layoutOf's arithmetic, in 64 bits.
  const auto offset = [scale](int value) {
    return static_cast<std::int64_t>(std::floor(value * scale + 1e-9));
  };
  const std::int64_t x = offset(windows.x), y = offset(windows.y);
  const std::int64_t width = scaledSize(windows.width, scale);
  const std::int64_t height = scaledSize(windows.height, scale);
  const std::int64_t fullX = offset(windows.fullX), fullY = offset(windows.fullY);
  const std::int64_t fullWidth = scaledSize(windows.fullWidth, scale);
  const std::int64_t fullHeight = scaledSize(windows.fullHeight, scale);
  const std::int64_t displayBottom = fullY + fullHeight;
  const std::int64_t dataX1 = x - fullX, dataX2 = dataX1 + width;
  const std::int64_t dataY1 = displayBottom - (y + height), dataY2 = dataY1 + height;
  // The far edges in file coordinates are tested too, because layoutOf forms y + height and
  // displayBottom as int sums on its way to the rectangles.
  const std::int64_t corners[] = {
      x + width, y + height, fullX + fullWidth, displayBottom, dataX1, dataX2, dataY1, dataY2};
  RenderExtent extent;
  extent.width = std::max(dataX2, fullWidth) - std::min<std::int64_t>(dataX1, 0);
  extent.height = std::max(dataY2, fullHeight) - std::min<std::int64_t>(dataY1, 0);
  for (const std::int64_t corner : corners) {
    extent.fits = extent.fits && corner >= INT_MIN && corner <= INT_MAX;
  }
  // Corners that fit do not make the span fit: data starting at -2000000000 beside a display
  // 1000000000 wide spans 3000000000.
  extent.fits = extent.fits && extent.width <= INT_MAX && extent.height <= INT_MAX;
  return extent;
}

FileWindows fileWindowsOf(const FrameLayout& layout, const PixelRect& written) {
  FileWindows windows = layout.file;
  const int displayBottom = layout.file.fullY + layout.file.fullHeight;
  windows.x = written.x1 + layout.file.fullX;
  // Undoes the row flip of layoutOf: with displayBottom 8, a written y2 of 6 gives file row 2. The
  // layout is already scaled, so no scale is applied here.
  windows.y = displayBottom - written.y2;
  windows.width = written.width();
  windows.height = written.height();
  return windows;
}

}  // namespace recurva::cli
