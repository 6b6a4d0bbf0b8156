/*
 * Computes synthetic test pictures from pixel coordinates alone and exposes them to the reference
 * renderer. benchPicture asks valuesAt for unit-range values at each position, picks the alpha or
 * matte that fits the kind, and hands each sample to store, which scales it to the image's bit
 * depth. referenceView then describes such an image without touching its pixels.
 */
#include "bench_pictures.h"

#include <algorithm>
#include <cmath>

namespace recurva::bench {
namespace {

// Unit-range values of pixel (x, y): colour channels 0..2, then the alpha of each kind, then
// the matte of an alpha-only picture.
struct PictureValues {
  double colour[3];
  double translucentAlpha;
  double matte;
};

PictureValues valuesAt(int x, int y) {
  const double u = (x + 0.5) / kFrameWidth;
  const double v = (y + 0.5) / kFrameHeight;
  // Broad fields of colour with a finer ripple on top, so neighbouring samples differ.
  const double ripple = 0.08 * std::sin(x * 0.37) * std::cos(y * 0.29);
  PictureValues p;
  p.colour[0] = 0.5 + 0.4 * std::sin(6.0 * u + 1.3 * v) + ripple;
  p.colour[1] = 0.5 + 0.4 * std::cos(4.0 * v - 2.0 * u) - ripple;
  p.colour[2] = 0.5 + 0.4 * std::sin(9.0 * u * v + 0.7) + 0.5 * ripple;
  p.translucentAlpha = 0.625 + 0.275 * std::sin(3.0 * u + 5.0 * v);
  // Discs of radius 60 on a 160-pixel grid, with 4-pixel soft edges.
  const double dx = (x % 160) + 0.5 - 80.0;
  // The half-pixel shift makes both offsets run from -79.5 to 79.5, symmetric about the middle of
  // the cell.
  const double dy = (y % 160) + 0.5 - 80.0;
  // The soft edge lies inside the radius: distance 56 gives 1, 58 gives 0.5 and 60 gives 0. Near a
  // disc's centre the raw value is about 14.8 and in a cell's corner it is negative, hence the
  // clamp below.
  p.matte = (60.0 - std::sqrt(dx * dx + dy * dy)) / 4.0;
  for (double& c : p.colour) c = std::clamp(c, 0.0, 1.0);
  p.matte = std::clamp(p.matte, 0.0, 1.0);
  return p;
}

void store(host::Image& image, int x, int y, int c, double unit) {
  switch (image.depth()) {
    case host::BitDepth::Byte:
      // The unit value must already lie in 0..1, or the scaled result would not fit the sample
      // type. Rounding to nearest takes 0.5 to 128, where plain truncation would give 127.
      image.pixel<unsigned char>(x, y)[c] = static_cast<unsigned char>(std::lround(unit * 255));
      break;
    case host::BitDepth::Short:
      image.pixel<unsigned short>(x, y)[c] = static_cast<unsigned short>(std::lround(unit * 65535));
      break;
    case host::BitDepth::Float:
      image.pixel<float>(x, y)[c] = static_cast<float>(unit);
      break;
    default:
      break;
  }
}

}  // namespace

host::Image benchPicture(host::BitDepth depth, host::Components components, PictureKind kind) {
  host::Image image(depth, components, {0, 0, kFrameWidth, kFrameHeight});
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const PictureValues p = valuesAt(x, y);
      if (components == host::Components::Alpha) {
        store(image, x, y, 0, kind == PictureKind::Opaque ? p.matte : p.translucentAlpha);
        // An alpha-only pixel has a single sample, so the colour writes below must not run for it.
        continue;
      }
      for (int c = 0; c < 3; ++c) store(image, x, y, c, p.colour[c]);
      store(image, x, y, 3, kind == PictureKind::Opaque ? 1.0 : p.translucentAlpha);
    }
  }
  return image;
}

reference::ImageView referenceView(host::Image& image) {
  reference::ImageView view;
  // The view borrows the image's memory, so the image has to outlive it.
  view.data = image.data();
  view.bounds = image.bounds();
  view.rowBytes = image.rowBytes();
  view.components = host::samplesPerPixel(image.components());
  switch (image.depth()) {
    case host::BitDepth::Short:
      view.depth = reference::Depth::Short;
      break;
    case host::BitDepth::Float:
      view.depth = reference::Depth::Float;
      break;
    default:
      view.depth = reference::Depth::Byte;
      break;
  }
  return view;
}

}  // namespace recurva::bench
