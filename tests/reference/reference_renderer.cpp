#include "reference_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace reference {
namespace {

// ---- Complex numbers: OfxPointD read as x = real part, y = imaginary part ----

OfxPointD cAdd(OfxPointD a, OfxPointD b) { return {a.x + b.x, a.y + b.y}; }

OfxPointD cSub(OfxPointD a, OfxPointD b) { return {a.x - b.x, a.y - b.y}; }

OfxPointD cMulS(OfxPointD a, double s) { return {a.x * s, a.y * s}; }

OfxPointD cDivS(OfxPointD a, double s) { return {a.x / s, a.y / s}; }

OfxPointD cDiv(OfxPointD a, OfxPointD b) {
  const double d = b.x * b.x + b.y * b.y;
  return {(a.x * b.x + a.y * b.y) / d, (a.y * b.x - a.x * b.y) / d};
}

OfxPointD cExp(OfxPointD z) {
  const double m = std::exp(z.x);
  return {m * std::cos(z.y), m * std::sin(z.y)};
}

// The modulus is the square root of the sum of squares on purpose: a hypotenuse function
// rounds differently.
OfxPointD cLog(OfxPointD z) {
  return {std::log(std::sqrt(z.x * z.x + z.y * z.y)), std::atan2(z.y, z.x)};
}

// ---- Pixels in memory ----

int bytesPerSample(Depth depth) {
  switch (depth) {
    case Depth::Byte:
      return 1;
    case Depth::Short:
      return 2;
    case Depth::Float:
      return 4;
  }
  return 0;
}

float maxValue(Depth depth) {
  switch (depth) {
    case Depth::Byte:
      return 255.0f;
    case Depth::Short:
      return 65535.0f;
    case Depth::Float:
      return 1.0f;
  }
  return 1.0f;
}

// Pixel indices come in 64 bits so that neighbours one past the 32-bit range are still
// representable (and simply outside).
bool insideBounds(const ImageView& image, std::int64_t x, std::int64_t y) {
  return image.bounds.x1 <= x && x < image.bounds.x2 && image.bounds.y1 <= y && y < image.bounds.y2;
}

// Address of a pixel known to be inside the bounds, in 64-bit arithmetic so that large
// bounds or row strides never overflow.
unsigned char* pixelAddress(const ImageView& image, std::int64_t x, std::int64_t y) {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y - image.bounds.y1) * image.rowBytes;
  const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(x - image.bounds.x1) *
                                image.components * bytesPerSample(image.depth);
  return static_cast<unsigned char*>(image.data) + row + column;
}

double readSample(const unsigned char* pixel, Depth depth, int component) {
  switch (depth) {
    case Depth::Byte:
      return pixel[component];
    case Depth::Short: {
      unsigned short value;
      std::memcpy(&value, pixel + component * sizeof value, sizeof value);
      return value;
    }
    case Depth::Float: {
      float value;
      std::memcpy(&value, pixel + component * sizeof value, sizeof value);
      return value;
    }
  }
  return 0.0;
}

// Clamped to [0, top], not a number to 0, then truncated toward zero.
float clampedProduct(float product, float top) {
  if (!(product > 0.0f)) return 0.0f;
  if (product > top) return top;
  return product;
}

// ---- Filtering ----

// The cubic Hermite step between Ip (d = 0) and In (d = 1), zero slope at both ends.
double cubic(double Ip, double In, double d) {
  return Ip + d * d * ((3 * In - 3 * Ip) + d * (2 * Ip - 2 * In));
}

double limitToUnit(double d) { return std::max(std::min(d, 1.0), 0.0); }

