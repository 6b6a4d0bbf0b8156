#include "test_card.h"

#include <algorithm>

namespace recurva::cli {

namespace {

struct Rgba {
  int r, g, b, a;
};

// A fully saturated hue, `h` from 0 to 1535 around the colour wheel.
Rgba hue(int h) {
  const int f = h % 256;
  switch (h / 256) {
    case 0:
      return {255, f, 0, 255};
    case 1:
      return {255 - f, 255, 0, 255};
    case 2:
      return {0, 255, f, 255};
    case 3:
      return {0, 255 - f, 255, 255};
    case 4:
      return {f, 0, 255, 255};
    default:
      return {255, 0, 255 - f, 255};
  }
}

bool inside(int x, int y, int x1, int y1, int x2, int y2) {
  return x >= x1 && x < x2 && y >= y1 && y < y2;
}

// The letter F, 4 by 5 units, with its top-left corner at (left, top), y downward.
bool inLetterF(int x, int y, int left, int top, int unit) {
  const int u = unit;
  return inside(x, y, left, top, left + u, top + 5 * u) ||            // stem
         inside(x, y, left, top, left + 4 * u, top + u) ||            // top bar
         inside(x, y, left, top + 2 * u, left + 3 * u, top + 3 * u);  // middle bar
}

// The pixel at (x, y) with y measured from the top, as one looks at the picture.
Rgba cardPixel(int x, int y, int width, int height) {
  const int border = std::max(2, std::min(width, height) / 24);
  const int edge = std::min({x, y, width - 1 - x, height - 1 - y});

  // Rainbow across, from dark at the bottom to full at the top.
  Rgba colour = hue(static_cast<int>(static_cast<long long>(x) * 1536 / width));
  const int light =
      96 + static_cast<int>(static_cast<long long>(height - 1 - y) * 159 / std::max(1, height - 1));
  colour.r = colour.r * light / 255;
  colour.g = colour.g * light / 255;
  colour.b = colour.b * light / 255;

  const int cell = std::max(8, std::min(width, height) / 12);
  if (x % cell < 2 || y % cell < 2) colour = {24, 24, 24, 255};

  // Rings around the middle, alternating white and black.
  const long long dx = 2 * x + 1 - width;  // twice the distance, so odd sizes stay centred
  const long long dy = 2 * y + 1 - height;
  const long long ringWidth = 2LL * std::max(2, std::min(width, height) / 40);
  const long long rings = 8;
  for (long long ring = 0; ring < rings; ++ring) {
    const long long outer = (rings - ring) * ringWidth;
    if (dx * dx + dy * dy < outer * outer)
      colour = ring % 2 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  }

  const int unit = std::max(2, std::min(width, height) / 24);
  if (inLetterF(x, y, border + 2 * unit, border + 2 * unit, unit)) colour = {255, 230, 0, 255};

  // The frame, then the alpha falling to zero toward the edge.
  if (edge >= border && edge < border + std::max(1, border / 4)) colour = {255, 255, 255, 255};
  if (edge < border) colour.a = 255 * edge / border;
  return colour;
}

}  // namespace

Image drawTestCard(int width, int height) {
  Image card(width, height, 4, Depth::kByte);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = card.row(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const Rgba pixel = cardPixel(x, y, width, height);
      unsigned char* sample = row + 4 * static_cast<std::size_t>(x);
      sample[0] = static_cast<unsigned char>(pixel.r);
      sample[1] = static_cast<unsigned char>(pixel.g);
      sample[2] = static_cast<unsigned char>(pixel.b);
      sample[3] = static_cast<unsigned char>(pixel.a);
    }
  }
  return card;
}

}  // namespace recurva::cli
