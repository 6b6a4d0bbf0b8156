/*
 * Holds pixels in one block of storage and finds a pixel in it from its coordinates. The
 * constructor turns bounds, format and layout into a signed row length and an origin offset, and
 * data() and pixelAddress() work from these two, so rows may run upwards or downwards in memory.
 * Two small tables tie depths and component layouts to their OpenFX names and sizes; the lookups
 * scan them in both directions. fill() writes through typed pixel access, which checks the sample
 * size first.
 */
#include "recurva/host/image.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace recurva::host {
namespace {

// One depth with its OpenFX name and the bytes of one sample. Short and Half both take 2 bytes, so
// the size alone does not tell them apart.
struct DepthRow {
  BitDepth depth;
  const char* name;
  int bytes;
};
const DepthRow kDepths[] = {
    {BitDepth::None, "OfxBitDepthNone", 0},   {BitDepth::Byte, "OfxBitDepthByte", 1},
    {BitDepth::Short, "OfxBitDepthShort", 2}, {BitDepth::Half, "OfxBitDepthHalf", 2},
    {BitDepth::Float, "OfxBitDepthFloat", 4},
};

// One layout with its OpenFX name and its samples per pixel; None has 0, which makes a pixel 0
// bytes long.
struct ComponentsRow {
  Components components;
  const char* name;
  int samples;
};
const ComponentsRow kComponents[] = {
    {Components::None, "OfxImageComponentNone", 0},
    {Components::RGBA, "OfxImageComponentRGBA", 4},
    {Components::RGB, "OfxImageComponentRGB", 3},
    {Components::Alpha, "OfxImageComponentAlpha", 1},
};

// IEEE half from float, rounding to nearest even; enough for filling test pictures.
std::uint16_t toHalf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  // Moves the exponent from float bias 127 to half bias 15: 1.0f has 127 stored, gives 15 here and
  // ends as 0x3C00.
  const int exponent = int((bits >> 23) & 0xFFu) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFu;
  if (((bits >> 23) & 0xFFu) == 0xFFu) {  // infinity or not a number
    // A set quiet bit keeps a NaN from turning into infinity, whose mantissa is zero.
    return std::uint16_t(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
  }
  if (exponent >= 31) return std::uint16_t(sign | 0x7C00u);
  if (exponent <= 0) {
    // Below half of the smallest subnormal half, 2^-24, so the result is a signed zero. Zero
    // itself ends here too.
    if (exponent < -10) return std::uint16_t(sign);
    // Subnormal result: the implicit leading one is written out, then shifted into place. For
    // 2^-24 the exponent is -9 and the shift 23, which leaves 1, the smallest half.
    mantissa |= 0x800000u;
    const int shift = 14 - exponent;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return std::uint16_t(sign | half);
  }
  std::uint32_t half = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFu;
  // 65520.0f is a tie at 0x7BFF, which is odd, so it rounds up to 0x7C00, infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into exponent
  return std::uint16_t(sign | half);
}

}  // namespace

const char* depthName(BitDepth depth) {
  for (const DepthRow& row : kDepths) {
    if (row.depth == depth) return row.name;
  }
  return "OfxBitDepthNone";
}

const char* componentsName(Components components) {
  for (const ComponentsRow& row : kComponents) {
    if (row.components == components) return row.name;
  }
  return "OfxImageComponentNone";
}

// Unlike depthName(), which falls back to the None name, an unknown name throws here.
BitDepth depthFromName(const std::string& name) {
  for (const DepthRow& row : kDepths) {
    if (name == row.name) return row.depth;
  }
  throw std::invalid_argument("not a bit depth: " + name);
}

Components componentsFromName(const std::string& name) {
  for (const ComponentsRow& row : kComponents) {
    if (name == row.name) return row.components;
  }
  throw std::invalid_argument("not an image component layout: " + name);
}

int bytesPerSample(BitDepth depth) {
  for (const DepthRow& row : kDepths) {
    if (row.depth == depth) return row.bytes;
  }
  return 0;
}

int samplesPerPixel(Components components) {
  for (const ComponentsRow& row : kComponents) {
    if (row.components == components) return row.samples;
  }
  return 0;
}

