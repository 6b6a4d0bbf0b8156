// Video outputs: frames streamed to ffmpeg. Checked with ffmpeg's own tools: ffprobe for what a
// stream holds, ffmpeg decoding a lossless .mkv back to compare it with the PNG frames of the
// same render.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"
#include "video_probe.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Small frames with an odd size, so that every case meets the codecs' size rules.
constexpr int kWidth = 41;
constexpr int kHeight = 31;

struct ProbeCase {
  const char* name;  // what it guards
  std::vector<std::string> arguments;
  const char* output;
  const char* codec;
  int width;
  int height;
  const char* rate;
  const char* frames;
  int inputWidth = kWidth;
  int inputHeight = kHeight;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name instead of its
// raw bytes when a test fails.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class VideoStream : public testing::TestWithParam<ProbeCase> {};

TEST_P(VideoStream, HoldsTheFramesSizeAndRateAskedFor) {
  const ProbeCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), c.inputWidth, c.inputHeight, 4, OIIO::TypeDesc::UINT8);
  std::vector<std::string> arguments = {"render", "in.png", c.output, "--radius", "12"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const CommandResult result = runRecurva(arguments, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::map<std::string, std::string> stream = probe(folder.file(c.output));
  EXPECT_EQ(stream["codec_name"], c.codec);
  EXPECT_EQ(stream["width"], std::to_string(c.width));
  EXPECT_EQ(stream["height"], std::to_string(c.height));
  EXPECT_EQ(stream["r_frame_rate"], c.rate);
  EXPECT_EQ(stream["nb_read_frames"], c.frames);
  if (c.width != c.inputWidth || c.height != c.inputHeight) {
    // The writer's note, told as the frames are written.
    const std::string padded = std::to_string(c.inputWidth) + "x" + std::to_string(c.inputHeight) +
                               " is padded with black to " + std::to_string(c.width) + "x" +
                               std::to_string(c.height);
    EXPECT_NE(result.err.find(padded), std::string::npos) << result.err;
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.png", c.output}))
      << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Video, VideoStream,
    testing::Values(
        // H.264 in yuv420p takes even sizes only: the odd frame is padded by one column and row.
        ProbeCase{"mp4 at the default rate, odd size padded",
                  {"--loop", "3"},
                  "v.mp4",
                  "h264",
                  42,
                  32,
                  "24/1",
                  "3"},
        ProbeCase{"mp4 of an odd height only, padded by a row",
                  {"--loop", "2"},
                  "v.mp4",
                  "h264",
                  40,
                  32,
                  "24/1",
                  "2",
                  40,
                  31},
        ProbeCase{"mp4 of an odd width only, padded by a column",
                  {"--loop", "2"},
                  "v.mp4",
                  "h264",
                  42,
                  30,
                  "24/1",
                  "2",
                  41,
                  30},
        ProbeCase{"mov at a rate given",
                  {"--loop", "2", "--fps", "30"},
                  "v.MOV",
                  "h264",
                  42,
                  32,
                  "30/1",
                  "2"},
        ProbeCase{"webm keeps the odd size",
                  {"--loop", "3", "--fps", "12", "--quality", "40"},
                  "v.webm",
                  "vp9",
                  41,
                  31,
                  "12/1",
                  "3"},
        // GIF stores delays in hundredths of a second: 25 frames/s is exact.
        ProbeCase{"gif with its palette",
                  {"--loop", "3", "--fps", "25"},
                  "v.gif",
                  "gif",
                  41,
                  31,
                  "25/1",
                  "3"},
        ProbeCase{"a still is a one-frame video", {}, "still.mp4", "h264", 42, 32, "24/1", "1"},
        // Both ends of the rates taken, written as given.
        ProbeCase{"mp4 at the slowest rate",
                  {"--loop", "2", "--fps", "0.01"},
                  "slow.mp4",
                  "h264",
                  42,
                  32,
                  "1/100",
                  "2"},
        ProbeCase{"mp4 at the fastest rate",
                  {"--loop", "2", "--fps", "1000"},
                  "v.mp4",
                  "h264",
                  42,
                  32,
                  "1000/1",
                  "2"},
        ProbeCase{"a codec passed through",
                  {"--loop", "2", "--codec", "mpeg4"},
                  "v.mkv",
                  "mpeg4",
                  41,
                  31,
                  "24/1",
                  "2"}));

// The type and the pixel format must describe the same bytes: UINT8 with rgba is 4 bytes a pixel,
// UINT16 with rgba64le is 8. OpenImageIO returns 16-bit samples in the machine's byte order, so
// the second pair matches on a little-endian machine.
struct LosslessCase {
  const char* name;
  OIIO::TypeDesc::BASETYPE type;
  const char* pixelFormat;
};

void PrintTo(const LosslessCase& c, std::ostream* out) { *out << c.name; }

class LosslessVideo : public testing::TestWithParam<LosslessCase> {};

// Renders the same input twice with the same options, once into one video and once into numbered
// pictures, then compares the decoded video with the pictures' samples joined in frame order.
TEST_P(LosslessVideo, MkvDecodesToThePngFramesSampleForSample) {
  const LosslessCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, c.type);
  const std::vector<std::string> common = {"--loop", "3", "--radius", "12"};
  std::vector<std::string> video = {"render", "in.png", "loop.mkv"};
  // A single # leaves the frame number unpadded, which is why the pictures are read back below as
  // loop.0.png to loop.2.png.
  std::vector<std::string> pictures = {"render", "in.png", "loop.#.png"};
  video.insert(video.end(), common.begin(), common.end());
  pictures.insert(pictures.end(), common.begin(), common.end());
  const CommandResult videoRun = runRecurva(video, folder.path().string());
  ASSERT_EQ(videoRun.exitStatus, 0) << videoRun.err;
  // The run is made without --quiet, so an empty error stream shows that no warning was given.
  EXPECT_EQ(videoRun.err, "") << "Matroska holds alpha and 16 bits: nothing to tell";
  ASSERT_EQ(runRecurva(pictures, folder.path().string()).exitStatus, 0);

  // ffmpeg writes raw frames one after another with nothing between them, so joining the pictures
  // gives the same layout: 3 frames of 41 x 31 x 4 samples are 15252 bytes at 8 bits and 30504 at
  // 16.
  std::string expected;
  for (int frame = 0; frame < 3; ++frame) {
    expected += storedSamples(folder.file("loop." + std::to_string(frame) + ".png"), c.type);
  }
  const std::string got = decoded(folder.file("loop.mkv"), c.pixelFormat);
  // The sizes go first, so that a missing frame or a padded size shows up as two numbers.
  ASSERT_EQ(got.size(), expected.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, thousands of bytes of
  // samples, on failure.
  EXPECT_TRUE(got == expected) << c.name << ": the decoded frames differ from the PNG frames";
}

INSTANTIATE_TEST_SUITE_P(Video, LosslessVideo,
                         testing::Values(LosslessCase{"8-bit", OIIO::TypeDesc::UINT8, "rgba"},
                                         LosslessCase{"16-bit", OIIO::TypeDesc::UINT16,
                                                      "rgba64le"}));

// The lossy kinds hold the frames as rendered, within their loss: decoded, each frame is near
// the PNG frame of the same render, colour sample for colour sample, where a frame fed upside
// down, with its channels in another order, or in a layout ffmpeg was not told of, is far from
// it. 8 and 16 bits take different conversions on the way to ffmpeg.
struct NearCase {
  const char* output;
  OIIO::TypeDesc::BASETYPE type;
  double mostMeanDifference;  // in 8-bit levels, over every colour sample
};

void PrintTo(const NearCase& c, std::ostream* out) {
  *out << c.output << (c.type == OIIO::TypeDesc::UINT8 ? " from 8 bits" : " from 16 bits");
}

class LossyVideo : public testing::TestWithParam<NearCase> {};

// The mean of the absolute differences of the colour samples of RGB `got` and RGBA `expected`.
double meanColourDifference(const std::string& got, const std::string& expected) {
  double sum = 0.0;
  const std::size_t pixels = got.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      sum += std::abs(static_cast<unsigned char>(got[i * 3 + c]) -
                      static_cast<unsigned char>(expected[i * 4 + c]));
    }
  }
  return sum / (3.0 * static_cast<double>(pixels));
}

