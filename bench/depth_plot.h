// The plot of time per frame against the depth range: one line per series, levels per pixel
// along x, milliseconds on a logarithmic y axis, written as a PNG.
#ifndef RECURVA_BENCH_DEPTH_PLOT_H
#define RECURVA_BENCH_DEPTH_PLOT_H

#include <string>
#include <vector>

#include "bench_names.h"
#include "plot_canvas.h"

namespace recurva::bench {

struct PlotPoint {
  DepthRange depths;
  double msPerFrame;
};

struct PlotSeries {
  std::string label;
  Colour colour;
  bool dashed = false;
  std::vector<PlotPoint> points;  // in any order; each at its range's number of levels
};

// Throws std::runtime_error when there is nothing to plot or the file cannot be written.
void writeDepthPlot(const std::string& path, const std::string& title,
                    const std::vector<PlotSeries>& series);

}  // namespace recurva::bench

#endif
