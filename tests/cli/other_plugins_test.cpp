// The command line with other people's plug-ins: the OpenFX SDK's example bundles described
// by `recurva info --plugin` and rendered by `recurva render --plugin`, options made from
// their own parameters. Renders are checked against what each example computes, worked out
// here from the input file. Skipped where the examples are not on this machine. A copy filter
// built into the scripted test plug-in stands for any plug-in that is not Recurva everywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

std::string exampleBundle(const std::string& name) {
  const std::string folder = OFX_SDK_EXAMPLES;
  const std::string path = folder + "/" + name + ".ofx.bundle";
  struct stat info {};
  return !folder.empty() && stat(path.c_str(), &info) == 0 ? path : "";
}

// The examples' private C++ runtime takes its emergency pool when the bundle is opened and
// never gives it back (the fault this project's bundle frees at unload). In a build with the
// leak checker the command would fail at exit for it: the checker is off in the commands
// these tests run.
void ignoreForeignLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string all = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
  setenv("ASAN_OPTIONS", all.c_str(), 1);
#endif
}

#define REQUIRE_EXAMPLE(path, name)                                                    \
  const std::string path = exampleBundle(name);                                        \
  if (path.empty()) {                                                                  \
    GTEST_SKIP() << "the OpenFX SDK examples are not here (RECURVA_OFX_SDK_EXAMPLES)"; \
  }                                                                                    \
  ignoreForeignLeaks()

constexpr const char* kFilter = "OfxImageEffectContextFilter";
constexpr const char* kGeneral = "OfxImageEffectContextGeneral";
constexpr const char* kGenerator = "OfxImageEffectContextGenerator";

struct Described {
  const char* bundle;
  const char* identifier;
  std::vector<std::string> parameters;  // in definition order
  std::vector<std::string> contexts;    // as offered
  const char* describedContext;         // the one its clips and parameters are described in
};

void PrintTo(const Described& c, std::ostream* os) { *os << c.bundle; }

class InfoOfAnotherPlugin : public ::testing::TestWithParam<Described> {};

