// Other people's plug-ins: the OpenFX SDK's example bundles, loaded, described and rendered
// through the host library in the contexts they declare. Each render is checked against what
// the example computes, worked out here from the input independently of the plug-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"

// Readable names of the cases (gtest would print their bytes, which change every build).
namespace recurva::host {
void PrintTo(BitDepth depth, std::ostream* os) { *os << depthName(depth); }
}  // namespace recurva::host

namespace host_test {
namespace {

using namespace recurva::host;

// The bundle's folder, or empty when the examples are not on this machine.
std::string exampleBundle(const std::string& name) {
  const std::string path = std::string(OFX_SDK_EXAMPLES) + "/" + name + ".ofx.bundle";
  struct stat info {};
  if (std::string(OFX_SDK_EXAMPLES).empty() || stat(path.c_str(), &info) != 0) return "";
  return path;
}

#define REQUIRE_EXAMPLE(path, name)                                                    \
  const std::string path = exampleBundle(name);                                        \
  if (path.empty()) {                                                                  \
    GTEST_SKIP() << "the OpenFX SDK examples are not here (RECURVA_OFX_SDK_EXAMPLES)"; \
  }

double maxOf(BitDepth depth) {
  return depth == BitDepth::Byte ? 255.0 : depth == BitDepth::Short ? 65535.0 : 1.0;
}

double sample(const Image& image, int x, int y, int c) {
  switch (image.depth()) {
    case BitDepth::Byte:
      return image.pixel<unsigned char>(x, y)[c];
    case BitDepth::Short:
      return image.pixel<unsigned short>(x, y)[c];
    default:
      return image.pixel<float>(x, y)[c];
  }
}

void setSample(Image& image, int x, int y, int c, double value) {
  switch (image.depth()) {
    case BitDepth::Byte:
      image.pixel<unsigned char>(x, y)[c] = static_cast<unsigned char>(value);
      break;
    case BitDepth::Short:
      image.pixel<unsigned short>(x, y)[c] = static_cast<unsigned short>(value);
      break;
    default:
      image.pixel<float>(x, y)[c] = static_cast<float>(value);
      break;
  }
}

// A source whose samples run over the whole range of the depth (float a little beyond 0 and 1,
// which nothing may clamp), every pixel and channel different from its neighbours.
std::shared_ptr<Image> patternSource(BitDepth depth, Components components, OfxRectI bounds) {
  auto image = std::make_shared<Image>(depth, components, bounds);
  const int channels = samplesPerPixel(components);
  for (int y = bounds.y1; y < bounds.y2; ++y) {
    for (int x = bounds.x1; x < bounds.x2; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int step = (x * 37 + y * 91 + c * 53) % 256;
        double value =
            depth == BitDepth::Float ? step / 200.0 - 0.1 : std::floor(step / 255.0 * maxOf(depth));
        setSample(*image, x, y, c, value);
      }
    }
  }
  return image;
}

struct PixelType {
  BitDepth depth;
  Components components;
};
void PrintTo(const PixelType& t, std::ostream* os) {
  *os << depthName(t.depth) << " " << componentsName(t.components);
}
const PixelType kPixelTypes[] = {
    {BitDepth::Byte, Components::RGBA},   {BitDepth::Short, Components::RGBA},
    {BitDepth::Float, Components::RGBA},  {BitDepth::Byte, Components::Alpha},
    {BitDepth::Short, Components::Alpha}, {BitDepth::Float, Components::Alpha},
};

// "Byte", "Short", "Float"; "RgbaByte", "AlphaFloat", ...: names of test cases.
std::string depthTestName(BitDepth depth) {
  return std::string(depthName(depth)).substr(std::strlen("OfxBitDepth"));
}

std::string typeName(const PixelType& t) {
  return std::string(t.components == Components::RGBA ? "Rgba" : "Alpha") + depthTestName(t.depth);
}

std::string typeTestName(const ::testing::TestParamInfo<PixelType>& info) {
  return typeName(info.param);
}

// A case of a table and a pixel type, named after both.
template <typename Case>
std::string caseAndTypeTestName(const ::testing::TestParamInfo<std::tuple<Case, PixelType>>& info) {
  return std::get<0>(info.param).what + typeName(std::get<1>(info.param));
}

#if defined(__SANITIZE_ADDRESS__)
// The examples' private C++ runtime takes its emergency pool when the bundle is opened and
// never gives it back (the fault this project's bundle frees at unload); once the bundle is
// closed the leak checker cannot even name it. What they allocate while being opened is theirs.
struct ForeignStaticInitialisation {
  ForeignStaticInitialisation() { __lsan_disable(); }
  ~ForeignStaticInitialisation() { __lsan_enable(); }
};
#else
struct ForeignStaticInitialisation {
  ~ForeignStaticInitialisation() {}
};
#endif

// One example opened into its own host and described in one context.
struct Example {
  Example(const std::string& path, const std::string& context) : context(context) {
    {
      ForeignStaticInitialisation opening;
      plugin = Plugin::open(host, path);
    }
    plugin->loadAndDescribe(context);
  }
  std::unique_ptr<Instance> instance(OfxPointD projectSize = {64.0, 48.0}) {
    InstanceOptions options;
    options.context = context;
    options.projectSize = options.projectExtent = projectSize;
    auto made = std::make_unique<Instance>(*plugin, options);
    const OfxStatus created = made->create();
    // The C API examples leave create-instance unanswered: the default is a success.
    EXPECT_TRUE(created == kOfxStatOK || created == kOfxStatReplyDefault) << created;
    return made;
  }
  Host host;
  std::unique_ptr<Plugin> plugin;
  std::string context;
};

const OfxRectI kFrame{0, 0, 64, 48};

RenderRequest frameRequest(OfxRectI window = kFrame) {
  RenderRequest request;
  request.window = window;
  request.outputBounds = kFrame;
  return request;
}

// Every sample of the window against expected(x, y, c, input sample); the number that differ
// by more than the tolerance, with the first one described.
::testing::AssertionResult matches(const Image& output, OfxRectI window,
                                   const std::function<double(int, int, int)>& expected,
                                   double tolerance = 0.0) {
  int wrong = 0;
  std::string first;
  const int channels = samplesPerPixel(output.components());
  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      for (int c = 0; c < channels; ++c) {
        const double want = expected(x, y, c), got = sample(output, x, y, c);
        if (!(std::fabs(want - got) <= tolerance)) {
          if (wrong++ == 0) {
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                    std::to_string(c) + ": expected " + std::to_string(want) + ", got " +
                    std::to_string(got);
          }
        }
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " samples differ; first at " << first;
}

// Float results may be computed in float or in double by the example: one float step.
double floatTolerance(BitDepth depth) { return depth == BitDepth::Float ? 1e-6 : 0.0; }

// --- Every example in every context it declares -------------------------------------------------

struct Declared {
  const char* bundle;
  const char* identifier;
  std::vector<std::string> contexts;
};
void PrintTo(const Declared& c, std::ostream* os) { *os << c.bundle; }

class DeclaredContexts : public ::testing::TestWithParam<Declared> {};

// Described in each context it declares, an instance is created and renders a frame.
TEST_P(DeclaredContexts, LoadDescribeAndRenderInEach) {
  REQUIRE_EXAMPLE(path, GetParam().bundle);
  for (const std::string& context : GetParam().contexts) {
    SCOPED_TRACE(context);
    Example example(path, context);
    EXPECT_EQ(example.plugin->identifier(), GetParam().identifier);
    EXPECT_EQ(example.plugin->effectDescriptor().getStrings(kOfxImageEffectPropSupportedContexts),
              GetParam().contexts);
    auto instance = example.instance();
    for (const std::string& clip : instance->clipNames()) {
      if (clip != kOfxImageEffectOutputClipName && clip != "Mask") {
        instance->connectClip(clip, patternSource(BitDepth::Byte, Components::RGBA, kFrame));
      }
    }
    EXPECT_EQ(instance->render(frameRequest()), kOfxStatOK);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DeclaredContexts,
    ::testing::Values(Declared{"example-Invert",
                               "uk.co.thefoundry.OfxInvertExample",
                               {kOfxImageEffectContextFilter}},
                      Declared{"example-Basic",
                               "uk.co.thefoundry.BasicGainPlugin",
                               {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}},
                      Declared{"example-Rectangle",
                               "uk.co.thefoundry.GeneratorExample",
                               {kOfxImageEffectContextGenerator, kOfxImageEffectContextFilter,
                                kOfxImageEffectContextGeneral}},
                      Declared{"example-DepthConverter",
                               "uk.co.thefoundry.DepthConverterExample",
                               {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}},
                      Declared{"example-Invert-support",
                               "net.sf.openfx.invertPlugin",
                               {kOfxImageEffectContextFilter}},
                      Declared{"example-Generator-support",
                               "net.sf.openfx.noisePlugin",
                               {kOfxImageEffectContextGenerator, kOfxImageEffectContextGeneral}}),
    [](const ::testing::TestParamInfo<Declared>& info) {
      std::string name = info.param.bundle;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// --- What each computes
// ---------------------------------------------------------------------------

// Invert, C API: 255 minus the input on all four channels, alpha too.
TEST(SdkInvert, IsTheMaximumMinusTheInput) {
  REQUIRE_EXAMPLE(path, "example-Invert");
  Example example(path, kOfxImageEffectContextFilter);
  auto instance = example.instance();
  auto source = patternSource(BitDepth::Byte, Components::RGBA, kFrame);
  instance->connectClip("Source", source);
  const OfxRectI window{5, 3, 60, 40};
  ASSERT_EQ(instance->render(frameRequest(window)), kOfxStatOK);
  EXPECT_TRUE(matches(instance->outputImage(), window,
                      [&](int x, int y, int c) { return 255.0 - sample(*source, x, y, c); }));
}

class SdkInvertSupport : public ::testing::TestWithParam<PixelType> {};

// Invert on the SDK's C++ support library: max - value in every type (float 1 - v, unclamped).
TEST_P(SdkInvertSupport, IsTheMaximumMinusTheInput) {
  REQUIRE_EXAMPLE(path, "example-Invert-support");
  const PixelType type = GetParam();
  Example example(path, kOfxImageEffectContextFilter);
  auto instance = example.instance();
  instance->setOutputFormat(type.depth, type.components);
  auto source = patternSource(type.depth, type.components, kFrame);
  instance->connectClip("Source", source);
  ASSERT_EQ(instance->render(frameRequest()), kOfxStatOK);
  const double max = maxOf(type.depth);
  EXPECT_TRUE(matches(
      instance->outputImage(), kFrame,
      [&](int x, int y, int c) { return max - sample(*source, x, y, c); },
      floatTolerance(type.depth)));
}

INSTANTIATE_TEST_SUITE_P(Types, SdkInvertSupport, ::testing::ValuesIn(kPixelTypes), typeTestName);

// Gain: out = in * s per channel (alpha too), s = scale, or scale * scaleR/G/B/A with the
// components on; integers truncated and clamped to the maximum, floats as they come. Scales
// are binary fractions, so float and double arithmetic give the same product.
struct Gain {
  const char* what;
  double scale;
  bool components;
  double perComponent[4];
};
void PrintTo(const Gain& c, std::ostream* os) { *os << c.what; }

class SdkBasicGain : public ::testing::TestWithParam<std::tuple<Gain, PixelType>> {};

TEST_P(SdkBasicGain, ScalesEveryChannel) {
  REQUIRE_EXAMPLE(path, "example-Basic");
  const Gain& gain = std::get<0>(GetParam());
  const PixelType type = std::get<1>(GetParam());
  Example example(path, kOfxImageEffectContextFilter);
  auto instance = example.instance();
  instance->setOutputFormat(type.depth, type.components);
  auto source = patternSource(type.depth, type.components, kFrame);
  instance->connectClip("Source", source);
  instance->setParam("scale", gain.scale);
  instance->setParam("scaleComponents", gain.components);
  const char* names[] = {"scaleR", "scaleG", "scaleB", "scaleA"};
  for (int c = 0; c < 4; ++c) instance->setParam(names[c], gain.perComponent[c]);
  ASSERT_EQ(instance->render(frameRequest()), kOfxStatOK);
  const double max = maxOf(type.depth);
  EXPECT_TRUE(matches(
      instance->outputImage(), kFrame,
      [&](int x, int y, int c) {
        double s = gain.scale;
        if (gain.components && type.components == Components::RGBA) s *= gain.perComponent[c];
        const double product = sample(*source, x, y, c) * s;
        if (type.depth == BitDepth::Float) return double(float(product));
        return std::clamp(std::trunc(product), 0.0, max);
      },
      floatTolerance(type.depth)));
}

INSTANTIATE_TEST_SUITE_P(
    Gains, SdkBasicGain,
    ::testing::Combine(::testing::Values(Gain{"Brighter", 1.75, false, {1, 1, 1, 1}},
                                         Gain{"Darker", 0.375, false, {2, 2, 2, 2}},
                                         Gain{"PerComponent", 0.5, true, {2, 0.25, 1, 4}}),
                       ::testing::ValuesIn(kPixelTypes)),
    caseAndTypeTestName<Gain>);

// Rectangle, generator context: the rectangle between the corners (canonical, truncated to
// pixels) in colour x max, not premultiplied; zero outside. The corners' defaults are
// normalised: over a 64 x 48 project they are (25.6, 19.2) and (38.4, 28.8).
struct RectangleCase {
  const char* what;
  bool setCorners;
  OfxPointD corner1, corner2;  // canonical, when set
  double colour[4];            // RGBA
  OfxRectI drawn;              // pixels
};
void PrintTo(const RectangleCase& c, std::ostream* os) { *os << c.what; }

class SdkRectangleGenerator
    : public ::testing::TestWithParam<std::tuple<RectangleCase, PixelType>> {};

TEST_P(SdkRectangleGenerator, DrawsTheRectangleInItsColour) {
  REQUIRE_EXAMPLE(path, "example-Rectangle");
  const RectangleCase& c = std::get<0>(GetParam());
  const PixelType type = std::get<1>(GetParam());
  Example example(path, kOfxImageEffectContextGenerator);
  auto instance = example.instance();
  instance->setOutputFormat(type.depth, type.components);
  if (c.setCorners) {
    instance->setParam("corner1", c.corner1);
    instance->setParam("corner2", c.corner2);
  }
  instance->setParam("colour", {c.colour[0], c.colour[1], c.colour[2], c.colour[3]});
  ASSERT_EQ(instance->render(frameRequest()), kOfxStatOK);
  const double max = maxOf(type.depth);
  const OfxRectI r = c.drawn;
  EXPECT_TRUE(matches(
      instance->outputImage(), kFrame,
      [&](int x, int y, int channel) {
        const bool inside = r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2;
        const double colour = c.colour[type.components == Components::Alpha ? 3 : channel];
        return inside ? colour * max : 0.0;
      },
      floatTolerance(type.depth)));
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, SdkRectangleGenerator,
    ::testing::Combine(
        ::testing::Values(RectangleCase{"Defaults", false, {}, {}, {0, 0, 0, 1}, {25, 19, 38, 28}},
                          RectangleCase{"SetCornersReversed",
                                        true,
                                        {50.5, 40.9},
                                        {7.2, 3.0},
                                        {1, 0, 1, 1},
                                        {7, 3, 50, 40}}),
        ::testing::ValuesIn(kPixelTypes)),
    caseAndTypeTestName<RectangleCase>);

class SdkRectangleFilter : public ::testing::TestWithParam<BitDepth> {};

// Filter context, an opaque colour over a premultiplied RGBA source: inside the colour x max
// with alpha at the maximum, outside the source unchanged. (Alpha images at 8 and 16 bits are
// wrong in the example itself: it forgets to divide by the maximum, so they are not checked.)
TEST_P(SdkRectangleFilter, CoversTheSourceWithTheRectangle) {
  REQUIRE_EXAMPLE(path, "example-Rectangle");
  const BitDepth depth = GetParam();
  Example example(path, kOfxImageEffectContextFilter);
  auto instance = example.instance();
  instance->setOutputFormat(depth, Components::RGBA);
  auto source = patternSource(depth, Components::RGBA, kFrame);
  instance->connectClip("Source", source);
  instance->setParam("corner1", OfxPointD{10.0, 5.0});
  instance->setParam("corner2", OfxPointD{40.0, 30.0});
  const double colour[4] = {1, 0, 1, 1};
  instance->setParam("colour", {colour[0], colour[1], colour[2], colour[3]});
  ASSERT_EQ(instance->render(frameRequest()), kOfxStatOK);
  const double max = maxOf(depth);
  EXPECT_TRUE(matches(
      instance->outputImage(), kFrame,
      [&](int x, int y, int c) {
        const bool inside = 10 <= x && x < 40 && 5 <= y && y < 30;
        return inside ? colour[c] * max : sample(*source, x, y, c);
      },
      floatTolerance(depth)));
}

INSTANTIATE_TEST_SUITE_P(Depths, SdkRectangleFilter,
                         ::testing::Values(BitDepth::Byte, BitDepth::Short, BitDepth::Float),
                         [](const ::testing::TestParamInfo<BitDepth>& info) {
                           return depthTestName(info.param);
                         });

class SdkNoise : public ::testing::TestWithParam<PixelType> {};

// Noise, generator context: every channel, alpha too, uniform in [0, max x Noise). The values
// depend on how the window is split into threads, so the test checks the range and the spread.
TEST_P(SdkNoise, IsUniformBelowTheLevel) {
  REQUIRE_EXAMPLE(path, "example-Generator-support");
  const PixelType type = GetParam();
  Example example(path, kOfxImageEffectContextGenerator);
  auto instance = example.instance();
  instance->setOutputFormat(type.depth, type.components);
  instance->setParam("Noise", 0.5);
  ASSERT_EQ(instance->render(frameRequest()), kOfxStatOK);
  const double top = maxOf(type.depth) * 0.5;
  const Image& out = instance->outputImage();
  double low = top, high = 0.0, sum = 0.0;
  int outside = 0, count = 0;
  for (int y = kFrame.y1; y < kFrame.y2; ++y) {
    for (int x = kFrame.x1; x < kFrame.x2; ++x) {
      for (int c = 0; c < samplesPerPixel(type.components); ++c) {
        const double v = sample(out, x, y, c);
        outside += !(v >= 0.0 && v < top);
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
        ++count;
      }
    }
  }
  EXPECT_EQ(outside, 0) << "samples outside [0, " << top << ")";
  EXPECT_LT(low, top * 0.05);
  EXPECT_GT(high, top * 0.95);
  EXPECT_NEAR(sum / count, top / 2, top * 0.05);
}

INSTANTIATE_TEST_SUITE_P(Types, SdkNoise, ::testing::ValuesIn(kPixelTypes), typeTestName);

// Depth converter: its clip preferences ask for the depth its choice names (the host's depths
// in order: byte, short, float), and the host renders into that by itself: the test leaves the
// host's output format at 8-bit (alpha, as the source) and only sets the choice. Alpha 8-bit
// to 16-bit is
// in x 65535 / 255 in integers, to float in x (1 / 255). (RGBA is wrong in the example itself:
// it steps through the source by samples instead of pixels, so it is not checked.)
struct Conversion {
  int choice;
  BitDepth depth;
  BitDepth sourceDepth = BitDepth::Byte;
};
void PrintTo(const Conversion& c, std::ostream* os) {
  *os << "choice " << c.choice << ": " << depthName(c.sourceDepth) << " to " << depthName(c.depth);
}

class SdkDepthConverter : public ::testing::TestWithParam<Conversion> {};

TEST_P(SdkDepthConverter, ConvertsAlphaToTheDepthItAsksFor) {
  REQUIRE_EXAMPLE(path, "example-DepthConverter");
  const Conversion conversion = GetParam();
  Example example(path, kOfxImageEffectContextFilter);
  auto instance = example.instance();
  auto source = patternSource(conversion.sourceDepth, Components::Alpha, kFrame);
  instance->setOutputFormat(conversion.sourceDepth, Components::Alpha);
  instance->connectClip("Source", source);
  instance->setParam("depth", conversion.choice);
  ASSERT_EQ(instance->render(frameRequest()), kOfxStatOK);
  ASSERT_EQ(instance->outputImage().depth(), conversion.depth);
  EXPECT_EQ(instance->clipPreferences().outputDepth, conversion.depth);
  EXPECT_EQ(instance->clipProperties("Output").getString(kOfxImageEffectPropPixelDepth),
            depthName(conversion.depth));
  EXPECT_EQ(instance->clipProperties("Source").getString(kOfxImageEffectPropPixelDepth),
            depthName(conversion.sourceDepth));
  const double from = conversion.sourceDepth == BitDepth::Short ? 65535 : 255;
  EXPECT_TRUE(matches(
      instance->outputImage(), kFrame,
      [&](int x, int y, int c) {
        const double in = sample(*source, x, y, c);
        switch (conversion.depth) {
          case BitDepth::Byte:
            return std::trunc(in * 255 / from);
          case BitDepth::Short:
            return std::trunc(in * 65535 / from);
          default:
            return in / from;
        }
      },
      floatTolerance(conversion.depth)));
}

INSTANTIATE_TEST_SUITE_P(Depths, SdkDepthConverter,
                         ::testing::Values(Conversion{1, BitDepth::Short},
                                           Conversion{2, BitDepth::Float},
                                           Conversion{0, BitDepth::Byte, BitDepth::Short},
                                           Conversion{2, BitDepth::Float, BitDepth::Short}),
                         [](const ::testing::TestParamInfo<Conversion>& info) {
                           return depthTestName(info.param.sourceDepth) + "To" +
                                  depthTestName(info.param.depth);
                         });

}  // namespace
}  // namespace host_test
