#include "test_card.h"

#include <cmath>

namespace render_test {
namespace {

int wrap(int v, int period) { return ((v % period) + period) % period; }

// Unit-range card value; channel 3 is alpha, and an alpha-only image shows its own mix.
double unitValue(int x, int y, int channel, int components) {
  const int cx = wrap(x, 64);
  const int cy = wrap(y, 48);
  const bool lightSquare = ((cx / 8) + (cy / 8)) % 2 == 0;
  const double alpha = (cx >= 44 && cy < 12) ? 0.0                         // hole
                       : (cy >= 36)          ? (cx % 16) / 15.0            // ramp band
                       : (cx < 6 || cy < 4)  ? 1.0                         // opaque frame
                                             : (lightSquare ? 0.95 : 0.6);  // two steps
  if (components == 1) {
    // Alpha images: edges and ramps in the one channel, with zeros where the hole is.
    return alpha == 0.0 ? 0.0 : (lightSquare ? 0.2 : 0.7) + 0.3 * (cx / 63.0) * alpha;
  }
  switch (channel) {
    case 0:
      return cx / 63.0;
    case 1:
      return cy / 47.0;
    case 2:
      return lightSquare ? 0.85 : 0.15;
    default:
      return alpha;
  }
}

}  // namespace

double testCardValue(int x, int y, int channel, const PixelFormat& format) {
  const double unit = unitValue(x, y, channel, format.components);
  if (format.type == SampleType::kFloat) {
    const bool colour = format.components == 4 && channel < 3;
    return colour ? unit * 1.25 - 0.125 : unit;
  }
  return std::round(unit * format.maxValue());
}

void drawTestCard(const PixelLayout& image) {
  for (int y = image.bounds.y1; y < image.bounds.y2; ++y) {
    for (int x = image.bounds.x1; x < image.bounds.x2; ++x) {
      for (int c = 0; c < image.format.components; ++c) {
        image.write(x, y, c, testCardValue(x, y, c, image.format));
      }
    }
  }
}

}  // namespace render_test
