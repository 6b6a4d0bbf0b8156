// recurva render --supersample, run as a user runs it, against the plain reference renderer:
// the N x N mean is the mean of the reference's renders at the moved output points, it comes
// much closer than one sample to a 16 x 16 ground truth, and it calms the shimmer of a loop.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_reference.h"
#include "image_fixtures.h"
#include "images/test_card.h"
#include "reference_renderer.h"
#include "rendering/supersample.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::Image;

// Small pictures: big enough for a spiral of many copies, small enough for 16 x 16 reference
// renders of the middle.
constexpr int kWidth = 160;
constexpr int kHeight = 100;
constexpr double kRadius = 60.0;  // in proportion, as the defaults are to a full-size frame
// The middle of the picture, where the copies are smallest and aliasing is worst.
constexpr OfxRectI kInnerCopies{60, 30, 100, 70};
// The copies at most 20 pixels across. Each frame of a loop zooms by 2^(1/24), and in the
// larger copies around these that motion itself, which anti-aliasing keeps, is most of the
// change from frame to frame; here the shimmer is.
constexpr OfxRectI kSmallestCopies{70, 40, 90, 60};

void writeRgba8(const std::string& path, const recurva::cli::Image& picture) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  ASSERT_TRUE(
      out->open(path, OIIO::ImageSpec(picture.width, picture.height, 4, OIIO::TypeDesc::UINT8)));
  for (int y = 0; y < picture.height; ++y) {
    // Files are top row first, the picture bottom row first.
    ASSERT_TRUE(
        out->write_scanline(y, 0, OIIO::TypeDesc::UINT8, picture.row(picture.height - 1 - y)));
  }
  ASSERT_TRUE(out->close());
}

// The test card, drawn at the small size.
void writeTestCard(const std::string& path) {
  writeRgba8(path, recurva::cli::drawTestCard(kWidth, kHeight));
}

// Rings closer and closer together towards the edges (a zone plate), a colour channel each at
// its own rate: detail finer than a pixel of the smaller copies everywhere.
void writeFinePattern(const std::string& path) {
  recurva::cli::Image picture(kWidth, kHeight, 4, recurva::cli::Depth::kByte);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = static_cast<unsigned char*>(picture.row(y));
    for (int x = 0; x < kWidth; ++x) {
      const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
      const double r2 = dx * dx + dy * dy;
      for (int c = 0; c < 3; ++c) {
        const double wave = 0.5 + 0.5 * std::cos(r2 * (0.02 + 0.01 * c));
        row[4 * x + c] = static_cast<unsigned char>(255.0 * wave);
      }
      row[4 * x + 3] = 255;
    }
  }
  writeRgba8(path, picture);
}

// A crop of a photograph full of fine detail (moss), at its own resolution; false when the
// photograph is not given.
bool writePhotoCrop(const std::string& path) {
  const std::string photo = std::string(RECURVA_PHOTOS_DIR) + "/one-stands-out-2560x1600.jpg";
  if (!std::filesystem::exists(photo)) return false;
  OIIO::ImageBuf full(photo);
  const OIIO::ImageBuf crop =
      OIIO::ImageBufAlgo::cut(full, OIIO::ROI(1200, 1200 + kWidth, 700, 700 + kHeight));
  return crop.write(path, OIIO::TypeDesc::UINT8);
}

reference::Depth referenceDepth(BitDepth depth) {
  switch (depth) {
    case BitDepth::Byte:
      return reference::Depth::Byte;
    case BitDepth::Short:
      return reference::Depth::Short;
    default:
      return reference::Depth::Float;
  }
}

reference::ImageView viewOf(Image& image) {
  void* origin = nullptr;
  switch (image.depth()) {
    case BitDepth::Byte:
      origin = image.pixel<unsigned char>(image.bounds().x1, image.bounds().y1);
      break;
    case BitDepth::Short:
      origin = image.pixel<unsigned short>(image.bounds().x1, image.bounds().y1);
      break;
    default:
      origin = image.pixel<float>(image.bounds().x1, image.bounds().y1);
  }
  return {origin, image.bounds(), image.rowBytes(), referenceDepth(image.depth()),
          recurva::host::samplesPerPixel(image.components())};
}

