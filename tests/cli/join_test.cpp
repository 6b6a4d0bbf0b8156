// recurva join: numbered image files into a video, each frame as it is. Checked as the render's
// videos are: a lossless .mkv decoded back equals the frames sample for sample, ffprobe tells
// what an .mp4 holds, and every refusal is one line that leaves no video behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"
#include "video_probe.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Small and odd, so H.264's even sizes come into play.
constexpr int kWidth = 41;
constexpr int kHeight = 31;

// Pads with zeros to at least `digits` places: 7 with 4 digits gives "0007", while 12345 keeps all
// five. The length is tested first because the subtraction is unsigned and would wrap for a longer
// number. Frame numbers are expected to be zero or more, since the zeros go in front of the whole
// text.
std::string frameName(const std::string& prefix, int frame, int digits) {
  std::string number = std::to_string(frame);
  if (static_cast<int>(number.size()) < digits) number.insert(0, digits - number.size(), '0');
  return prefix + number + ".png";
}

// Frames first..last of `prefix`NNNN.png, each the fixture moved by its frame number, so that
// frames out of order or repeated would show.
std::vector<std::string> writeFrames(const TempFolder& folder, const std::string& prefix, int first,
                                     int last, OIIO::TypeDesc type, int digits = 4) {
  std::vector<std::string> names;
  for (int frame = first; frame <= last; ++frame) {
    names.push_back(frameName(prefix, frame, digits));
    writeFixture(folder.file(names.back()), kWidth, kHeight, 4, type, frame);
  }
  // Bare names in frame order, not paths; callers add the folder where they need it.
  return names;
}

// One sample depth and one way of writing the pattern. The fields depend on each other:
// pixelFormat must store samples as wide as type does, one byte for rgba and two for rgba64le, or
// the sizes compared at the end differ.
struct LosslessCase {
  const char* name;
  OIIO::TypeDesc::BASETYPE type;
  const char* pixelFormat;
  const char* pattern;
  // Has to agree with the pattern: 4 for ####, 3 for %03d.
  int digits;
};

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const LosslessCase& c, std::ostream* out) { *out << c.name; }

class JoinLossless : public testing::TestWithParam<LosslessCase> {};

