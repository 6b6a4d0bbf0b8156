/*
 * Holds test pixels in a byte vector and describes them through a layout whose origin points into
 * that vector. The constructor sizes the buffer, and place() then sets the row direction and
 * origin. Both copy operations call place() again, because a copied origin would still point into
 * the other image's buffer.
 */
#include "owned_image.h"

#include <algorithm>
#include <cstring>

namespace render_test {
namespace {

std::size_t width(OfxRectI r) { return r.x2 > r.x1 ? static_cast<std::size_t>(r.x2 - r.x1) : 0; }
std::size_t height(OfxRectI r) { return r.y2 > r.y1 ? static_cast<std::size_t>(r.y2 - r.y1) : 0; }

}  // namespace

OwnedImage::OwnedImage(const PixelFormat& format, OfxRectI bounds, bool topRowFirst) {
  layout_.format = format;
  layout_.bounds = bounds;
  layout_.rowBytes = static_cast<std::ptrdiff_t>(width(bounds) * format.bytesPerPixel());
  bytes_.assign(static_cast<std::size_t>(layout_.rowBytes) * height(bounds), 0);
  place(topRowFirst);
}

OwnedImage::OwnedImage(const OwnedImage& other) : bytes_(other.bytes_), layout_(other.layout_) {
  place(other.layout_.rowBytes < 0);
}

OwnedImage& OwnedImage::operator=(const OwnedImage& other) {
  bytes_ = other.bytes_;
  layout_ = other.layout_;
  place(other.layout_.rowBytes < 0);
  return *this;
}

// Needs bytes_ and the layout's bounds and format set first. For 10 x 4 RGBA bytes with the top
// row first, the stride is 40, so rowBytes is -40 and origin is 120 bytes in, at the start of the
// last row.
void OwnedImage::place(bool topRowFirst) {
  const std::ptrdiff_t stride =
      static_cast<std::ptrdiff_t>(width(layout_.bounds) * layout_.format.bytesPerPixel());
  const std::size_t rows = height(layout_.bounds);
  if (topRowFirst && rows > 0) {
    layout_.rowBytes = -stride;
    layout_.origin = bytes_.data() + (rows - 1) * static_cast<std::size_t>(stride);
  } else {
    layout_.rowBytes = stride;
    layout_.origin = bytes_.data();
  }
}

OwnedImage OwnedImage::copyOf(const PixelLayout& image) {
  OwnedImage copy(image.format, image.bounds);
  const std::size_t rowSize = width(image.bounds) * image.format.bytesPerPixel();
  // Goes row by row because the source rows may be padded or run downwards in memory.
  for (int y = image.bounds.y1; y < image.bounds.y2 && rowSize > 0; ++y) {
    std::memcpy(copy.layout_.pixel(image.bounds.x1, y), image.pixel(image.bounds.x1, y), rowSize);
  }
  return copy;
}

void OwnedImage::fillBytes(unsigned char value) { std::fill(bytes_.begin(), bytes_.end(), value); }

bool OwnedImage::allZero() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace render_test