double sampleOf(const Image& image, int x, int y, int c) {
  switch (image.depth()) {
    case BitDepth::Byte:
      return image.pixel<unsigned char>(x, y)[c] / 255.0;
    case BitDepth::Short:
      return image.pixel<unsigned short>(x, y)[c] / 65535.0;
    default:
      return image.pixel<float>(x, y)[c];
  }
}

// Per pixel of a window, four values in unit range: colour multiplied by alpha, then alpha
// (alpha-only pictures: the alpha in all four). Rows from the bottom.
using Premultiplied = std::vector<double>;

// Where the spiral sits: both vanishing points at the picture's centre unless said otherwise.
struct Scene {
  double scale = 1.0;
  OfxPointD center{kWidth / 2.0, kHeight / 2.0};
  OfxPointD position{kWidth / 2.0, kHeight / 2.0};
};

// The mean of the plain reference renderer's renders of `window`, one for each of n x n
// sample points evenly spread over every pixel: the output point moved against the samples,
// the colour averaged premultiplied. Written here on its own, not with the command line's code.

Premultiplied referenceMean(const Image& source, OfxRectI window, int n, const Scene& scene = {}) {
  Image sourceCopy = source;
  const reference::ImageView sourceView = viewOf(sourceCopy);
  reference::Frame frame;
  frame.renderScale = {scene.scale, scene.scale};
  const int width = window.x2 - window.x1;
  const int height = window.y2 - window.y1;
  Premultiplied sums(static_cast<std::size_t>(width) * height * 4, 0.0);
  const bool alphaOnly = source.components() == Components::Alpha;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      reference::Params params;
      params.radius = kRadius;
      params.center = scene.center;
      params.position = {scene.position.x - ((i + 0.5) / n - 0.5) / scene.scale,
                         scene.position.y - ((j + 0.5) / n - 0.5) / scene.scale};
      Image render(source.depth(), source.components(), window);
      reference::render(&sourceView, viewOf(render), window, frame, params);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          double* sum = &sums[(static_cast<std::size_t>(y) * width + x) * 4];
          const int px = window.x1 + x, py = window.y1 + y;
          const double alpha = sampleOf(render, px, py, alphaOnly ? 0 : 3);
          for (int c = 0; c < 3; ++c)
            sum[c] += alphaOnly ? alpha : sampleOf(render, px, py, c) * alpha;
          sum[3] += alpha;
        }
      }
    }
  }
  for (double& sum : sums) sum /= n * n;
  return sums;
}

// What a written file holds over `window` (rows from the bottom, the picture `height` tall),
// premultiplied like referenceMean.
Premultiplied fileWindow(const FilePixels& file, OfxRectI window) {
  Premultiplied values;
  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      const int row = file.height - 1 - y;
      if (file.channels == 1) {
        values.insert(values.end(), 4, file.at(x, row, 0));
        continue;
      }
      // RGB in, RGB out where the render is opaque: a missing alpha is an opaque one.
      const double alpha = file.channels > 3 ? file.at(x, row, 3) : 1.0;
      for (int c = 0; c < 3; ++c) values.push_back(file.at(x, row, c) * alpha);
      values.push_back(alpha);
    }
  }
  return values;
}

double rmsDifference(const Premultiplied& a, const Premultiplied& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / a.size());
}

