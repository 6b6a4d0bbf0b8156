/*
 * Turns pixel rectangles into canonical ones and back, and copies part of an image into a smaller
 * one. pixelsWithin passes its edges through edge, which rounds outward and clamps, and the result
 * can serve as cutImage's region. No state is kept between calls.
 */
#include "regions_of_interest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace recurva::host {
namespace {

// v pushed outward to a whole number (floor for a low edge, ceil for a high one) and kept in
// [low, high]; done in doubles so that no huge or infinite value is converted to int.
int edge(double v, bool lowEdge, int margin, int low, int high) {
  // NaN fails both comparisons below and would reach int(v), which is undefined for it.
  if (std::isnan(v)) return lowEdge ? low : high;
  v = (lowEdge ? std::floor(v) - margin : std::ceil(v) + margin);
  if (v <= low) return low;
  if (v >= high) return high;
  return int(v);
}

}  // namespace

OfxRectD canonicalOf(OfxRectI pixels, OfxPointD scale, double par) {
  return {pixels.x1 * par / scale.x, pixels.y1 / scale.y, pixels.x2 * par / scale.x,
          pixels.y2 / scale.y};
}

OfxRectI pixelsWithin(OfxRectD canonical, OfxPointD scale, double par, int margin,
                      OfxRectI bounds) {
  OfxRectI r;
  r.x1 = edge(canonical.x1 * scale.x / par, true, margin, bounds.x1, bounds.x2);
  r.y1 = edge(canonical.y1 * scale.y, true, margin, bounds.y1, bounds.y2);
  // The low limit is r.x1, not bounds.x1, so a margin that shrinks the region past itself leaves
  // it empty, not inverted. In wide bounds, with scale 0.5, ratio 1 and margin 1, x from 10.2 to
  // 20.2 becomes 5.1 to 10.1, then 4 to 12.
  r.x2 = edge(canonical.x2 * scale.x / par, false, margin, r.x1, bounds.x2);
  r.y2 = edge(canonical.y2 * scale.y, false, margin, r.y1, bounds.y2);
  return r;
}

std::shared_ptr<Image> cutImage(const std::shared_ptr<Image>& image, OfxRectI region) {
  const OfxRectI b = image->bounds();
  region.x1 = std::clamp(region.x1, b.x1, b.x2);
  region.x2 = std::clamp(region.x2, region.x1, b.x2);
  region.y1 = std::clamp(region.y1, b.y1, b.y2);
  region.y2 = std::clamp(region.y2, region.y1, b.y2);
  if (region.x1 == b.x1 && region.y1 == b.y1 && region.x2 == b.x2 && region.y2 == b.y2) {
    // Shared, not copied: writes through the result reach the original.
    return image;
  }
  const int pixelBytes = image->bytesPerPixel();
  ImageLayout layout;
  layout.topRowFirst = image->rowBytes() < 0;
  // A width of 10 at 4 bytes with rowBytes of -48 gives 8.
  layout.rowPaddingBytes = std::abs(image->rowBytes()) - image->width() * pixelBytes;
  auto cut = std::make_shared<Image>(image->depth(), image->components(), region, layout);
  cut->renderScale = image->renderScale;
  cut->pixelAspectRatio = image->pixelAspectRatio;
  cut->field = image->field;
  cut->premultiplication = image->premultiplication;
  cut->regionOfDefinition = image->regionOfDefinition;
  const std::size_t rowLength = std::size_t(region.x2 - region.x1) * pixelBytes;
  if (rowLength == 0) return cut;
  const auto* from = static_cast<const unsigned char*>(image->data());
  auto* to = static_cast<unsigned char*>(cut->data());
  // data() addresses row y1 in either row order, so the offsets are signed and a negative rowBytes
  // steps back through memory.
  for (int y = region.y1; y < region.y2; ++y) {
    std::memcpy(to + std::ptrdiff_t(y - region.y1) * cut->rowBytes(),
                from + std::ptrdiff_t(y - b.y1) * image->rowBytes() +
                    std::ptrdiff_t(region.x1 - b.x1) * pixelBytes,
                rowLength);
  }
  return cut;
}

}  // namespace recurva::host
