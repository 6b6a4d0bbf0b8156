/*
 * Scales a file's data and display windows and converts them between the file's downward rows and
 * the effect's upward ones. layoutOf() goes from file to effect, and fileWindowsOf() uses the
 * scaled windows kept in the layout to bring a rendered rectangle back.
 */
#include "frame_windows.h"

#include <algorithm>
#include <cmath>

namespace recurva::cli {

int scaledSize(int size, double scale) {
  // The small tolerance absorbs floating-point error: 100 * 0.07 comes out just above 7 and would
  // otherwise round up to 8.
  return std::max(1, static_cast<int>(std::ceil(size * scale - 1e-9)));
}

namespace {

// Floor rounds negative offsets away from zero, so -3 at scale 0.5 becomes -2.
int scaledOffset(int offset, double scale) {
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
  // With a display window 1080 high at 0, data at y 100 and 200 high gets y1 = 1080 - 300 = 780
  // and y2 = 980.
  layout.data.y1 = displayBottom - (file.y + file.height);
  layout.data.y2 = layout.data.y1 + file.height;
  layout.render = {
      std::min(layout.data.x1, layout.display.x1), std::min(layout.data.y1, layout.display.y1),
      std::max(layout.data.x2, layout.display.x2), std::max(layout.data.y2, layout.display.y2)};
  return layout;
}

FileWindows fileWindowsOf(const FrameLayout& layout, const PixelRect& written) {
  FileWindows windows = layout.file;
  const int displayBottom = layout.file.fullY + layout.file.fullHeight;
  windows.x = written.x1 + layout.file.fullX;
  // The top edge y2 is the file's first row: 980 in a display 1080 high at 0 gives back y = 100.
  windows.y = displayBottom - written.y2;
  windows.width = written.width();
  windows.height = written.height();
  return windows;
}

}  // namespace recurva::cli