// A 64 x 48 frame: even, so that H.264 pads nothing, and large enough for its loss to average out.
constexpr int kNearWidth = 64;
constexpr int kNearHeight = 48;

// Smooth ramps, red across, green down, blue against red, opaque: what yuv420p's halved colour
// resolution keeps. These come back about 4.5 levels off on average (the suite's usual fixture,
// which changes from pixel to pixel, 22), a frame upside down or in another channel order 70 or
// more.
void writeRamps(const std::string& path, OIIO::TypeDesc::BASETYPE type) {
  std::vector<float> samples;
  for (int y = 0; y < kNearHeight; ++y) {
    for (int x = 0; x < kNearWidth; ++x) {
      const float across = x / (kNearWidth - 1.0f);
      samples.insert(samples.end(), {across, y / (kNearHeight - 1.0f), 1.0f - across, 1.0f});
    }
  }
  const OIIO::ImageSpec header(kNearWidth, kNearHeight, 4, type);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header) &&
              out->write_image(OIIO::TypeDesc::FLOAT, samples.data()) && out->close());
}

TEST_P(LossyVideo, DecodesNearThePngFrames) {
  const NearCase& c = GetParam();
  TempFolder folder;
  writeRamps(folder.file("in.png"), c.type);
  const std::vector<std::string> common = {"--loop", "2", "--radius", "12"};
  std::vector<std::string> video = {"render", "in.png", c.output, "--quality", "0"};
  std::vector<std::string> pictures = {"render", "in.png", "loop.#.png"};
  video.insert(video.end(), common.begin(), common.end());
  pictures.insert(pictures.end(), common.begin(), common.end());
  const CommandResult videoRun = runRecurva(video, folder.path().string());
  ASSERT_EQ(videoRun.exitStatus, 0) << videoRun.err;
  ASSERT_EQ(runRecurva(pictures, folder.path().string()).exitStatus, 0);

  const std::string got = decoded(folder.file(c.output), "rgb24");
  const std::size_t frameBytes = static_cast<std::size_t>(kNearWidth) * kNearHeight * 3;
  ASSERT_EQ(got.size(), 2 * frameBytes);
  for (int frame = 0; frame < 2; ++frame) {
    const std::string expected =
        storedSamples(folder.file("loop." + std::to_string(frame) + ".png"), OIIO::TypeDesc::UINT8);
    ASSERT_EQ(expected.size(), frameBytes / 3 * 4);
    const double difference =
        meanColourDifference(got.substr(frame * frameBytes, frameBytes), expected);
    EXPECT_LE(difference, c.mostMeanDifference) << c.output << " frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Video, LossyVideo,
                         testing::Values(NearCase{"v.mp4", OIIO::TypeDesc::UINT8, 10.0},
                                         NearCase{"v.mp4", OIIO::TypeDesc::UINT16, 10.0},
                                         NearCase{"v.webm", OIIO::TypeDesc::UINT8, 10.0}));

// The alpha is told as dropped only where a frame has transparent parts: an opaque picture
// loses nothing in a format without alpha, and a note on every such run would teach people to
// ignore notes.
enum class Picture { kOpaqueJpeg, kOpaqueRgbaPng, kTransparentPng };

struct AlphaNoteCase {
  const char* name;
  Picture picture;
  const char* output;
  bool told;
};

void PrintTo(const AlphaNoteCase& c, std::ostream* out) { *out << c.name; }

class AlphaNote : public testing::TestWithParam<AlphaNoteCase> {};

// A size and radius at which the spiral of an opaque picture covers the whole frame.
constexpr int kNoteWidth = 64;
constexpr int kNoteHeight = 48;

TEST_P(AlphaNote, OnlyWhereTheRenderIsNotOpaque) {
  const AlphaNoteCase& c = GetParam();
  TempFolder folder;
  std::string input = "in.png";
  switch (c.picture) {
    case Picture::kOpaqueJpeg:
      input = "in.jpg";
      writeFixture(folder.file(input), kNoteWidth, kNoteHeight, 3, OIIO::TypeDesc::UINT8);
      break;
    case Picture::kOpaqueRgbaPng: {
      // Four channels, every alpha full: the file has alpha, the render has none to drop.
      OIIO::ImageSpec header(kNoteWidth, kNoteHeight, 4, OIIO::TypeDesc::UINT8);
      std::vector<unsigned char> pixels(static_cast<std::size_t>(kNoteWidth) * kNoteHeight * 4,
                                        255);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 4 != 3) pixels[i] = static_cast<unsigned char>(i * 7);
      }
      std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(input);
      ASSERT_TRUE(out && out->open(folder.file(input), header) &&
                  out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close());
      break;
    }
    case Picture::kTransparentPng:
      writeFixture(folder.file(input), kNoteWidth, kNoteHeight, 4, OIIO::TypeDesc::UINT8);
      break;
  }
  const CommandResult result = runRecurva(
      {"render", input, c.output, "--loop", "2", "--radius", "14"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::size_t at = result.err.find("holds no alpha, the alpha is dropped");
  EXPECT_EQ(at != std::string::npos, c.told) << c.name << ": " << result.err;
  if (at != std::string::npos) {
    EXPECT_EQ(result.err.find("holds no alpha", at + 1), std::string::npos) << "told once";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Video, AlphaNote,
    testing::Values(
        AlphaNoteCase{"opaque JPEG into mp4", Picture::kOpaqueJpeg, "v.mp4", false},
        AlphaNoteCase{"opaque JPEG into gif", Picture::kOpaqueJpeg, "v.gif", false},
        AlphaNoteCase{"opaque JPEG into webm", Picture::kOpaqueJpeg, "v.webm", false},
        AlphaNoteCase{"opaque RGBA PNG into mp4", Picture::kOpaqueRgbaPng, "v.mp4", false},
        AlphaNoteCase{"opaque RGBA PNG into JPEG files", Picture::kOpaqueRgbaPng, "f.#.jpg", false},
        AlphaNoteCase{"transparent parts into mp4", Picture::kTransparentPng, "v.mp4", true},
        AlphaNoteCase{"transparent parts into gif", Picture::kTransparentPng, "v.gif", true},
        AlphaNoteCase{"transparent parts into webm", Picture::kTransparentPng, "v.webm", true},
        AlphaNoteCase{"transparent parts into JPEG files", Picture::kTransparentPng, "f.#.jpg",
                      true},
        AlphaNoteCase{"transparent parts into mkv, which keeps them", Picture::kTransparentPng,
                      "v.mkv", false}));

// A GIF wider than 800 pixels is told, once, with the --scale that makes it smaller, and still
// written; a smaller one is not told.
TEST(Video, LargeGifIsToldWithASmallerScaleAndWritten) {
  for (const char* scale : {"1", "0.5"}) {
    TempFolder folder;
    const CommandResult result =
        runRecurva({"render", "--test-card", "v.gif", "--loop", "2", "--scale", scale},
                   folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const bool large = std::string(scale) == "1";  // the test card is 1280 wide
    EXPECT_EQ(lineCount(result.err), large ? 1 : 0) << result.err;
    EXPECT_EQ(result.err.find("1280x720 and 2 frames") != std::string::npos, large) << result.err;
    EXPECT_EQ(result.err.find("--scale 0.62") != std::string::npos, large) << result.err;
    EXPECT_EQ(probe(folder.file("v.gif"))["nb_read_frames"], "2");
  }
}

// A folder holding a stand-in for ffmpeg, put alone on the PATH.
class FakeFfmpeg {
 public:
  // Writes the script as an executable named ffmpeg. An empty script leaves the folder empty, so a
  // search of the PATH finds no ffmpeg.
  explicit FakeFfmpeg(const std::string& script) {
    if (script.empty()) return;  // no ffmpeg at all
    const std::string path = _folder.file("ffmpeg");
    writeBytes(path, "#!/bin/sh\n" + script + "\n");
    // Without the execute permission the script could not be started, and each case would look
    // like a missing ffmpeg.
    chmod(path.c_str(), 0755);
  }
  Environment environment() const { return {"PATH=" + _folder.path().string()}; }

 private:
  TempFolder _folder;
};

struct FfmpegFault {
  const char* name;
  const char* script;  // empty: none on the PATH
  const char* told;    // in the message
};

void PrintTo(const FfmpegFault& c, std::ostream* out) { *out << c.name; }

class BadFfmpeg : public testing::TestWithParam<FfmpegFault> {};

TEST_P(BadFfmpeg, OneLineNamingFfmpegAndNoFile) {
  const FfmpegFault& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const FakeFfmpeg ffmpeg(c.script);
  // --quiet keeps other output off the error stream, so the check for one line below counts the
  // error message alone.
  const CommandResult result =
      runRecurva({"render", "in.png", "v.mp4", "--loop", "3", "--quiet"}, folder.path().string(),
                 std::nullopt, ffmpeg.environment());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find(c.told), std::string::npos) << result.err;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"}) << "nothing is written";
}

// The cases fail at different moments. "exit 3" leaves without reading its input, yet the message
// must give the exit status and not a broken pipe. The third takes all its input first, so the
// failure shows only in its exit status and its complaint. The last ends with status 0, so the
// missing output is the only sign.
INSTANTIATE_TEST_SUITE_P(
    Video, BadFfmpeg,
    testing::Values(FfmpegFault{"no ffmpeg on the PATH", "", "cannot start ffmpeg"},
                    FfmpegFault{"ffmpeg exits at once", "exit 3", "ffmpeg failed (exit status 3)"},
                    FfmpegFault{"ffmpeg complains and fails",
                                "/bin/cat >/dev/null; echo 'Unknown encoder' >&2; exit 1",
                                "Unknown encoder"},
                    FfmpegFault{"ffmpeg reads everything and writes nothing",
                                "exec /bin/cat >/dev/null", "ffmpeg wrote nothing"}));

struct RefusedCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* named;  // what the message must name
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class RefusedOutputOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOutputOptions, OneLineNothingWritten) {
  const RefusedCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const CommandResult result = runRecurva(c.arguments, folder.path().string());
  // Any status but 0 will do here; the test pins down the single line, the option or folder it
  // names, and the untouched folder.
  EXPECT_NE(result.exitStatus, 0) << c.what;
  EXPECT_EQ(lineCount(result.err), 1) << c.what << ": " << result.err;
  EXPECT_NE(result.err.find(c.named), std::string::npos) << c.what << ": " << result.err;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Video, RefusedOutputOptions,
    testing::Values(
        RefusedCase{"a video into a folder that does not exist",
                    {"render", "in.png", "missing/v.mp4"},
                    "missing"},
        RefusedCase{"a quality for a picture",
                    {"render", "in.png", "o.png", "--quality", "20"},
                    "--quality"},
        RefusedCase{"a rate for a picture", {"render", "in.png", "o.png", "--fps", "30"}, "--fps"},
        RefusedCase{"a quality for the lossless mkv",
                    {"render", "in.png", "o.mkv", "--quality", "20"},
                    "--quality"},
        RefusedCase{"a quality past the codec's scale",
                    {"render", "in.png", "o.mp4", "--quality", "52"},
                    "--quality"},
        RefusedCase{"a zero rate", {"render", "in.png", "o.mp4", "--fps", "0"}, "--fps"},
        // ffmpeg's "Invalid argument" once: the rate is checked before it is started.
        RefusedCase{"a rate too small for ffmpeg to read",
                    {"render", "in.png", "o.mp4", "--fps", "1e-308"},
                    "--fps: 1e-308 is not a frame rate from 0.01 to 1000"},
        RefusedCase{"a rate just below the slowest",
                    {"render", "in.png", "o.gif", "--fps", "0.0099"},
                    "--fps: 0.0099 is not a frame rate from 0.01 to 1000"},
        RefusedCase{"a rate above the fastest",
                    {"render", "in.png", "o.mkv", "--fps", "1000.5"},
                    "--fps: 1000.5 is not a frame rate from 0.01 to 1000"},
        RefusedCase{"a codec that is not a name",
                    {"render", "in.png", "o.mp4", "--codec", "libx264 -f null"},
                    "--codec"},
        RefusedCase{"skipping existing frames of a video",
                    {"render", "in.png", "o.mp4", "--loop", "3", "--skip-existing"},
                    "--skip-existing: is for sequences of image files"},
        RefusedCase{"an unknown compression",
                    {"render", "in.png", "o.png", "--compression", "max"},
                    "--compression"}));

// ffmpeg is started from an argument vector, so a name full of shell syntax is only a name; and
// it is told that the name is a file's, so a folder named as one of its protocols ("pipe:", whose
// output would go to ffmpeg's standard output) is only a folder.
TEST(Video, OutputNameRunsNothing) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const std::string name = "a;touch gotcha;$(touch gotcha2)'.mp4";
  const CommandResult result = runRecurva({"render", "in.png", name}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  fs::create_directory(folder.path() / "pipe:");
  const CommandResult piped =
      runRecurva({"render", "in.png", "pipe:/v.mp4"}, folder.path().string());
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{name, "in.png", "pipe:"}));
  const fs::path video = folder.path() / "pipe:" / "v.mp4";
  EXPECT_TRUE(fs::is_regular_file(video) && fs::file_size(video) > 0) << "no video in 'pipe:'";
}

