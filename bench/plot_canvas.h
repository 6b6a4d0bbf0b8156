// An RGB picture to draw the benchmark plot on: lines, filled squares and text in the bitmap
// font, written as a PNG with OpenImageIO. Pixel (0, 0) is the top-left corner.
#ifndef RECURVA_BENCH_PLOT_CANVAS_H
#define RECURVA_BENCH_PLOT_CANVAS_H

#include <string>
#include <vector>

namespace recurva::bench {

struct Colour {
  unsigned char r, g, b;
};

class PlotCanvas {
 public:
  PlotCanvas(int width, int height, Colour background);

  int width() const { return width_; }
  int height() const { return height_; }

  void fillRect(int x1, int y1, int x2, int y2, Colour c);  // x2, y2 exclusive
  // A line of the given thickness between two points (dashed: drawn 6 pixels in every 10).
  void line(double x1, double y1, double x2, double y2, Colour c, int thickness = 1,
            bool dashed = false);
  // Text with its top-left corner at (x, y), each font pixel drawn as scale x scale.
  void text(int x, int y, const std::string& s, Colour c, int scale = 2);
  static int textWidth(const std::string& s, int scale = 2);

  // Throws std::runtime_error when the file cannot be written.
  void writePng(const std::string& path) const;

 private:
  void dot(int x, int y, Colour c);

  int width_;
  int height_;
  std::vector<unsigned char> pixels_;
};

}  // namespace recurva::bench

#endif