TEST_P(InfoOfAnotherPlugin, DescribesItsIdentityAndParameters) {
  REQUIRE_EXAMPLE(path, GetParam().bundle);
  TempFolder folder;
  const CommandResult result = runRecurva({"info", "--json", "--plugin", path}, folder.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const nlohmann::json info = nlohmann::json::parse(result.out);
  EXPECT_EQ(info.at("identifier").get<std::string>(), GetParam().identifier);
  std::vector<std::string> names;
  for (const nlohmann::json& param : info.at("parameters")) {
    names.push_back(param.at("name").get<std::string>());
  }
  EXPECT_EQ(names, GetParam().parameters);
  EXPECT_EQ(info.at("contexts").get<std::vector<std::string>>(), GetParam().contexts);
  EXPECT_EQ(info.at("describedContext").get<std::string>(), GetParam().describedContext);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, InfoOfAnotherPlugin,
    ::testing::Values(
        Described{"example-Invert", "uk.co.thefoundry.OfxInvertExample", {}, {kFilter}, kFilter},
        Described{"example-Basic",
                  "uk.co.thefoundry.BasicGainPlugin",
                  {"scale", "scaleComponents", "componentScales", "scaleR", "scaleG", "scaleB",
                   "scaleA", "Main"},
                  {kFilter, kGeneral},
                  kFilter},
        // A generator that is a filter too is described as the filter it renders as.
        Described{"example-Rectangle",
                  "uk.co.thefoundry.GeneratorExample",
                  {"corner1", "corner2", "colour"},
                  {kGenerator, kFilter, kGeneral},
                  kFilter},
        Described{"example-DepthConverter",
                  "uk.co.thefoundry.DepthConverterExample",
                  {"depth"},
                  {kFilter, kGeneral},
                  kFilter},
        Described{"example-Invert-support", "net.sf.openfx.invertPlugin", {}, {kFilter}, kFilter},
        // Not a filter: described in the first context it offers.
        Described{"example-Generator-support",
                  "net.sf.openfx.noisePlugin",
                  {"Noise", "Controls"},
                  {kGenerator, kGeneral},
                  kGenerator}),
    [](const ::testing::TestParamInfo<Described>& info) {
      std::string name = info.param.bundle;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

// A generator is not a filter: info describes it, with the contexts it offers, and render
// refuses it in one line saying so instead of failing on the way.
TEST(InfoOfAnotherPlugin, AGeneratorIsDescribedButNotRendered) {
  REQUIRE_EXAMPLE(path, "example-Generator-support");
  TempFolder folder;
  const CommandResult info = runRecurva({"info", "--plugin", path}, folder.path());
  EXPECT_EQ(info.exitStatus, 0) << info.err;
  EXPECT_NE(info.out.find("contexts    OfxImageEffectContextGenerator, "
                          "OfxImageEffectContextGeneral"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  Output: "), std::string::npos) << info.out;
  const CommandResult render = runRecurva({"render", "out.png", "--plugin", path}, folder.path());
  EXPECT_EQ(render.exitStatus, 1);
  EXPECT_EQ(lineCount(render.err), 1) << render.err;
  EXPECT_NE(render.err.find("is not a filter"), std::string::npos) << render.err;
  EXPECT_NE(render.err.find("OfxImageEffectContextGenerator"), std::string::npos) << render.err;
  EXPECT_EQ(folder.names(), std::vector<std::string>{}) << "nothing is written";
}

// Every example bundle of the SDK there is, whatever its contexts, is described.
TEST(InfoOfAnotherPlugin, EveryExampleIsDescribed) {
  REQUIRE_EXAMPLE(any, "example-Invert");
  TempFolder folder;
  int described = 0;
  for (const auto& entry : std::filesystem::directory_iterator(OFX_SDK_EXAMPLES)) {
    if (entry.path().extension() != ".bundle") continue;
    const CommandResult result =
        runRecurva({"info", "--json", "--plugin", entry.path().string()}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << entry.path() << ": " << result.err;
    if (result.exitStatus == 0) {
      EXPECT_FALSE(nlohmann::json::parse(result.out).at("contexts").empty()) << entry.path();
      ++described;
    }
  }
  EXPECT_GE(described, 6);
}

// Invert turns an opaque picture's alpha to 0: an OpenEXR file of it holds no colour, since its
// colour is associated (premultiplied) and light under no alpha would be added in a composite.
TEST(RenderAnotherPlugin, NoColourUnderNoAlphaInOpenExr) {
  REQUIRE_EXAMPLE(path, "example-Invert");
  TempFolder folder;
  writeFixture(folder.file("in.png"), 16, 8, 3, OIIO::TypeDesc::UINT8);
  const CommandResult result =
      runRecurva({"render", "in.png", "out.exr", "--quiet", "--plugin", path}, folder.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const FilePixels out = readFile(folder.file("out.exr"));
  ASSERT_EQ(out.channels, 4);
  int lit = 0;
  for (std::size_t i = 0; i < out.values.size(); i += 4) {
    EXPECT_EQ(out.values[i + 3], 0.0f);
    for (int c = 0; c < 3; ++c) lit += out.values[i + c] != 0.0f ? 1 : 0;
  }
  EXPECT_EQ(lit, 0);
}

// An opaque RGB picture (alpha 1 once read, so premultiplying changes nothing) rendered into
// an OpenEXR file with --keep-values, which stores what the effect wrote as it is (without it
// the colour would be multiplied by alpha the examples compute, which Invert turns to 0).
struct RenderCase {
  const char* what;
  const char* bundle;
  std::vector<std::string> options;
  // The output sample from the input's (colour in unit range, c 0-2; alpha 1) at x, y
  // (canonical pixels, y from the bottom).
  std::function<double(double in, int c, int x, int y)> expected;
  double tolerance;  // a half float's step where the example renders 8-bit
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.what; }

class RenderAnotherPlugin : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderAnotherPlugin, ComputesWhatTheExampleSays) {
  const RenderCase& c = GetParam();
  REQUIRE_EXAMPLE(path, c.bundle);
  TempFolder folder;
  const int width = 16, height = 8;
  writeFixture(folder.file("in.png"), width, height, 3, OIIO::TypeDesc::UINT8);
  std::vector<std::string> arguments{"render",   "in.png", "out.exr",      "--quiet",
                                     "--plugin", path,     "--keep-values"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const CommandResult result = runRecurva(arguments, folder.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const FilePixels in = readFile(folder.file("in.png"));
  const FilePixels out = readFile(folder.file("out.exr"));
  ASSERT_EQ(out.width, width);
  ASSERT_EQ(out.height, height);
  // RGB in, RGB out where the render is opaque: a missing alpha is an opaque one.
  ASSERT_GE(out.channels, 3);
  int wrong = 0;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        const double input = ch < 3 ? in.at(x, row, ch) : 1.0;
        const double want = c.expected(input, ch, x, height - 1 - row);
        const double got = ch < out.channels ? out.at(x, row, ch) : 1.0;
        if (!(std::fabs(got - want) <= c.tolerance)) {
          if (wrong++ == 0) {
            ADD_FAILURE() << "at (" << x << ", row " << row << ") channel " << ch << ": expected "
                          << want << ", got " << got;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

const double kHalfStep = 1.0 / 1024;

INSTANTIATE_TEST_SUITE_P(
    Examples, RenderAnotherPlugin,
    ::testing::Values(
        // Invert (C API, 8-bit only): the maximum minus the input on all four channels.
        RenderCase{"Invert",
                   "example-Invert",
                   {},
                   [](double in, int, int, int) { return 1 - in; },
                   kHalfStep},
        RenderCase{"InvertSupportFloat",
                   "example-Invert-support",
                   {"--depth", "float"},
                   [](double in, int, int, int) { return 1 - in; },
                   1e-6},
        // Gain: every channel times the scale (its option is renamed, --scale being the
        // command's own); the components' own scales on top with scaleComponents.
        RenderCase{"Gain",
                   "example-Basic",
                   {"--depth", "float", "--param-scale", "0.5"},
                   [](double in, int, int, int) { return in * 0.5; },
                   1e-6},
        RenderCase{"GainPerComponent",
                   "example-Basic",
                   {"--depth", "float", "--param-scale", "0.5", "--scale-components", "on",
                    "--scale-r", "2", "--scale-b", "0.25"},
                   [](double in, int c, int, int) {
                     const double own[4] = {2, 1, 0.25, 1};
                     return in * 0.5 * own[c];
                   },
                   1e-6},
        // Rectangle over the source: inside the corners (canonical pixels) the opaque colour,
        // outside the source as it was.
        RenderCase{
            "Rectangle",
            "example-Rectangle",
            {"--depth", "float", "--corner1", "4,2", "--corner2", "12,6", "--colour", "1,0,1,1"},
            [](double in, int c, int x, int y) {
              const double colour[4] = {1, 0, 1, 1};
              return 4 <= x && x < 12 && 2 <= y && y < 6 ? colour[c] : in;
            },
            1e-6},
        // The defaults are normalised over the picture: (0.4, 0.4) to (0.6, 0.6) of 16 x 8
        // is pixels [6, 9) x [3, 4), in opaque black.
        RenderCase{"RectangleDefaults",
                   "example-Rectangle",
                   {"--depth", "float"},
                   [](double in, int c, int x, int y) {
                     return 6 <= x && x < 9 && y == 3 ? (c == 3 ? 1.0 : 0.0) : in;
                   },
                   1e-6}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.what); });

// DepthConverter asks, in its clip preferences, for the output depth its choice names; the
// file is written in that depth whatever the input's. Alpha only (its RGBA is faulty itself).
struct Conversion {
  const char* what;
  OIIO::TypeDesc input;
  std::vector<std::string> options;
  const char* output;
  OIIO::TypeDesc stored;
  double inMax, outMax;  // 0 for float
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.what; }

class ConvertDepthWithAnotherPlugin : public ::testing::TestWithParam<Conversion> {};

TEST_P(ConvertDepthWithAnotherPlugin, WritesTheDepthThePlugInAsksFor) {
  const Conversion& c = GetParam();
  REQUIRE_EXAMPLE(path, "example-DepthConverter");
  TempFolder folder;
  const int width = 16, height = 8;
  writeFixture(folder.file("in.tif"), width, height, 4, c.input);
  std::vector<std::string> arguments{"render",  "in.tif",   c.output, "--quiet",
                                     "--alpha", "--plugin", path};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const CommandResult result = runRecurva(arguments, folder.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const FilePixels in = readFile(folder.file("in.tif"));
  const FilePixels out = readFile(folder.file(c.output));
  ASSERT_EQ(out.channels, 1);
  EXPECT_EQ(out.stored, c.stored);
  int wrong = 0;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      // Integer to integer in integers, truncating; to float over the input's maximum.
      const double alpha = std::round(in.at(x, row, 3) * c.inMax);
      const double want =
          c.outMax > 0 ? std::trunc(alpha * c.outMax / c.inMax) / c.outMax : alpha / c.inMax;
      if (!(std::fabs(out.at(x, row, 0) - want) <= 1e-6) && wrong++ == 0) {
        ADD_FAILURE() << "at (" << x << ", row " << row << "): expected " << want << ", got "
                      << out.at(x, row, 0);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, ConvertDepthWithAnotherPlugin,
                         ::testing::Values(Conversion{"ByteToShort",
                                                      OIIO::TypeDesc::UINT8,
                                                      {"--param-depth", "1"},
                                                      "out.tif",
                                                      OIIO::TypeDesc::UINT16,
                                                      255,
                                                      65535},
                                           Conversion{"ByteToFloat",
                                                      OIIO::TypeDesc::UINT8,
                                                      {"--param-depth", "2"},
                                                      "out.exr",
                                                      OIIO::TypeDesc::FLOAT,
                                                      255,
                                                      0},
                                           Conversion{"ShortToByte",
                                                      OIIO::TypeDesc::UINT16,
                                                      {"--param-depth", "0"},
                                                      "out.tif",
                                                      OIIO::TypeDesc::UINT8,
                                                      65535,
                                                      255}),
                         [](const ::testing::TestParamInfo<Conversion>& info) {
                           return std::string(info.param.what);
                         });

struct CopyCase {
  const char* what;
  std::vector<std::string> options;
  const char* refusal;  // what the one-line refusal names; null when it renders
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.what; }

class CopyFilterPlugin : public ::testing::TestWithParam<CopyCase> {};

// The copy filter has no output point: one sample per pixel is its own plain render, the input
// as it was; more samples are refused before anything is read.
TEST_P(CopyFilterPlugin, RendersOneSampleAndRefusesMore) {
  const CopyCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.exr"), 12, 7, 4, OIIO::TypeDesc::FLOAT);
  // The values as stored: OpenEXR's alpha divided out and multiplied in again would round.
  std::vector<std::string> arguments{"render",        "in.exr",   "out.exr",
                                     "--keep-values", "--plugin", COPY_FILTER_PLUGIN};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const CommandResult result = runRecurva(arguments, folder.path());
  if (c.refusal) {
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.exr"});
    return;
  }
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const FilePixels in = readFile(folder.file("in.exr"));
  const FilePixels out = readFile(folder.file("out.exr"));
  ASSERT_EQ(out.width, in.width);
  ASSERT_EQ(out.height, in.height);
  ASSERT_EQ(out.channels, in.channels);
  EXPECT_TRUE(out.values == in.values) << "the copy differs from its source";
}

// The copy filter asks to be a single instance and refuses a second: the frames of a sequence,
// which may otherwise render on two instances at once, all go to its one instance.
TEST(OwnPlugin, ASingleInstancePluginGetsTheFramesOfASequenceInOrder) {
  TempFolder folder;
  writeFixture(folder.file("in.exr"), 12, 7, 4, OIIO::TypeDesc::FLOAT);
  const CommandResult result = runRecurva({"render", "in.exr", "f.#.exr", "--frames", "0-11",
                                           "--keep-values", "--plugin", COPY_FILTER_PLUGIN},
                                          folder.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(folder.names().size(), 13u) << "every frame";
}

INSTANTIATE_TEST_SUITE_P(
    OwnPlugin, CopyFilterPlugin,
    ::testing::Values(CopyCase{"no supersampling asked for", {}, nullptr},
                      CopyCase{"one sample asked for", {"--supersample", "1"}, nullptr},
                      CopyCase{"four samples", {"--supersample", "2"}, "'position'"}));

}  // namespace
}  // namespace cli_test
