#ifndef RECURVA_TESTS_RENDER_OWNED_IMAGE_H
#define RECURVA_TESTS_RENDER_OWNED_IMAGE_H

#include <cstddef>
#include <vector>

#include "pixel_layout.h"

namespace render_test {

// Pixels the test owns: the reference's output, or a copy of what the bundle wrote, so that
// results outlive the host's image. Rows are packed; with topRowFirst the row bytes are negative,
// as some hosts lay images out.
class OwnedImage {
 public:
  OwnedImage(const PixelFormat& format, OfxRectI bounds, bool topRowFirst = false);
  OwnedImage(const OwnedImage& other);
  OwnedImage& operator=(const OwnedImage& other);

  // A copy of any host layout, row by row, into packed rows with the same bounds.
  static OwnedImage copyOf(const PixelLayout& image);

  const PixelLayout& layout() const { return layout_; }
  void fillBytes(unsigned char value);
  bool allZero() const;

 private:
  void place(bool topRowFirst);

  std::vector<unsigned char> bytes_;
  PixelLayout layout_;
};

}  // namespace render_test

#endif
