// Small in-memory images for the reference renderer's tests, laid out as a host would lay
// them out, rows stored bottom up or top down.
#pragma once

#include <array>
#include <vector>

#include "reference_renderer.h"

namespace reference_test {

enum class RowOrder { BottomUp, TopDown };

class TestImage {
 public:
  // Every byte of the pixels starts as `fill`, so that tests can tell written pixels apart.
  TestImage(OfxRectI bounds, reference::Depth depth, int components,
            RowOrder order = RowOrder::BottomUp, unsigned char fill = 0);

  const reference::ImageView& view() const { return _view; }

  // Sample values in the image's own units (0..255, 0..65535, or the float as stored).
  void set(int x, int y, const std::array<double, 4>& values);
  void fill(const std::array<double, 4>& values);
  double get(int x, int y, int component) const;
  std::array<double, 4> pixel(int x, int y) const;

  // The raw bytes of a pixel, for checks that a pixel was not touched.
  std::vector<unsigned char> bytes(int x, int y) const;

 private:
  unsigned char* address(int x, int y) const;

  std::vector<unsigned char> _storage;
  int _sampleBytes;
  reference::ImageView _view;
};

}  // namespace reference_test
