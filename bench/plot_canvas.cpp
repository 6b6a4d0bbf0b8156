/*
 * Draws into a byte buffer of three bytes per pixel, row after row from the top, and hands it to
 * OpenImageIO at the end. Lines and text are both built from fillRect(), which clips to the
 * canvas, so callers may draw partly or wholly outside it.
 */
#include "plot_canvas.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bitmap_font.h"

namespace recurva::bench {

PlotCanvas::PlotCanvas(int width, int height, Colour background)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 3) {
  fillRect(0, 0, width, height, background);
}

void PlotCanvas::dot(int x, int y, Colour c) {
  // Guards the index computed below, which would otherwise reach outside the buffer or into a
  // neighbouring row.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  unsigned char* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void PlotCanvas::fillRect(int x1, int y1, int x2, int y2, Colour c) {
  // Clipping the loop limits, not just the dots, keeps a huge rectangle from costing time outside
  // the canvas.
  for (int y = std::max(0, y1); y < std::min(height_, y2); ++y) {
    for (int x = std::max(0, x1); x < std::min(width_, x2); ++x) dot(x, y, c);
  }
}

void PlotCanvas::line(double x1, double y1, double x2, double y2, Colour c, int thickness,
                      bool dashed) {
  const double length = std::hypot(x2 - x1, y2 - y1);
  // At least one step, so a line of length zero draws one spot and t does not divide by zero. From
  // (0, 0) to (3, 4) there are 5 steps and 6 squares.
  const int steps = std::max(1, static_cast<int>(std::ceil(length)));
  const int half = thickness / 2;
  for (int i = 0; i <= steps; ++i) {
    // Steps 0 to 5 are drawn and 6 to 9 skipped, counted from the line's start, so each separate
    // line begins its pattern anew.
    if (dashed && i % 10 >= 6) continue;
    const double t = static_cast<double>(i) / steps;
    const int x = static_cast<int>(std::lround(x1 + t * (x2 - x1)));
    const int y = static_cast<int>(std::lround(y1 + t * (y2 - y1)));
    // The far edge is derived from the near one, so even widths come out right: thickness 2 at x =
    // 10 covers 9 and 10, thickness 3 covers 9 to 11.
    fillRect(x - half, y - half, x - half + thickness, y - half + thickness, c);
  }
}

int PlotCanvas::textWidth(const std::string& s, int scale) {
  // Counts the one-column gap after every character, the last included, in step with the advance
  // in text().
  return static_cast<int>(s.size()) * (kGlyphWidth + 1) * scale;
}

void PlotCanvas::text(int x, int y, const std::string& s, Colour c, int scale) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* const* rows = glyphRows(s[i]);
    const int left = x + static_cast<int>(i) * (kGlyphWidth + 1) * scale;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < kGlyphWidth; ++col) {
        if (rows[row][col] != '#') continue;
        fillRect(left + col * scale, y + row * scale, left + (col + 1) * scale,
                 y + (row + 1) * scale, c);
      }
    }
  }
}

void PlotCanvas::writePng(const std::string& path) const {
  auto out = OIIO::ImageOutput::create(path);
  if (!out) throw std::runtime_error(path + ": no writer for this file type");
  const OIIO::ImageSpec format(width_, height_, 3, OIIO::TypeDesc::UINT8);
  // The calls run in this order and stop at the first failure, whose message geterror() then
  // gives. close() is checked too, because a write error may show up only there.
  if (!out->open(path, format) || !out->write_image(OIIO::TypeDesc::UINT8, pixels_.data()) ||
      !out->close()) {
    throw std::runtime_error(path + ": " + out->geterror());
  }
}

}  // namespace recurva::bench
