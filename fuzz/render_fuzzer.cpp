// One render of the built bundle per input, through the host library: arbitrary parameter
// values (depth ranges kept under 24 levels so a case finishes), render windows, output and
// source bounds anywhere in the int range, row bytes of either sign, render scales, pixel aspect
// ratios, pixel types (two the effect does not render among them), fields, abort and times.
//
// Checked on every input: no exception crosses into the host, every image is released, nothing
// is written outside the window (the output is filled with a sentinel and its rows padded), and
// nothing is read outside the source (AddressSanitizer on its exact-size storage). When the case
// is one the effect renders (its depth, matching images, aligned rows, a time, no abort) it must
// answer OK with the reference renderer's pixels, NaN payloads aside.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_reader.h"
#include "instance_values.h"
#include "interposed_host.h"
#include "recurva/host/host.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"
#include "reference_renderer.h"
#include "resident_bundle.h"

namespace {

namespace host = recurva::host;

constexpr unsigned char kSentinel = 0xA7;

struct Format {
  host::BitDepth depth;
  host::Components components;
  bool rendered;  // one of the six types the effect renders
};

const Format kFormats[] = {
    {host::BitDepth::Byte, host::Components::RGBA, true},
    {host::BitDepth::Short, host::Components::RGBA, true},
    {host::BitDepth::Float, host::Components::RGBA, true},
    {host::BitDepth::Byte, host::Components::Alpha, true},
    {host::BitDepth::Short, host::Components::Alpha, true},
    {host::BitDepth::Float, host::Components::Alpha, true},
    {host::BitDepth::Half, host::Components::RGBA, false},
    {host::BitDepth::Byte, host::Components::RGB, false},
};

const char* const kFields[] = {kOfxImageFieldNone, kOfxImageFieldLower, kOfxImageFieldUpper,
                               kOfxImageFieldBoth};

bool sameFormat(const Format& a, const Format& b) {
  return a.depth == b.depth && a.components == b.components;
}

reference::Depth referenceDepth(host::BitDepth depth) {
  return depth == host::BitDepth::Byte    ? reference::Depth::Byte
         : depth == host::BitDepth::Short ? reference::Depth::Short
                                          : reference::Depth::Float;
}

// The host, the interposer (for abort) and the bundle, loaded and described once per process.
struct World {
  World() : host(settings()), interposer(host) {
    keepBundleResident(RECURVA_BUNDLE_BINARY);
    plugin = host::Plugin::open(host, RECURVA_BUNDLE_BINARY);
    plugin->record().setHost(interposer.ofxHost());
    FUZZ_CHECK(plugin->load() == kOfxStatOK, "load");
    FUZZ_CHECK(plugin->describe() == kOfxStatOK, "describe");
    FUZZ_CHECK(plugin->describeInContext(kOfxImageEffectContextFilter) == kOfxStatOK, "context");
  }
  static host::HostSettings settings() {
    host::HostSettings s;
    s.numCPUs = 4;
    return s;
  }
  host::Host host;
  robust::InterposedHost interposer;
  std::unique_ptr<host::Plugin> plugin;
};

World* gWorld = nullptr;

struct Case {
  Format output;
  Format source;
  bool sourceConnected;
  OfxRectI outputBounds, window, sourceBounds;
  bool sourceTopRowFirst;
  host::ImageLayout outputLayout;
  OfxPointD renderScale;
  double pixelAspectRatio;
  reference::Params params;
  double time;
  const char* field;
  long abortFromPoll;
  std::uint8_t pictureSeed;
  bool rawFloatSource;  // float source filled with raw bits: NaNs, infinities, denormals
};

int width(const OfxRectI& r) { return r.x2 - r.x1; }
int height(const OfxRectI& r) { return r.y2 - r.y1; }

OfxRectI boundsAt(int x1, int y1, int w, int h) { return {x1, y1, x1 + w, y1 + h}; }

Case readCase(ByteReader& r) {
  Case c;
  c.output = kFormats[r.byte() % 8];
  c.source = r.chance(8) ? kFormats[r.byte() % 8] : c.output;
  c.sourceConnected = !r.chance(8);

  // Large enough now and then for the processor to use several threads.
  const bool large = r.chance(6);
  const int w = r.byte() % (large ? 200 : 49);
  const int h = r.byte() % (large ? 120 : 37);
  const int ox = r.coordinate(256), oy = r.coordinate(256);
  c.outputBounds = boundsAt(ox, oy, w, h);

  // Mostly inside the output, sometimes reaching past it, reversed or empty.
  std::int64_t x1 = ox + r.byte() % (w + 1), y1 = oy + r.byte() % (h + 1);
  std::int64_t x2 = x1 + r.byte() % (ox + w - x1 + 1), y2 = y1 + r.byte() % (oy + h - y1 + 1);
  if (r.chance(6)) {
    x1 += r.int8() / 16;
    x2 += r.int8() / 16;
    y1 += r.int8() / 16;
    y2 += r.int8() / 16;
  }
  c.window = {
      ByteReader::clampInt(x1, INT_MIN, INT_MAX), ByteReader::clampInt(y1, INT_MIN, INT_MAX),
      ByteReader::clampInt(x2, INT_MIN, INT_MAX), ByteReader::clampInt(y2, INT_MIN, INT_MAX)};

  const int sw = r.byte() % 49, sh = r.byte() % 37;
  const bool sourceNear = !r.chance(4);
  const int sx = sourceNear ? ByteReader::clampInt(std::int64_t(ox) + r.int8() / 4, INT_MIN,
                                                   std::int64_t(INT_MAX) - 64)
                            : r.coordinate(64);
  const int sy = sourceNear ? ByteReader::clampInt(std::int64_t(oy) + r.int8() / 4, INT_MIN,
                                                   std::int64_t(INT_MAX) - 64)
                            : r.coordinate(64);
  c.sourceBounds = boundsAt(sx, sy, sw, sh);
  c.sourceTopRowFirst = r.chance(2);
  c.outputLayout.rowPaddingBytes = r.byte() % 9;
  c.outputLayout.topRowFirst = r.chance(2);

  switch (r.byte() % 4) {
    case 2:
      c.renderScale = {0.5, 0.5};
      break;
    case 3:
      c.renderScale = {r.number(1.0, 1.0), r.number(1.0, 1.0)};
      break;
    default:
      c.renderScale = {1.0, 1.0};
  }
  switch (r.byte() % 4) {
    case 2:
      c.pixelAspectRatio = r.chance(2) ? 2.0 : 0.5;
      break;
    case 3:
      c.pixelAspectRatio = r.number(1.0, 1.0);
      break;
    default:
      c.pixelAspectRatio = 1.0;
  }

  reference::Params& p = c.params;
  p.layering = r.chance(4) ? r.int32() : r.byte() % 2;
  p.spin = r.chance(4) ? r.int32() : r.int8() % 4;
  p.radius = r.number(20.0, 20.0);
  p.ratio = r.number(0.5, 0.45);
  p.center = {r.number(sx + sw / 2.0, 30.0), r.number(sy + sh / 2.0, 30.0)};
  if (r.chance(3)) {
    // Beyond an edge or a corner of the source, where the levels that reach it are a band
    // bounded on both sides of the depth range.
    const double beyondX = sw / 2.0 + 0.5 + r.byte() % 96 + r.byte() / 256.0;
    const double beyondY = sh / 2.0 + 0.5 + r.byte() % 96 + r.byte() / 256.0;
    const int side = r.byte();
    const double inX = r.int8() / 256.0 * sw, inY = r.int8() / 256.0 * sh;
    p.center.x = sx + sw / 2.0 + ((side & 1) ? (side & 2 ? beyondX : -beyondX) : inX);
    p.center.y = sy + sh / 2.0 + ((side & 1) && (side & 4) ? inY : (side & 8 ? beyondY : -beyondY));
  }
  p.position = {r.number(ox + w / 2.0, 30.0), r.number(oy + h / 2.0, 30.0)};
  p.zoom = r.number(0.0, 2.0);
  p.rotation = r.number(0.0, 1.0);
  p.evolution = r.number(0.0, 1.0);
  p.minDepth = r.chance(4) ? r.int32() : r.int8() % 8;
  p.maxDepth = ByteReader::clampInt(std::int64_t(p.minDepth) + r.int8() % 24, INT_MIN, INT_MAX);

  c.time = r.chance(16) ? std::nan("") : 0.0;
  c.field = kFields[r.byte() % 4];
  c.abortFromPoll = r.chance(8) ? r.byte() % 40 : -1;
  c.pictureSeed = r.byte();
  c.rawFloatSource = r.chance(4);
  return c;
}

std::uint32_t mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  return v ^ (v >> 16);
}

