/*
 * Draws frame times against depth ranges as a line chart with a logarithmic time axis and saves it
 * as a PNG. A first pass over the series finds the limits and the distinct depth ranges, from
 * which two mappings turn level counts and milliseconds into pixels. Everything is then painted on
 * one canvas in order: title, grid, axes, series and legend. The file is written last, so input
 * without a positive time throws before any output.
 */
#include "depth_plot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace recurva::bench {
namespace {

// The margins leave a plot area of 820 x 445 pixels; the left one holds the time labels and the
// bottom one the depth labels and the axis title.
constexpr int kWidth = 960;
constexpr int kHeight = 600;
constexpr int kLeft = 110;
constexpr int kRight = 30;
constexpr int kTop = 60;
constexpr int kBottom = 95;

const Colour kWhite{255, 255, 255};
const Colour kInk{40, 40, 40};
const Colour kGrid{222, 222, 222};

// Exponent 2 gives "100". Exponent -2 passes the loop once, adding one zero, and gives "0.01".
std::string decadeLabel(int exponent) {
  if (exponent >= 0) return std::to_string(static_cast<long long>(std::pow(10.0, exponent)));
  std::string s = "0.";
  for (int i = -1; i > exponent; --i) s += '0';
  return s + "1";
}

}  // namespace

void writeDepthPlot(const std::string& path, const std::string& title,
                    const std::vector<PlotSeries>& series) {
  double lowMs = HUGE_VAL, highMs = 0;
  int maxLevels = 1;
  std::vector<DepthRange> ticks;
  for (const PlotSeries& s : series) {
    for (const PlotPoint& p : s.points) {
      // The limits use positive times only, since a logarithm needs them; written as a negation,
      // the test drops NaN too.
      if (!(p.msPerFrame > 0)) continue;
      lowMs = std::min(lowMs, p.msPerFrame);
      highMs = std::max(highMs, p.msPerFrame);
      maxLevels = std::max(maxLevels, p.depths.levels());
      // Series usually share their depth ranges, so each range is kept once and its label is not
      // drawn repeatedly.
      if (std::find(ticks.begin(), ticks.end(), p.depths) == ticks.end()) ticks.push_back(p.depths);
    }
  }
  if (highMs <= 0) throw std::runtime_error(path + ": no timings to plot");

  // Times from 3 to 40 ms give a low decade of 0 and a high one of 3, an axis from 1 to 1000 ms.
  // If all times are exactly 10 ms, floor and ceiling coincide, and the forced step up keeps the
  // axis from collapsing to zero height.
  const int lowDecade = static_cast<int>(std::floor(std::log10(lowMs)));
  // One decade more than the data needs, which holds the legend above every line.
  const int highDecade =
      std::max(lowDecade + 1, static_cast<int>(std::ceil(std::log10(highMs)))) + 1;
  const double plotW = kWidth - kLeft - kRight;
  const double plotH = kHeight - kTop - kBottom;
  // Half a slot is left before the first position: with at most 21 levels, one level sits about 19
  // pixels right of the axis.
  const auto xOf = [&](int levels) { return kLeft + plotW * (levels - 0.5) / (maxLevels + 0.5); };
  const auto yOf = [&](double ms) {
    // Pixel rows grow downward, so the highest decade maps to the top edge. On an axis from 1 to
    // 1000 ms, 10 ms falls two thirds of the way down.
    return kTop + plotH * (highDecade - std::log10(ms)) / (highDecade - lowDecade);
  };

  PlotCanvas canvas(kWidth, kHeight, kWhite);
  canvas.text((kWidth - PlotCanvas::textWidth(title, 3)) / 2, 8, title, kInk, 3);

  // Decades across, with their labels on the left.
  for (int d = lowDecade; d <= highDecade; ++d) {
    const double y = yOf(std::pow(10.0, d));
    canvas.line(kLeft, y, kWidth - kRight, y, kGrid);
    const std::string label = decadeLabel(d);
    canvas.text(kLeft - 12 - PlotCanvas::textWidth(label), static_cast<int>(y) - 7, label, kInk);
  }
  // The depth ranges below the axis.
  for (const DepthRange& t : ticks) {
    const double x = xOf(t.levels());
    canvas.line(x, kTop, x, kTop + plotH, kGrid);
    const std::string label = depthLabel(t);
    canvas.text(static_cast<int>(x) - PlotCanvas::textWidth(label) / 2,
                static_cast<int>(kTop + plotH) + 12, label, kInk);
  }
  // The axes follow the grid because the lowest decade's grid line runs along the same row as the
  // horizontal axis.
  canvas.line(kLeft, kTop, kLeft, kTop + plotH, kInk, 2);
  canvas.line(kLeft, kTop + plotH, kWidth - kRight, kTop + plotH, kInk, 2);
  const std::string xTitle = "depth range (min..max), placed by its number of levels";
  canvas.text(kLeft + static_cast<int>(plotW - PlotCanvas::textWidth(xTitle)) / 2, kHeight - 40,
              xTitle, kInk);
  canvas.text(12, kTop - 22, "ms per frame", kInk);

  // The series, with a legend in the top-left corner of the plot.
  int legendY = kTop + 12;
  for (const PlotSeries& s : series) {
    // The caller's series is const, so a copy is sorted; without the order by levels the line
    // could double back.
    std::vector<PlotPoint> points = s.points;
    std::sort(points.begin(), points.end(), [](const PlotPoint& a, const PlotPoint& b) {
      return a.depths.levels() < b.depths.levels();
    });
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double x = xOf(points[i].depths.levels());
      const double y = yOf(points[i].msPerFrame);
      canvas.fillRect(static_cast<int>(x) - 4, static_cast<int>(y) - 4, static_cast<int>(x) + 5,
                      static_cast<int>(y) + 5, s.colour);
      // The first point has no predecessor, so a series of one point shows only its marker.
      if (i > 0) {
        canvas.line(xOf(points[i - 1].depths.levels()), yOf(points[i - 1].msPerFrame), x, y,
                    s.colour, 3, s.dashed);
      }
    }
    canvas.line(kLeft + 16, legendY + 7, kLeft + 56, legendY + 7, s.colour, 3, s.dashed);
    canvas.text(kLeft + 66, legendY, s.label, kInk);
    legendY += 24;
  }
  canvas.writePng(path);
}

}  // namespace recurva::bench
