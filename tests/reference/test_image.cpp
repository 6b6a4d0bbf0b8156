/*
 * Backs small test images with one byte vector and exposes them through a view whose row stride is
 * signed. The constructor fixes the geometry. After that, reads and writes find their pixel
 * through one bounds-checked address calculation, so they need not know the row order. The view
 * points into the vector, so the vector must keep its size once the view is set up.
 */
#include "test_image.h"

#include <cstring>
#include <stdexcept>

namespace reference_test {
namespace {

int sampleBytes(reference::Depth depth) {
  switch (depth) {
    case reference::Depth::Byte:
      return 1;
    case reference::Depth::Short:
      return 2;
    case reference::Depth::Float:
      return 4;
  }
  throw std::invalid_argument("depth");
}

}  // namespace

TestImage::TestImage(OfxRectI bounds, reference::Depth depth, int components, RowOrder order,
                     unsigned char fill)
    : _sampleBytes(sampleBytes(depth)) {
  const int width = bounds.x2 - bounds.x1;
  const int height = bounds.y2 - bounds.y1;
  // Rows are packed without padding: 4 pixels of 4 Short components take 4 * 4 * 2 = 32 bytes.
  const int rowBytes = width * components * _sampleBytes;
  _storage.assign(static_cast<size_t>(rowBytes) * height, fill);
  _view.bounds = bounds;
  _view.depth = depth;
  _view.components = components;
  if (order == RowOrder::BottomUp) {
    _view.data = _storage.data();
    _view.rowBytes = rowBytes;
  } else {
    // Row y1 is the last one in memory; going up in y goes back in memory.
    _view.data = _storage.data() + static_cast<size_t>(rowBytes) * (height - 1);
    // With 3 rows of 32 bytes, data sits at byte 64, and row y1 + 2 is at 64 - 2 * 32 = 0, the
    // start of the storage.
    _view.rowBytes = -rowBytes;
  }
}

unsigned char* TestImage::address(int x, int y) const {
  const OfxRectI& b = _view.bounds;
  // x2 and y2 are exclusive, and coordinates are absolute, so bounds that start below zero work
  // too.
  if (x < b.x1 || x >= b.x2 || y < b.y1 || y >= b.y2) throw std::out_of_range("pixel");
  // The offset must be signed, because it goes negative for a top-down image.
  const long long offset = static_cast<long long>(y - b.y1) * _view.rowBytes +
                           static_cast<long long>(x - b.x1) * _view.components * _sampleBytes;
  return static_cast<unsigned char*>(_view.data) + offset;
}

void TestImage::set(int x, int y, const std::array<double, 4>& values) {
  unsigned char* p = address(x, y);
  for (int c = 0; c < _view.components; ++c) {
    switch (_view.depth) {
      case reference::Depth::Byte:
        p[c] = static_cast<unsigned char>(values[c]);
        break;
      case reference::Depth::Short: {
        const unsigned short v = static_cast<unsigned short>(values[c]);
        // The samples lie in a plain byte buffer, so memcpy moves them without an aliased or
        // misaligned access.
        std::memcpy(p + 2 * c, &v, 2);
        break;
      }
      case reference::Depth::Float: {
        const float v = static_cast<float>(values[c]);
        std::memcpy(p + 4 * c, &v, 4);
        break;
      }
    }
  }
}

void TestImage::fill(const std::array<double, 4>& values) {
  const OfxRectI& b = _view.bounds;
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) set(x, y, values);
  }
}

double TestImage::get(int x, int y, int component) const {
  const unsigned char* p = address(x, y);
  switch (_view.depth) {
    case reference::Depth::Byte:
      return p[component];
    case reference::Depth::Short: {
      unsigned short v;
      std::memcpy(&v, p + 2 * component, 2);
      return v;
    }
    case reference::Depth::Float: {
      float v;
      std::memcpy(&v, p + 4 * component, 4);
      return v;
    }
  }
  return 0.0;
}

std::array<double, 4> TestImage::pixel(int x, int y) const {
  // Components the image lacks stay 0.
  std::array<double, 4> values{0, 0, 0, 0};
  for (int c = 0; c < _view.components; ++c) values[c] = get(x, y, c);
  return values;
}

std::vector<unsigned char> TestImage::bytes(int x, int y) const {
  const unsigned char* p = address(x, y);
  return std::vector<unsigned char>(p, p + _view.components * _sampleBytes);
}

}  // namespace reference_test