// Bounds are half open: x2 and y2 lie just outside, and equal edges give a valid image without
// pixels.
Image::Image(BitDepth depth, Components components, OfxRectI bounds, ImageLayout layout)
    : regionOfDefinition(bounds), depth_(depth), components_(components), bounds_(bounds) {
  if (bounds.x2 < bounds.x1 || bounds.y2 < bounds.y1) {
    throw std::invalid_argument("image bounds with x2 < x1 or y2 < y1");
  }
  if (layout.rowPaddingBytes < 0) throw std::invalid_argument("negative row padding");
  // Computed in long long so that a long row is refused below instead of overflowing; the limit
  // also lets the length be negated as an int.
  const long long rowLength = (long long)width() * bytesPerPixel() + layout.rowPaddingBytes;
  if (rowLength > std::numeric_limits<int>::max()) {
    throw std::invalid_argument("image rows longer than an int of row bytes");
  }
  const std::size_t bytes = std::size_t(rowLength) * std::size_t(height());
  if (layout.cleared) {
    storage_.assign(bytes, 0);
  } else {
    storage_.resize(bytes);
  }
  // With top row first, the origin is the last row in storage and the step is negative. Four rows
  // of 48 bytes give -48 and an offset of 144; row y1 + 3 is then at 144 - 3 * 48 = 0.
  rowBytes_ = layout.topRowFirst ? -int(rowLength) : int(rowLength);
  originOffset_ = layout.topRowFirst && height() > 0 ? std::size_t(rowLength) * (height() - 1) : 0;
}

Image Image::adopting(BitDepth depth, Components components, OfxRectI bounds, Storage&& pixels) {
  // Checked and laid out as an image of no rows, then given its rows.
  Image image(depth, components, OfxRectI{bounds.x1, bounds.y1, bounds.x2, bounds.y1});
  if (bounds.y2 < bounds.y1) throw std::invalid_argument("image bounds with x2 < x1 or y2 < y1");
  // Tested before the move, so a refused call leaves the caller's pixels as they were. Rows of 40
  // bytes and a height of 4 need exactly 160 bytes.
  if (std::size_t(image.rowBytes_) * std::size_t(bounds.y2 - bounds.y1) != pixels.size()) {
    throw std::invalid_argument("pixels of another size than the image's rows");
  }
  image.bounds_ = bounds;
  image.regionOfDefinition = bounds;
  image.storage_ = std::move(pixels);
  return image;
}

// Points at row y1, which is not the start of storage when the top row comes first.
void* Image::data() { return storage_.empty() ? nullptr : storage_.data() + originOffset_; }
const void* Image::data() const {
  return storage_.empty() ? nullptr : storage_.data() + originOffset_;
}

void* Image::pixelAddress(int x, int y, std::size_t sampleSize) {
  // Tested before the bounds, so a wrong sample type throws even for a pixel outside the image.
  if (int(sampleSize) != bytesPerSample(depth_)) {
    throw std::logic_error(std::string("pixel access with a ") + std::to_string(sampleSize) +
                           "-byte type on a " + depthName(depth_) + " image");
  }
  if (x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2 ||
      bytesPerPixel() == 0) {
    return nullptr;
  }
  unsigned char* origin = storage_.data() + originOffset_;
  // Widened to long long before multiplying, as the offset may pass an int although one row does
  // not.
  return origin + (long long)(y - bounds_.y1) * rowBytes_ +
         (long long)(x - bounds_.x1) * bytesPerPixel();
}

void Image::fillBytes(unsigned char value) {
  // An image without pixels has no storage, and memset may not be given its null data.
  if (!storage_.empty()) std::memset(storage_.data(), value, storage_.size());
}

// Samples are in the units of the depth: a byte image takes 0 to 255, not 0 to 1, and fractions
// are cut off, so 127.9 is stored as 127.
void Image::fill(const std::vector<double>& samples) {
  const int n = samplesPerPixel(components_);
  if (int(samples.size()) != n) {
    throw std::invalid_argument("fill needs one sample per component");
  }
  for (int y = bounds_.y1; y < bounds_.y2; ++y) {
    for (int x = bounds_.x1; x < bounds_.x2; ++x) {
      for (int c = 0; c < n; ++c) {
        const double v = samples[c];
        switch (depth_) {
          case BitDepth::Byte:
            pixel<unsigned char>(x, y)[c] = static_cast<unsigned char>(v);
            break;
          case BitDepth::Short:
            pixel<unsigned short>(x, y)[c] = static_cast<unsigned short>(v);
            break;
          case BitDepth::Half:
            pixel<unsigned short>(x, y)[c] = toHalf(float(v));
            break;
          case BitDepth::Float:
            pixel<float>(x, y)[c] = float(v);
            break;
          case BitDepth::None:
            break;
        }
      }
    }
  }
}

}  // namespace recurva::host