double largestDifference(const Premultiplied& a, const Premultiplied& b) {
  double largest = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

std::vector<std::string> renderArguments(const std::string& input, const std::string& output,
                                         std::vector<std::string> more) {
  std::vector<std::string> arguments = {"render", input, output, "--radius",
                                        std::to_string(kRadius)};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// --- the mean is the mean of exact renders at the moved points -----------------------------

struct ExactCase {
  const char* name;  // what it guards
  std::vector<std::string> options;
  const char* output;
  OIIO::TypeDesc::BASETYPE readAs;
  bool alpha;
  double scale;
  double tolerance;  // the write-out's truncation of a mean the two sides form in other orders
};

void PrintTo(const ExactCase& c, std::ostream* out) { *out << c.name; }

class SupersampleMean : public testing::TestWithParam<ExactCase> {};

TEST_P(SupersampleMean, IsTheMeanOfTheReferenceRendersAtTheMovedOutputPoints) {
  const ExactCase& c = GetParam();
  TempFolder folder;
  writeTestCard(folder.file("card.png"));
  const CommandResult result =
      runRecurva(renderArguments("card.png", c.output, c.options), folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  Image source = sourceFromFile(folder.file("card.png"), c.readAs);
  const int width = static_cast<int>(std::ceil(kWidth * c.scale - 1e-9));
  const int height = static_cast<int>(std::ceil(kHeight * c.scale - 1e-9));
  if (c.scale != 1.0) source = resizedTo(source, width, height);
  if (c.alpha) source = alphaOnly(source);
  const OfxRectI whole{0, 0, width, height};
  const Premultiplied expected = referenceMean(source, whole, 3, Scene{c.scale});
  const Premultiplied written = fileWindow(readFile(folder.file(c.output)), whole);
  EXPECT_LE(largestDifference(written, expected), c.tolerance) << c.name;
  // And the moved renders do differ from one sample per pixel, or the test would prove little.
  const Premultiplied single = referenceMean(source, whole, 1, Scene{c.scale});
  EXPECT_GT(rmsDifference(single, expected), 0.01) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Supersample, SupersampleMean,
                         testing::Values(ExactCase{"8-bit",
                                                   {"--supersample", "3"},
                                                   "out.png",
                                                   OIIO::TypeDesc::UINT8,
                                                   false,
                                                   1.0,
                                                   2.0 / 255},
                                         ExactCase{"float",
                                                   {"--supersample", "3", "--depth", "float"},
                                                   "out.exr",
                                                   OIIO::TypeDesc::FLOAT,
                                                   false,
                                                   1.0,
                                                   1e-5},
                                         ExactCase{"16-bit",
                                                   {"--supersample", "3", "--depth", "16"},
                                                   "out.tif",
                                                   OIIO::TypeDesc::UINT16,
                                                   false,
                                                   1.0,
                                                   2.0 / 65535},
                                         ExactCase{"alpha only: a plain mean of the one channel",
                                                   {"--supersample", "3", "--alpha"},
                                                   "out.png",
                                                   OIIO::TypeDesc::UINT8,
                                                   true,
                                                   1.0,
                                                   2.0 / 255},
                                         ExactCase{
                                             "at half scale a pixel offset is two canonical units",
                                             {"--supersample", "3", "--scale", "0.5"},
                                             "out.png",
                                             OIIO::TypeDesc::UINT8,
                                             false,
                                             0.5,
                                             2.0 / 255}));

TEST(Supersample, OneSamplePerSideIsTheRenderWithoutIt) {
  TempFolder folder;
  writeTestCard(folder.file("card.png"));
  for (const char* output : {"plain.exr", "one.exr"}) {
    std::vector<std::string> more = {"--depth", "float"};
    if (std::string(output) == "one.exr") more.insert(more.end(), {"--supersample", "1"});
    const CommandResult result =
        runRecurva(renderArguments("card.png", output, more), folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }
  const FilePixels plain = readFile(folder.file("plain.exr"));
  const FilePixels one = readFile(folder.file("one.exr"));
  EXPECT_EQ(plain.values, one.values);
}

TEST(Supersample, KeyframedOutputPointHoldsInEveryFrameOfASequence) {
  TempFolder folder;
  writeTestCard(folder.file("card.png"));
  const CommandResult result = runRecurva(
      renderArguments("card.png", "seq.#.png",
                      {"--supersample", "2", "--frames", "1-3", "--position", "1:60,40;3:100,60"}),
      folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const Image source = sourceFromFile(folder.file("card.png"), OIIO::TypeDesc::UINT8);
  const OfxRectI whole{0, 0, kWidth, kHeight};
  for (int frame = 1; frame <= 3; ++frame) {
    // The centre stays at the picture's centre; only the output point moves.
    Scene scene;
    scene.position = {60.0 + 20.0 * (frame - 1), 40.0 + 10.0 * (frame - 1)};
    const Premultiplied expected = referenceMean(source, whole, 2, scene);
    const std::string name = "seq." + std::to_string(frame) + ".png";
    EXPECT_LE(largestDifference(fileWindow(readFile(folder.file(name)), whole), expected),
              2.0 / 255)
        << name;
  }
}

// --- closer to the picture the pixels stand for --------------------------------------------

struct AccuracyCase {
  const char* name;
  enum class Picture { kTestCard, kFinePattern, kPhoto } picture;
  const char* depthOption;
  const char* extension;
  OIIO::TypeDesc::BASETYPE readAs;
};

void PrintTo(const AccuracyCase& c, std::ostream* out) { *out << c.name; }

class SupersampleAccuracy : public testing::TestWithParam<AccuracyCase> {};

// Against 16 x 16 reference samples per pixel over the inner copies, four per side must have
// at most 0.4 times the RMS error of one.
TEST_P(SupersampleAccuracy, FourPerSideHasAtMostFourTenthsTheErrorOfOne) {
  const AccuracyCase& c = GetParam();
  TempFolder folder;
  switch (c.picture) {
    case AccuracyCase::Picture::kPhoto:
      if (!writePhotoCrop(folder.file("in.png"))) {
        GTEST_SKIP() << "the photograph is not in '" << RECURVA_PHOTOS_DIR
                     << "' (configure with RECURVA_FIXTURES_DIR)";
      }
      break;
    case AccuracyCase::Picture::kFinePattern:
      writeFinePattern(folder.file("in.png"));
      break;
    case AccuracyCase::Picture::kTestCard:
      writeTestCard(folder.file("in.png"));
      break;
  }
  const std::string one = std::string("one") + c.extension;
  const std::string four = std::string("four") + c.extension;
  for (const auto& [output, n] : {std::pair{one, "1"}, std::pair{four, "4"}}) {
    const CommandResult result = runRecurva(
        renderArguments("in.png", output, {"--depth", c.depthOption, "--supersample", n}),
        folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }
  const Image source = sourceFromFile(folder.file("in.png"), c.readAs);
  const Premultiplied truth = referenceMean(source, kInnerCopies, 16);
  const double errorOfOne =
      rmsDifference(fileWindow(readFile(folder.file(one)), kInnerCopies), truth);
  const double errorOfFour =
      rmsDifference(fileWindow(readFile(folder.file(four)), kInnerCopies), truth);
  RecordProperty("rms_error_one", std::to_string(errorOfOne));
  RecordProperty("rms_error_four", std::to_string(errorOfFour));
  EXPECT_GT(errorOfOne, 0.02) << c.name << ": the crop must alias, or the test shows nothing";
  EXPECT_LE(errorOfFour, 0.4 * errorOfOne) << c.name << ": one per pixel " << errorOfOne;
}

INSTANTIATE_TEST_SUITE_P(
    Supersample, SupersampleAccuracy,
    testing::Values(AccuracyCase{"test card, 8-bit", AccuracyCase::Picture::kTestCard, "8", ".png",
                                 OIIO::TypeDesc::UINT8},
                    AccuracyCase{"test card, float", AccuracyCase::Picture::kTestCard, "float",
                                 ".exr", OIIO::TypeDesc::FLOAT},
                    AccuracyCase{"fine rings, 8-bit", AccuracyCase::Picture::kFinePattern, "8",
                                 ".png", OIIO::TypeDesc::UINT8},
                    AccuracyCase{"fine rings, float", AccuracyCase::Picture::kFinePattern, "float",
                                 ".exr", OIIO::TypeDesc::FLOAT},
                    AccuracyCase{"photograph, 8-bit", AccuracyCase::Picture::kPhoto, "8", ".png",
                                 OIIO::TypeDesc::UINT8},
                    AccuracyCase{"photograph, float", AccuracyCase::Picture::kPhoto, "float",
                                 ".exr", OIIO::TypeDesc::FLOAT}));

// --- a calmer loop -------------------------------------------------------------------------

// The mean absolute difference from each frame of a loop to the next (the last to the first),
// over the smallest copies, premultiplied.
double loopShimmer(const std::string& folder, const std::string& samplesPerSide) {
  const int frames = 24;
  const CommandResult result = runRecurva(
      renderArguments("card.png", "loop" + samplesPerSide + ".####.png",
                      {"--loop", std::to_string(frames), "--supersample", samplesPerSide}),
      folder);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::vector<Premultiplied> loop;
  for (int frame = 0; frame < frames; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/loop%s.%04d.png", samplesPerSide.c_str(), frame);
    loop.push_back(fileWindow(readFile(folder + name), kSmallestCopies));
  }
  double sum = 0.0;
  std::size_t count = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const Premultiplied& a = loop[frame];
    const Premultiplied& b = loop[(frame + 1) % frames];
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    count += a.size();
  }
  return sum / count;
}

TEST(Supersample, FourPerSideHalvesTheShimmerOfALoop) {
  TempFolder folder;
  writeTestCard(folder.file("card.png"));
  const double one = loopShimmer(folder.path().string(), "1");
  const double four = loopShimmer(folder.path().string(), "4");
  RecordProperty("shimmer_one", std::to_string(one));
  RecordProperty("shimmer_four", std::to_string(four));
  EXPECT_LE(four, 0.5 * one) << "one per pixel " << one << ", four per side " << four;
}

// --- stopped ---------------------------------------------------------------------------------

// Once the request's abort flag turns true, no more of a frame's N x N renders are made: that
// is how a supersampled frame that is no longer wanted (the preview's, overtaken by a newer
// one) stops between its renders; the host's abort stops the render under way.
TEST(Supersample, NoRenderFollowsTheOneTheAbortFlagTurnedTrueIn) {
  recurva::host::Instance instance(sharedPlugin(), recurva::host::InstanceOptions{});
  ASSERT_EQ(instance.create(), kOfxStatOK);
  const Image frame(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 2, 2});
  for (const int flagAt : {-1, 0, 5}) {  // the render during which the flag turns true
    SCOPED_TRACE(flagAt);
    recurva::cli::Supersampler supersampler(instance, 4, {0});
    std::atomic<bool> abort{false};
    recurva::host::RenderRequest request;
    request.abortFlag = &abort;
    int renders = 0;
    supersampler.render(request, [&]() -> const Image& {
      if (renders++ == flagAt) abort = true;
      return frame;
    });
    EXPECT_EQ(renders, flagAt < 0 ? 16 : flagAt + 1);
  }
}

// --- refused ---------------------------------------------------------------------------------

TEST(Supersample, RefusesOutOfRangeValuesInOneLineAndWritesNothing) {
  TempFolder folder;
  for (const char* value : {"0", "-2", "nan", "17", "1.5"}) {
    const CommandResult result =
        runRecurva({"render", "--test-card", "out.png", "--supersample", value}, folder.path().string());
    EXPECT_EQ(result.exitStatus, 2) << value;
    EXPECT_EQ(lineCount(result.err), 1) << value << ": " << result.err;
    EXPECT_NE(result.err.find("--supersample"), std::string::npos) << result.err;
  }
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace cli_test