// Every sample of the source, from its position and the seed.
void drawSource(host::Image& image, const Case& c) {
  const int samples = host::samplesPerPixel(image.components());
  const int bytes = host::bytesPerSample(image.depth());
  const bool floats = image.depth() == host::BitDepth::Float;
  for (int y = image.bounds().y1; y < image.bounds().y2; ++y) {
    unsigned char* row = static_cast<unsigned char*>(image.data()) +
                         std::ptrdiff_t(y - image.bounds().y1) * image.rowBytes();
    for (int i = 0; i < width(image.bounds()) * samples; ++i) {
      const std::uint32_t v =
          mix(std::uint32_t(y) * 7919u + std::uint32_t(i) * 31u + c.pictureSeed);
      if (floats && !c.rawFloatSource) {
        const float f = float(v % 3000u) / 1000.0f - 0.5f;
        std::memcpy(row + std::size_t(i) * 4, &f, 4);
      } else {
        std::memcpy(row + std::size_t(i) * bytes, &v, bytes);
      }
    }
  }
}

bool inside(const OfxRectI& w, const OfxRectI& b) {
  return w.x1 >= b.x1 && w.x2 <= b.x2 && w.y1 >= b.y1 && w.y2 <= b.y2;
}
bool empty(const OfxRectI& w) { return w.x1 >= w.x2 || w.y1 >= w.y2; }

