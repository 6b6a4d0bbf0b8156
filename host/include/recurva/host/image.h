// Pixels the host owns and hands to a plug-in: a source image given to a clip, or the output
// image the host allocates for a render.
//
// Conventions: coordinates are pixels at the image's render scale; bounds are half-open
// (x1 <= x < x2, y1 <= y < y2) and y grows upward. A pixel is components() samples of one
// depth, in R, G, B, A order. Row bytes is the distance from row y to row y + 1 and may be
// negative: a top-row-first image stores row y2 - 1 at the lowest address. data() is the
// address of pixel (x1, y1), exactly what "OfxImagePropData" hands over. The image owns its
// storage; copies are deep.
#ifndef RECURVA_HOST_IMAGE_H
#define RECURVA_HOST_IMAGE_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "recurva/host/uncleared_allocator.h"

namespace recurva::host {

enum class BitDepth { None, Byte, Short, Half, Float };
enum class Components { None, RGBA, RGB, Alpha };

const char* depthName(BitDepth depth);              // "OfxBitDepthByte", ...
const char* componentsName(Components components);  // "OfxImageComponentRGBA", ...
// The inverses; std::invalid_argument for a string that names no depth or components.
BitDepth depthFromName(const std::string& name);
Components componentsFromName(const std::string& name);
int bytesPerSample(BitDepth depth);          // 0, 1, 2, 2, 4
int samplesPerPixel(Components components);  // 0, 4, 3, 1

struct ImageLayout {
  int rowPaddingBytes = 0;   // bytes after each row's pixels
  bool topRowFirst = false;  // negative row bytes
  // false leaves the bytes undefined: only for an image its maker writes whole, padding and
  // all, before anyone reads it (a source image copied in). An output image stays cleared: a
  // plug-in may leave pixels outside its render window unwritten.
  bool cleared = true;
};

class Image {
 public:
  Image(BitDepth depth, Components components, OfxRectI bounds, ImageLayout layout = {});
  // An image of the default layout (bottom row first, no padding) made of `pixels`, taken over
  // without a copy: as many bytes as its rows hold, else std::invalid_argument.
  using Storage = std::vector<unsigned char, UnclearedAllocator<unsigned char>>;
  static Image adopting(BitDepth depth, Components components, OfxRectI bounds, Storage&& pixels);

  BitDepth depth() const { return depth_; }
  Components components() const { return components_; }
  OfxRectI bounds() const { return bounds_; }
  int width() const { return bounds_.x2 - bounds_.x1; }
  int height() const { return bounds_.y2 - bounds_.y1; }
  int rowBytes() const { return rowBytes_; }
  int bytesPerPixel() const { return bytesPerSample(depth_) * samplesPerPixel(components_); }

  // What the image's property set reports besides the layout.
  OfxPointD renderScale{1.0, 1.0};
  double pixelAspectRatio = 1.0;
  std::string field = "OfxFieldNone";
  std::string premultiplication = "OfxImageAlphaPremultiplied";
  OfxRectI regionOfDefinition;  // starts equal to the bounds

  void* data();
  const void* data() const;

  // The first sample of pixel (x, y); null outside the bounds. T must have the size of one
  // sample (unsigned char, unsigned short for short and half, float), else std::logic_error.
  template <typename T>
  T* pixel(int x, int y) {
    return static_cast<T*>(pixelAddress(x, y, sizeof(T)));
  }
  template <typename T>
  const T* pixel(int x, int y) const {
    return static_cast<const T*>(const_cast<Image*>(this)->pixelAddress(x, y, sizeof(T)));
  }

  // Every byte of storage, padding included, set to value.
  void fillBytes(unsigned char value);
  // Every pixel set to the same samples (as many as components(), converted to the depth).
  void fill(const std::vector<double>& samples);

 private:
  void* pixelAddress(int x, int y, std::size_t sampleSize);

  BitDepth depth_;
  Components components_;
  OfxRectI bounds_;
  int rowBytes_;
  std::size_t originOffset_;  // where pixel (x1, y1) starts in storage_
  Storage storage_;
};

}  // namespace recurva::host

#endif