// floor(v - 0.5) as a 32-bit pixel index, or false when v is not finite or the index does not
// fit: such a position lies outside every image.
bool lowerNeighbour(double v, std::int64_t* index) {
  if (!std::isfinite(v)) return false;
  const double lower = std::floor(v - 0.5);
  if (lower < std::numeric_limits<std::int32_t>::min() ||
      lower > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  *index = static_cast<std::int32_t>(lower);
  return true;
}

void setZero(float out[4], int count) {
  for (int c = 0; c < count; ++c) out[c] = 0.0f;
}

// ---- Levels ----

// The level drawn at step k of the level loop (k runs from minDepth to maxDepth).
int levelDrawn(std::int64_t k, const Params& params) {
  if (params.layering == 1) {
    return static_cast<int>(std::int64_t{params.maxDepth} + params.minDepth - k);
  }
  return static_cast<int>(k);
}

bool usableAspectRatio(double par) { return par != 0.0 && std::isfinite(par); }

}  // namespace

OfxPointD canonicalPixelCentre(int x, int y, const Frame& frame) {
  const double sx = frame.renderScale.x;
  const double sy = frame.renderScale.y;
  const double par = frame.pixelAspectRatio;
  return {(static_cast<double>(x) + 0.5) * par / sx, (static_cast<double>(y) + 0.5) / sy};
}

OfxPointD samplePosition(OfxPointD q, int level, const Params& params, const Frame& /*frame*/) {
  // Constants of the spiral.
  const double pi = std::acos(-1.0);
  const double tau = 2 * pi;
  const double r1 = params.radius;
  const double r2 = r1 * params.ratio;
  const double period = std::log(r1 / r2);
  const double alpha = std::atan2(static_cast<double>(params.spin) * period, tau);
  const double c = std::cos(alpha);
  const OfxPointD e = cExp({0.0, alpha});

  // Into the log-polar plane around the output vanishing point.
  const OfxPointD z = cSub(q, params.position);
  OfxPointD w = cLog(z);
  w.x = w.x - period * params.zoom;
  // Together these two multiply w by (1 - i tan alpha): the spiral turn.
  w = cDivS(w, c);
  w = cDiv(w, e);
  w.y = w.y - tau * std::fmod(params.rotation, 1.0);
  w.x = w.x - period * std::fmod(params.evolution, 1.0);
  // Wrap by the period, then place the point at its level.
  w.x = std::fmod(w.x, period);
  w.x = period * static_cast<double>(level) + w.x;

  // Back into the plane, around the source vanishing point.
  OfxPointD s = cExp(w);
  s = cMulS(s, r2);
  s = cAdd(s, params.center);
  return s;
}

OfxPointD samplePixelPosition(OfxPointD q, int level, const Params& params, const Frame& frame) {
  const OfxPointD s = samplePosition(q, level, params, frame);
  const double sx = frame.renderScale.x;
  const double sy = frame.renderScale.y;
  const double par = frame.pixelAspectRatio;
  // Pixel centres land on whole numbers; the sampler adds its own half pixel on top.
  return {s.x * sx / par - 0.5, s.y * sy - 0.5};
}

void sample(const ImageView* source, double x, double y, float out[4]) {
  if (source == nullptr) {
    setZero(out, 4);
    return;
  }
  const int components = source->components;

  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  if (!lowerNeighbour(x, &x0) || !lowerNeighbour(y, &y0)) {
    setZero(out, components);
    return;
  }
  const std::int64_t x1 = x0 + 1;
  const std::int64_t y1 = y0 + 1;
  const double dx = limitToUnit((x - 0.5) - static_cast<double>(x0));
  const double dy = limitToUnit((y - 0.5) - static_cast<double>(y0));

  const unsigned char* p00 =
      insideBounds(*source, x0, y0) ? pixelAddress(*source, x0, y0) : nullptr;
  const unsigned char* p10 =
      insideBounds(*source, x1, y0) ? pixelAddress(*source, x1, y0) : nullptr;
  const unsigned char* p01 =
      insideBounds(*source, x0, y1) ? pixelAddress(*source, x0, y1) : nullptr;
  const unsigned char* p11 =
      insideBounds(*source, x1, y1) ? pixelAddress(*source, x1, y1) : nullptr;
  if (p00 == nullptr && p10 == nullptr && p01 == nullptr && p11 == nullptr) {
    setZero(out, components);
    return;
  }

  for (int c = 0; c < components; ++c) {
    // A neighbour outside the bounds reads as zero: there is no edge extension.
    const double s00 = p00 ? readSample(p00, source->depth, c) : 0.0;
    const double s10 = p10 ? readSample(p10, source->depth, c) : 0.0;
    const double s01 = p01 ? readSample(p01, source->depth, c) : 0.0;
    const double s11 = p11 ? readSample(p11, source->depth, c) : 0.0;
    const double r0 = cubic(s00, s10, dx);
    const double r1 = cubic(s01, s11, dx);
    out[c] = static_cast<float>(cubic(r0, r1, dy));
  }
}