// The ffmpeg child of a running recurva, once it has one.
int ffmpegChildOf(int pid) {
  // Polls every 10 ms, 3000 times, so it gives up after about 30 seconds and answers 0.
  for (int polls = 0; polls < 3000; ++polls) {
    // The kernel lists children per thread, and this is the main thread's list, so a child started
    // by another thread would not appear. The file is opened anew on each poll; while it is empty
    // the read below fails and the loop goes on.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    int child = 0;
    if (children >> child) return child;
    usleep(10000);
  }
  return 0;
}

// Takes a name with a leading dot as the mark of a temporary file. The iterator skips the "." and
// ".." entries, so these do not count.
bool hasHiddenFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') return true;
  }
  return false;
}

TEST(Video, FfmpegKilledInTheMiddleLeavesNoFile) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  // 100000 frames keep the run going far longer than the waits below, so the kill lands in the
  // middle of it.
  RunningRecurva running({"render", "in.png", "v.mp4", "--loop", "100000", "--quiet"},
                         folder.path().string());
  const int ffmpeg = ffmpegChildOf(running.pid());
  // Must stop the test here: kill with a pid of 0 would send SIGKILL to the test's own process
  // group.
  ASSERT_GT(ffmpeg, 0) << "no ffmpeg was started";
  usleep(300000);  // let frames flow
  // Only ffmpeg is killed. recurva has to notice the death itself, clean up and report it in one
  // line.
  kill(ffmpeg, SIGKILL);
  const CommandResult result = running.wait();
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("ffmpeg was killed"), std::string::npos) << result.err;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