// Bytes of row y of an image, from its first pixel.
const unsigned char* rowOf(const host::Image& image, int y) {
  return static_cast<const unsigned char*>(image.data()) +
         std::ptrdiff_t(y - image.bounds().y1) * image.rowBytes();
}

// Nothing outside the window, nor in the padding, may differ from the sentinel; with a window
// the effect does not render at all, nothing anywhere.
void checkWrittenOnlyInside(const host::Image& out, const OfxRectI& window, int padding) {
  const bool renders = !empty(window) && inside(window, out.bounds());
  const int pixelBytes = out.bytesPerPixel();
  for (int y = out.bounds().y1; y < out.bounds().y2; ++y) {
    const unsigned char* row = rowOf(out, y);
    for (int x = out.bounds().x1; x < out.bounds().x2; ++x) {
      if (renders && x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2) continue;
      const unsigned char* px = row + std::ptrdiff_t(x - out.bounds().x1) * pixelBytes;
      for (int i = 0; i < pixelBytes; ++i) {
        FUZZ_CHECK(px[i] == kSentinel, "pixel (%d, %d) outside the window was written", x, y);
      }
    }
    for (int i = 0; i < padding; ++i) {
      FUZZ_CHECK(row[std::ptrdiff_t(width(out.bounds())) * pixelBytes + i] == kSentinel,
                 "padding of row %d was written", y);
    }
  }
}

bool sameSample(const unsigned char* a, const unsigned char* b, int bytes, bool floats) {
  if (floats) {
    float fa, fb;
    std::memcpy(&fa, a, 4);
    std::memcpy(&fb, b, 4);
    if (std::isnan(fa) && std::isnan(fb)) return true;
  }
  return std::memcmp(a, b, bytes) == 0;
}