void over(const float back[4], const float front[4], float result[4]) {
  const float* A = back;
  const float* B = front;
  result[3] = static_cast<float>(B[3] + A[3] * (1.0 - B[3]));
  if (result[3] == 0.0f) {
    result[0] = result[1] = result[2] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const float frontPart = B[i] * B[3];  // single precision, as is the next product
    const float backPart = A[i] * A[3];
    result[i] = static_cast<float>((frontPart + backPart * (1.0 - B[3])) / result[3]);
  }
}

void writePixel(const float accumulator[4], Depth depth, int components, void* pixel) {
  unsigned char* bytes = static_cast<unsigned char*>(pixel);
  for (int c = 0; c < components; ++c) {
    switch (depth) {
      case Depth::Byte: {
        const float product = accumulator[c] * 255.0f;
        bytes[c] = static_cast<unsigned char>(clampedProduct(product, 255.0f));
        break;
      }
      case Depth::Short: {
        const float product = accumulator[c] * 65535.0f;
        const unsigned short value = static_cast<unsigned short>(clampedProduct(product, 65535.0f));
        std::memcpy(bytes + c * sizeof value, &value, sizeof value);
        break;
      }
      case Depth::Float: {
        const float value = accumulator[c];
        std::memcpy(bytes + c * sizeof value, &value, sizeof value);
        break;
      }
    }
  }
}

void render(const ImageView* source, const ImageView& dest, OfxRectI window, const Frame& frame,
            const Params& params) {
  const OfxRectI& bounds = dest.bounds;
  const bool inside = bounds.x1 <= window.x1 && window.x2 <= bounds.x2 && bounds.y1 <= window.y1 &&
                      window.y2 <= bounds.y2;
  const bool empty = window.x1 >= window.x2 || window.y1 >= window.y2;
  if (!inside || empty) return;

  const int components = dest.components;
  const float sampleMax = maxValue(dest.depth);
  const bool mappable = usableAspectRatio(frame.pixelAspectRatio);

  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      float accumulator[4] = {0.0f, 0.0f, 0.0f, 0.0f};

      if (mappable) {
        const OfxPointD q = canonicalPixelCentre(x, y, frame);
        // A 64-bit counter, so that the loop ends after maxDepth even at the 32-bit limit.
        for (std::int64_t k = params.minDepth; k <= params.maxDepth; ++k) {
          const int level = levelDrawn(k, params);
          const OfxPointD position = samplePixelPosition(q, level, params, frame);

          float levelSample[4] = {0.0f, 0.0f, 0.0f, 0.0f};
          sample(source, position.x, position.y, levelSample);
          for (int c = 0; c < components; ++c) levelSample[c] = levelSample[c] / sampleMax;
          if (components == 1) {
            // An alpha-only sample stacks as a grey of its own opacity.
            levelSample[1] = levelSample[2] = levelSample[3] = levelSample[0];
          }

          float result[4];
          over(accumulator, levelSample, result);
          for (int c = 0; c < 4; ++c) accumulator[c] = result[c];
        }
      }

      writePixel(accumulator, dest.depth, components, pixelAddress(dest, x, y));
    }
  }
}

}  // namespace reference