// Interrupted, recurva takes its ffmpeg with it and leaves neither the video nor its temporary
// file; a sequence of pictures keeps the frames it finished.
struct InterruptCase {
  // An empty firstFile marks the video case, which has no finished file to wait for and is watched
  // through its ffmpeg child and hidden file instead.
  const char* name;
  const char* output;
  const char* firstFile;  // what shows the run is under way
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class Interrupted : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, BySigintLeavesNoTemporaryFile) {
  const InterruptCase& c = GetParam();
  TempFolder folder;
  const fs::path frames = folder.path() / "frames";
  fs::create_directory(frames);
  writeFixture((frames / "in.png").string(), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  RunningRecurva running({"render", "in.png", c.output, "--loop", "100000"}, frames.string());
  int ffmpeg = 0;
  const bool video = std::string(c.firstFile).empty();
  if (video) {
    ffmpeg = ffmpegChildOf(running.pid());
    ASSERT_GT(ffmpeg, 0);
    // Waits until the temporary file exists; interrupted earlier, the run would have nothing to
    // clean up and the check for leftovers would prove little.
    for (int polls = 0; polls < 3000 && !hasHiddenFile(frames); ++polls) usleep(10000);
    usleep(200000);
  } else {
    for (int polls = 0; polls < 3000 && !fs::exists(frames / c.firstFile); ++polls) {
      usleep(10000);
    }
  }
  running.sendSignal(SIGINT);
  const CommandResult result = running.wait();
  // The shell's convention for an end by signal: SIGINT is 2, so the status is 130.
  EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.err;
  EXPECT_FALSE(hasHiddenFile(frames)) << "a temporary file is left";
  if (video) {
    // Signal 0 is not delivered; kill only looks the process up and gives -1 once it is gone. A
    // dead child that nobody has waited for still counts as present, so it must have been reaped
    // by now too.
    EXPECT_EQ(kill(ffmpeg, 0), -1) << "ffmpeg outlived recurva";
    EXPECT_FALSE(fs::exists(frames / c.output));
    return;
  }
  EXPECT_TRUE(fs::exists(frames / c.firstFile));
  // Opens everything left in the folder, so a picture cut off by the interrupt would show up here.
  // The input is read as well and passes, having the same width.
  for (const auto& entry : fs::directory_iterator(frames)) {
    const FilePixels frame = readFile(entry.path().string());
    EXPECT_EQ(frame.width, kWidth) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Video, Interrupted,
                         testing::Values(InterruptCase{"pipelined pictures", "f.#####.png",
                                                       "f.00000.png"},
                                         InterruptCase{"video", "v.mp4", ""}));

// recurva join shares the writer, and so the cleaning up: here interrupted while it waits for an
// ffmpeg that takes none of the frames.
TEST(Video, JoinInterruptedLeavesNoVideoAndStopsFfmpeg) {
  TempFolder folder;
  // Writes j.0000.png to j.0003.png, the names that the four # signs and the range 0-3 below ask
  // for.
  for (int frame = 0; frame < 4; ++frame) {
    writeFixture(folder.file("j.000" + std::to_string(frame) + ".png"), kWidth, kHeight, 4,
                 OIIO::TypeDesc::UINT8, frame);
  }
  // exec puts sleep in the shell's place, so the child found below is the sleeping process itself.
  // Without it, killing the shell could leave sleep running on its own.
  const FakeFfmpeg ffmpeg("exec /bin/sleep 30");
  RunningRecurva running({"join", "j.####.png", "v.mp4", "--frames", "0-3", "--quiet"},
                         folder.path().string(), ffmpeg.environment());
  const int child = ffmpegChildOf(running.pid());
  ASSERT_GT(child, 0) << "no ffmpeg was started";
  for (int polls = 0; polls < 3000 && !hasHiddenFile(folder.path()); ++polls) usleep(10000);
  usleep(200000);
  running.sendSignal(SIGINT);
  const CommandResult result = running.wait();
  EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.err;
  EXPECT_FALSE(hasHiddenFile(folder.path())) << "a temporary file is left";
  EXPECT_FALSE(fs::exists(folder.path() / "v.mp4"));
  EXPECT_EQ(kill(child, 0), -1) << "ffmpeg outlived recurva";
}

}  // namespace
}  // namespace cli_test