TEST_P(JoinLossless, MkvDecodesToTheFramesSampleForSample) {
  const LosslessCase& c = GetParam();
  TempFolder folder;
  // Starting at 7 shows that the numbers come from --frames and not from counting up from 0 or 1.
  const std::vector<std::string> frames = writeFrames(folder, "f.", 7, 9, c.type, c.digits);
  const CommandResult result =
      runRecurva({"join", c.pattern, "v.mkv", "--frames", "7-9"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "") << "Matroska holds alpha and 16 bits: nothing to tell";
  std::string expected;
  // Appended in frame order, because the decoded video is one run of samples with the frames back
  // to back. At 41 x 31 with four 8-bit channels a frame is 5084 bytes, so three make 15252, and
  // twice that in 16 bits.
  for (const std::string& frame : frames) expected += storedSamples(folder.file(frame), c.type);
  const std::string got = decoded(folder.file("v.mkv"), c.pixelFormat);
  // The size is checked first and stops the test, so that padding or a lost frame shows as two
  // plain numbers.
  ASSERT_EQ(got.size(), expected.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, thousands of binary
  // bytes, on a failure.
  EXPECT_TRUE(got == expected) << c.name << ": the decoded frames differ from the files";
}

INSTANTIATE_TEST_SUITE_P(Join, JoinLossless,
                         testing::Values(LosslessCase{"8-bit, #### pattern", OIIO::TypeDesc::UINT8,
                                                      "rgba", "f.####.png", 4},
                                         LosslessCase{"16-bit, %03d pattern",
                                                      OIIO::TypeDesc::UINT16, "rgba64le",
                                                      "f.%03d.png", 3}));

TEST(Join, Mp4HoldsTheFramesSizeAndRateAskedForAndNoTemporaryFile) {
  TempFolder folder;
  std::vector<std::string> names = writeFrames(folder, "f.", 1, 4, OIIO::TypeDesc::UINT8);
  const CommandResult result =
      runRecurva({"join", "f.####.png", "v.mp4", "--frames", "1-4", "--fps", "30", "--quiet"},
                 folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // With --quiet nothing may be printed, even though the frame size is changed by the padding.
  EXPECT_EQ(result.err, "");
  // Looking up a key that ffprobe did not report gives an empty string, so it shows as a failed
  // comparison and not as a crash.
  std::map<std::string, std::string> stream = probe(folder.file("v.mp4"));
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], "42") << "the odd size padded, as render pads it";
  EXPECT_EQ(stream["height"], "32");
  EXPECT_EQ(stream["r_frame_rate"], "30/1");
  // The count of frames actually read from the stream, so it does not rest on a number stored in
  // the file's header.
  EXPECT_EQ(stream["nb_read_frames"], "4");
  // Goes last to match the folder's listing, where it follows f.0001.png to f.0004.png. The whole
  // list is compared, so any leftover file fails the test.
  names.push_back("v.mp4");
  EXPECT_EQ(folder.names(), names);
}

// RGB frames hold no alpha to drop; frames with transparent parts are told once.
TEST(Join, AlphaIsToldAsDroppedOnlyWhereFramesAreNotOpaque) {
  struct Case {
    int channels;
    bool told;
  };
  for (const Case c : {Case{3, false}, Case{4, true}}) {
    TempFolder folder;
    for (int frame = 0; frame < 3; ++frame) {
      writeFixture(folder.file(frameName("f.", frame, 4)), kWidth, kHeight, c.channels,
                   OIIO::TypeDesc::UINT8, frame);
    }
    const CommandResult result =
        runRecurva({"join", "f.####.png", "v.webm", "--frames", "0-2"}, folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::size_t at = result.err.find("holds no alpha, the alpha is dropped");
    EXPECT_EQ(at != std::string::npos, c.told) << c.channels << " channels: " << result.err;
    if (c.told) {
      EXPECT_EQ(result.err.find("holds no alpha", at + 1), std::string::npos) << "told once";
    }
  }
}

// Without --frames, the longest run of consecutive frames there is joined, and told: frames 5-9
// here, not 1-3 before the gap nor frame 12, whose name is not padded as the pattern pads.
TEST(Join, WithoutFramesTakesTheLongestRunThere) {
  TempFolder folder;
  writeFrames(folder, "f.", 1, 3, OIIO::TypeDesc::UINT8);
  const std::vector<std::string> run = writeFrames(folder, "f.", 5, 9, OIIO::TypeDesc::UINT8);
  writeFixture(folder.file("f.12.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const CommandResult result = runRecurva({"join", "f.####.png", "v.mkv"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("frames 5-9 of 'f.####.png'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("3 other files left out"), std::string::npos) << result.err;
  std::string expected;
  for (const std::string& frame : run)
    expected += storedSamples(folder.file(frame), OIIO::TypeDesc::UINT8);
  EXPECT_TRUE(decoded(folder.file("v.mkv"), "rgba") == expected) << "frames 5 to 9, in order";
}

// The command needs no plug-in: a copy of it alone in a folder, with no bundle beside it and none
// on OFX_PLUGIN_PATH, still joins (and cannot render, which shows there is nothing to find).
TEST(Join, NeedsNoPlugin) {
  TempFolder folder;
  writeFrames(folder, "f.", 0, 1, OIIO::TypeDesc::UINT8);
  TempFolder alone;
  const std::string command = alone.file("recurva");
  fs::copy_file(RECURVA_EXECUTABLE, command);
  fs::permissions(command, fs::perms::owner_exec, fs::perm_options::add);
  // The copy is started by its own path, and the files are given by full path because they lie in
  // the other folder.
  const CommandResult joined = runProgram(
      {command, "join", folder.file("f.####.png"), folder.file("v.mkv"), "--frames", "0-1"});
  EXPECT_EQ(joined.exitStatus, 0) << joined.err;
  EXPECT_TRUE(fs::exists(folder.file("v.mkv")));
  const CommandResult rendered =
      runProgram({command, "render", "--test-card", folder.file("card.png")});
  EXPECT_NE(rendered.exitStatus, 0) << "the copy found a plug-in after all";
}

// How a case spoils frame 2 of the whole 8-bit frames 0-3, or adds GIF frames 0-3 beside them.
enum class Spoil { kNone, kMissing, kSixteenBits, kWider, kTaller, kCutShort, kGifFrames };

// A case spoils either a frame file or the command itself; with Spoil::kNone the fault lies in the
// arguments alone.
struct RefusedJoin {
  const char* what;
  Spoil spoil;
  std::vector<std::string> arguments;  // after "join"
  const char* named;                   // what the message must name
};

void PrintTo(const RefusedJoin& c, std::ostream* out) { *out << c.what; }

class JoinRefused : public testing::TestWithParam<RefusedJoin> {};

TEST_P(JoinRefused, OneLineNamingTheCauseAndNoVideo) {
  const RefusedJoin& c = GetParam();
  TempFolder folder;
  writeFrames(folder, "f.", 0, 3, OIIO::TypeDesc::UINT8);
  const std::string spoilt = folder.file("f.0002.png");
  switch (c.spoil) {
    case Spoil::kNone:
      break;
    case Spoil::kMissing:
      fs::remove(spoilt);
      break;
    case Spoil::kSixteenBits:
      writeFixture(spoilt, kWidth, kHeight, 4, OIIO::TypeDesc::UINT16);
      break;
    case Spoil::kWider:
      writeFixture(spoilt, kWidth + 2, kHeight, 4, OIIO::TypeDesc::UINT8);
      break;
    case Spoil::kTaller:
      writeFixture(spoilt, kWidth, kHeight + 2, 4, OIIO::TypeDesc::UINT8);
      break;
    case Spoil::kCutShort: {
      const std::string whole = readBytes(spoilt);
      writeBytes(spoilt, whole.substr(0, whole.size() / 2));
      break;
    }
    case Spoil::kGifFrames:
      for (int frame = 0; frame <= 3; ++frame) {
        writeFixture(folder.file("f.000" + std::to_string(frame) + ".gif"), kWidth, kHeight, 3,
                     OIIO::TypeDesc::UINT8, frame);
      }
      break;
  }
  // Every file with its bytes: a video put in place of a frame keeps the names as they were.
  const auto files = [&folder] {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : folder.names()) bytes[name] = readBytes(folder.file(name));
    return bytes;
  };
  const std::map<std::string, std::string> before = files();

  std::vector<std::string> arguments = {"join"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const CommandResult result = runRecurva(arguments, folder.path().string());
  EXPECT_NE(result.exitStatus, 0) << c.what;
  EXPECT_EQ(lineCount(result.err), 1) << c.what << ": " << result.err;
  EXPECT_NE(result.err.find(c.named), std::string::npos) << c.what << ": " << result.err;
  EXPECT_EQ(files(), before) << c.what << ": nothing is written, nothing left behind";
}

// A correct command for the whole range, shared by cases where only a file is at fault.
const std::vector<std::string> kAllFrames = {"f.####.png", "v.mkv", "--frames", "0-3"};

INSTANTIATE_TEST_SUITE_P(
    Join, JoinRefused,
    testing::Values(
        RefusedJoin{"a missing frame", Spoil::kMissing, kAllFrames, "f.0002.png"},
        RefusedJoin{"a frame of another depth", Spoil::kSixteenBits, kAllFrames, "f.0002.png"},
        RefusedJoin{"a frame of another size into H.264 (quiet: its notes are not the point)",
                    Spoil::kWider,
                    {"f.####.png", "v.mp4", "--frames", "0-3", "--quiet"},
                    "f.0002.png"},
        // Same width, more rows: a frame read past the first one's size.
        RefusedJoin{"a taller frame", Spoil::kTaller, kAllFrames, "'f.0002.png': it is 41x33"},
        RefusedJoin{"a frame cut short", Spoil::kCutShort, kAllFrames, "f.0002.png"},
        RefusedJoin{"the video is one of its frames",
                    Spoil::kGifFrames,
                    {"f.####.gif", "f.0001.gif", "--frames", "0-3"},
                    "f.0001.gif"},
        RefusedJoin{"a range beyond the frames",
                    Spoil::kNone,
                    {"f.####.png", "v.mkv", "--frames", "0-4"},
                    "f.0004.png"},
        RefusedJoin{"FRAMES without a frame number",
                    Spoil::kNone,
                    {"f.0001.png", "v.mkv", "--frames", "0-3"},
                    "f.0001.png"},
        RefusedJoin{"OUTPUT not a video",
                    Spoil::kNone,
                    {"f.####.png", "v.png", "--frames", "0-3"},
                    "v.png"},
        RefusedJoin{"no --frames and no file of the pattern",
                    Spoil::kNone,
                    {"g.####.png", "v.mkv"},
                    "--frames"},
        RefusedJoin{"a range that does not parse",
                    Spoil::kNone,
                    {"f.####.png", "v.mkv", "--frames", "3-1"},
                    "--frames"},
        RefusedJoin{"a quality for the lossless mkv",
                    Spoil::kNone,
                    {"f.####.png", "v.mkv", "--frames", "0-3", "--quality", "20"},
                    "--quality"},
        RefusedJoin{"a video folder that does not exist",
                    Spoil::kNone,
                    {"f.####.png", "nowhere/v.mp4", "--frames", "0-3"},
                    "nowhere"},
        RefusedJoin{"one file", Spoil::kNone, {"f.####.png", "--frames", "0-3"}, "FRAMES OUTPUT"},
        RefusedJoin{"a third file",
                    Spoil::kNone,
                    {"f.####.png", "v.mkv", "w.mkv", "--frames", "0-3"},
                    "3 files given"}));

}  // namespace
}  // namespace cli_test
