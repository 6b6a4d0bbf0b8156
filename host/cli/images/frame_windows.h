#ifndef RECURVA_CLI_FRAME_WINDOWS_H
#define RECURVA_CLI_FRAME_WINDOWS_H

#include <cstdint>

#include "image.h"

// A file's windows in the effect's pixel coordinates. OpenFX counts rows upward and the
// command line puts the display window's bottom-left corner at (0, 0), so the project is the
// display window; the source image keeps its real bounds inside (or around) it, and the render
// covers both, so that nothing of either is lost.
namespace recurva::cli {

// x1 and y1 inclusive, x2 and y2 exclusive, rows counted upward (like OfxRectI).
struct PixelRect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }
  bool operator==(const PixelRect& other) const {
    return x1 == other.x1 && y1 == other.y1 && x2 == other.x2 && y2 == other.y2;
  }
};

struct FrameLayout {
  FileWindows file;  // the file's windows at the render scale
  PixelRect data;    // where the source's pixels lie
  PixelRect display;
  PixelRect render;  // the smallest rectangle holding both
};

// A size at the render scale: at least one pixel, rounded up.
int scaledSize(int size, double scale);

// The layout of `windows` at render scale `scale`: offsets scale down (rounded down), sizes
// as scaledSize.
FrameLayout layoutOf(const FileWindows& windows, double scale);

// The size of the render window of `windows` at render scale `scale`, counted in 64 bits, and
// whether every corner of that layout fits an int as FrameLayout holds it. A header may put its
// windows anywhere an int goes: this is worked out before layoutOf is trusted with them.
struct RenderExtent {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool fits = true;
};
RenderExtent renderExtentOf(const FileWindows& windows, double scale);

// The file windows of the part `written` of a render laid out as `layout`: `written` becomes
// the data window, the display window stays.
FileWindows fileWindowsOf(const FrameLayout& layout, const PixelRect& written);

}  // namespace recurva::cli

#endif