void checkAgainstReference(const host::Image& out, const host::Image* source, const Case& c) {
  const int pixelBytes = out.bytesPerPixel();
  const int rowBytes = width(out.bounds()) * pixelBytes;
  std::vector<unsigned char> expected(std::size_t(rowBytes) * height(out.bounds()), kSentinel);
  const reference::Depth depth = referenceDepth(out.depth());
  const int components = host::samplesPerPixel(out.components());
  const reference::ImageView dest{expected.empty() ? nullptr : expected.data(), out.bounds(),
                                  rowBytes, depth, components};
  reference::ImageView src{};
  if (source != nullptr) {
    src = {const_cast<void*>(source->data()), source->bounds(), source->rowBytes(), depth,
           components};
  }
  reference::render(source ? &src : nullptr, dest, c.window, {c.renderScale, c.pixelAspectRatio},
                    c.params);
  if (empty(c.window) || !inside(c.window, out.bounds())) return;
  const int sampleBytes = host::bytesPerSample(out.depth());
  const bool floats = out.depth() == host::BitDepth::Float;
  for (int y = c.window.y1; y < c.window.y2; ++y) {
    const unsigned char* got = rowOf(out, y);
    const unsigned char* want = expected.data() + std::size_t(y - out.bounds().y1) * rowBytes;
    for (int x = c.window.x1; x < c.window.x2; ++x) {
      for (int s = 0; s < components; ++s) {
        const std::ptrdiff_t at =
            std::ptrdiff_t(x - out.bounds().x1) * pixelBytes + s * sampleBytes;
        FUZZ_CHECK(sameSample(got + at, want + at, sampleBytes, floats),
                   "pixel (%d, %d) sample %d differs from the reference", x, y, s);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gWorld = new World();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const Case c = readCase(reader);

  host::Instance instance(*gWorld->plugin);
  FUZZ_CHECK(instance.create() == kOfxStatOK, "create");
  render_test::setInstanceValues(instance, c.params);
  instance.setOutputFormat(c.output.depth, c.output.components);
  std::shared_ptr<host::Image> source;
  if (c.sourceConnected) {
    host::ImageLayout layout;
    layout.topRowFirst = c.sourceTopRowFirst;
    source =
        std::make_shared<host::Image>(c.source.depth, c.source.components, c.sourceBounds, layout);
    source->renderScale = c.renderScale;
    source->pixelAspectRatio = c.pixelAspectRatio;
    drawSource(*source, c);
  }
  instance.connectClip(kOfxImageEffectSimpleSourceClipName, source);

  host::RenderRequest request;
  request.time = c.time;
  request.window = c.window;
  request.renderScale = c.renderScale;
  request.field = c.field;
  request.outputBounds = c.outputBounds;
  request.pixelAspectRatio = c.pixelAspectRatio;
  request.outputLayout = c.outputLayout;
  request.outputFill = kSentinel;
  gWorld->interposer.abortFromPoll(c.abortFromPoll);
  const OfxStatus status = instance.render(request);
  gWorld->interposer.abortFromPoll(-1);

  FUZZ_CHECK(gWorld->plugin->exceptionsCrossed() == 0, "an exception crossed into the host");
  FUZZ_CHECK(instance.counters().unreleasedImages == 0, "images kept");
  const host::Image& out = instance.outputImage();
  checkWrittenOnlyInside(out, c.window, c.outputLayout.rowPaddingBytes);

  // Rows that are not a whole number of samples long are refused (kOfxStatErrFormat).
  const bool alignedRows =
      c.outputLayout.rowPaddingBytes % host::bytesPerSample(c.output.depth) == 0;
  const bool wellFormed = c.output.rendered && alignedRows &&
                          (!c.sourceConnected || sameFormat(c.source, c.output)) &&
                          !std::isnan(c.time) && c.abortFromPoll < 0;
  if (wellFormed) {
    FUZZ_CHECK(status == kOfxStatOK, "a well-formed render answered %d", status);
    checkAgainstReference(out, source.get(), c);
  }
  return 0;
}
