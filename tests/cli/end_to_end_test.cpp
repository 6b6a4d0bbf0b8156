// The built recurva run on real files: every output must be the render the host library gives
// for the same source pixels and parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

#include "host_reference.h"
#include "image_fixtures.h"
#include "images/test_card.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

using recurva::host::BitDepth;
using recurva::host::Image;
using recurva::host::ParamValue;

// Runs the recurva command in a temporary folder and compares the files it writes with renders
// made in the test process. The usual path is to write a fixture, run the command on it, read the
// same fixture back as the source, fill ReferenceSettings with the values the options stand for,
// and compare referenceRender()'s image with the output file. The parameterised RendersStill
// covers file formats and depths; the tests after it cover alpha, scale, sequences, loops, skipped
// frames and notes. Some of those compare two outputs of the command byte for byte instead, with
// no reference render.
constexpr int kWidth = 64;
// Width and height differ, so swapped axes would show, and both are even, so half scale gives a
// whole 32 by 24.
constexpr int kHeight = 48;

// Positions default to the centre of the source, in canonical coordinates.
void centreDefaults(ReferenceSettings* settings, double width, double height) {
  // For the 64 by 48 fixture both points become (32, 24). Call this before setting a test's own
  // values: they go into the same map, and a later call would overwrite a chosen center or
  // position.
  settings->canonicalSize = {width, height};
  settings->values["center"] = ParamValue({width / 2.0, height / 2.0});
  settings->values["position"] = ParamValue({width / 2.0, height / 2.0});
}

// One run of the command and the render it must equal. The cases are written as plain lists of
// values, so the order of the fields matters, and width and height stand last because most cases
// leave them out.
struct StillCase {
  const char* name;  // what it guards
  const char* input;
  OIIO::TypeDesc::BASETYPE inputType;
  // With 3 the output is expected to be opaque and stored as RGB; with 4 it is compared with its
  // alpha.
  int inputChannels;
  // Added after the common --radius 20, so a case lists only what is special to it.
  std::vector<std::string> options;
  const char* output;
  OIIO::TypeDesc::BASETYPE readAs;  // the depth the plug-in renders in
  OIIO::TypeDesc::BASETYPE stored;  // what the output file must hold
  // The same settings as in options, under the plug-in's own parameter names: --min-depth is
  // "minDepth" here. Nothing derives one from the other, so the two must be changed together.
  std::map<std::string, ParamValue> values;
  int width = kWidth;
  int height = kHeight;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in StillCase's namespace.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const StillCase& c, std::ostream* out) { *out << c.name; }

// Needs no set-up of its own: each test makes its own folder, so cases cannot see one another's
// files.
class RendersStill : public testing::TestWithParam<StillCase> {};

TEST_P(RendersStill, EqualToTheHostsRenderOfTheSamePixels) {
  const StillCase& c = GetParam();
  TempFolder folder;
  // The file is written under the folder's full path, but the command gets the bare name, which it
  // resolves because it is run in that folder.
  writeFixture(folder.file(c.input), c.width, c.height, c.inputChannels, c.inputType);
  // A radius in proportion to the small picture, so the spiral fills it with detail that any
  // flip, shift or mix-up of pixels would change.
  std::vector<std::string> arguments = {"render", c.input, c.output, "--radius", "20"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const CommandResult result = runRecurva(arguments, folder.path().string());
  // Stops here on failure, since there would be no output worth comparing; the command's own error
  // text becomes the message.
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "") << "off a terminal only errors are printed, and nothing changed";

  ReferenceSettings settings;
  centreDefaults(&settings, c.width, c.height);
  settings.values["radius"] = ParamValue(20.0);
  // Comes after the defaults and the radius so that a case can replace them: the first case turns
  // the centre from (32, 24) into (20, 30).
  for (const auto& [name, value] : c.values) settings.values[name] = value;
  // OpenEXR's colour is associated: divided by the alpha for the effect, multiplied again.
  const auto isExr = [](const std::string& name) {
    // The length is tested first because size() is unsigned: for a name shorter than four
    // characters the subtraction would wrap round and substr would throw.
    return name.size() > 4 && name.substr(name.size() - 4) == ".exr";
  };
  // The source is read back from the file, not taken from the fixture's generator, so any rounding
  // or palette the format brings in is the same for both renders. It is read at the render's
  // depth, such as float for a half EXR.
  Image source = sourceFromFile(folder.file(c.input), c.readAs);
  // Input and output are tested apart, as either one alone may be an EXR.
  if (isExr(c.input)) source = straightFromAssociated(source);
  Image expected = referenceRender(source, settings);
  if (isExr(c.output)) expected = associatedFromStraight(expected);
  // A picture without alpha rendered opaque everywhere is written without alpha again.
  if (c.inputChannels == 3) {
    // Checks both that the render is opaque and that the file holds its colours in three channels.
    EXPECT_TRUE(fileHoldsOpaqueImageAsRgb(folder.file(c.output), expected)) << c.name;
  } else {
    EXPECT_TRUE(fileHoldsImage(folder.file(c.output), expected)) << c.name;
  }
  std::unique_ptr<OIIO::ImageInput> written = OIIO::ImageInput::open(folder.file(c.output));
  ASSERT_TRUE(written);
  // Checked on its own because the comparison above is about pixel values, while this is about the
  // type they are stored in, such as 32-bit float and not half.
  EXPECT_EQ(written->spec().format, c.stored) << c.name;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{c.input, c.output}))
      << "no temporary file is left behind";
}

// Each case gives its settings twice, as text for the command and as typed values for the
// reference. A choice is a word in the first and an index in the second: "--layering back" goes
// with ParamValue(1). An empty list in both places means that the plug-in's defaults are compared.
// Cases without a size use 64 by 48; the two with many strips are 40 by 450. Negative values
// appear both as a separate argument and joined with "=", since a leading minus could be taken for
// an option.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, RendersStill,
    testing::Values(StillCase{"8-bit PNG, parameters from the command line",
                              "in.png",
                              OIIO::TypeDesc::UINT8,
                              4,
                              {"--spin", "2", "--ratio", "0.6", "--center", "20,30", "--layering",
                               "back"},
                              "out.png",
                              OIIO::TypeDesc::UINT8,
                              OIIO::TypeDesc::UINT8,
                              {{"spin", ParamValue(2)},
                               {"ratio", ParamValue(0.6)},
                               {"center", ParamValue({20.0, 30.0})},
                               {"layering", ParamValue(1)}}},
                    // Whole numbers at both ends of an int, the range the integer parameters
                    // declare (the lowest was once refused as "not a whole number"); the depths
                    // kept together, as levels between them are drawn one by one.
                    StillCase{"integer parameters at the bottom of their range",
                              "in.png",
                              OIIO::TypeDesc::UINT8,
                              4,
                              {"--spin", "-2147483648", "--min-depth", "-2147483648", "--max-depth",
                               "-2147483648"},
                              "out.png",
                              OIIO::TypeDesc::UINT8,
                              OIIO::TypeDesc::UINT8,
                              {{"spin", ParamValue(INT_MIN)},
                               {"minDepth", ParamValue(INT_MIN)},
                               {"maxDepth", ParamValue(INT_MIN)}}},
                    StillCase{"integer parameters at the top of their range",
                              "in.png",
                              OIIO::TypeDesc::UINT8,
                              4,
                              {"--spin", "2147483647", "--min-depth", "2147483647", "--max-depth",
                               "2147483647"},
                              "out.png",
                              OIIO::TypeDesc::UINT8,
                              OIIO::TypeDesc::UINT8,
                              {{"spin", ParamValue(INT_MAX)},
                               {"minDepth", ParamValue(INT_MAX)},
                               {"maxDepth", ParamValue(INT_MAX)}}},
                    StillCase{"16-bit PNG keeps 16 bits, negative values on the command line",
                              "in.png",
                              OIIO::TypeDesc::UINT16,
                              4,
                              {"--spin", "-1", "--position", "-5,10", "--zoom=-0.25"},
                              "out.png",
                              OIIO::TypeDesc::UINT16,
                              OIIO::TypeDesc::UINT16,
                              {{"spin", ParamValue(-1)},
                               {"position", ParamValue({-5.0, 10.0})},
                               {"zoom", ParamValue(-0.25)}}},
                    StillCase{"16-bit TIFF",
                              "in.tif",
                              OIIO::TypeDesc::UINT16,
                              4,
                              {"--ratio", "0.4", "--min-depth", "-4", "--max-depth", "3"},
                              "out.tif",
                              OIIO::TypeDesc::UINT16,
                              OIIO::TypeDesc::UINT16,
                              {{"ratio", ParamValue(0.4)},
                               {"minDepth", ParamValue(-4)},
                               {"maxDepth", ParamValue(3)}}},
                    StillCase{"float EXR written as 32-bit float, not half",
                              "in.exr",
                              OIIO::TypeDesc::FLOAT,
                              4,
                              {"--rotation", "0.125", "--evolution", "0.3"},
                              "out.exr",
                              OIIO::TypeDesc::FLOAT,
                              OIIO::TypeDesc::FLOAT,
                              {{"rotation", ParamValue(0.125)}, {"evolution", ParamValue(0.3)}}},
                    // Taller than a strip: rendered strip by strip, each written as the next
                    // renders.
                    StillCase{"float EXR of many strips",
                              "in.exr",
                              OIIO::TypeDesc::FLOAT,
                              4,
                              {"--spin", "1"},
                              "out.exr",
                              OIIO::TypeDesc::FLOAT,
                              OIIO::TypeDesc::FLOAT,
                              {{"spin", ParamValue(1)}},
                              40,
                              450},
                    StillCase{"RGB float EXR of many strips, opaque: written as RGB",
                              "in.exr",
                              OIIO::TypeDesc::FLOAT,
                              3,
                              {},
                              "out.exr",
                              OIIO::TypeDesc::FLOAT,
                              OIIO::TypeDesc::FLOAT,
                              {},
                              40,
                              450},
                    StillCase{"half EXR renders in float",
                              "in.exr",
                              OIIO::TypeDesc::HALF,
                              4,
                              {},
                              "out.exr",
                              OIIO::TypeDesc::FLOAT,
                              OIIO::TypeDesc::FLOAT,
                              {}},
                    StillCase{"--depth float from an 8-bit file",
                              "in.png",
                              OIIO::TypeDesc::UINT8,
                              4,
                              {"--depth", "float"},
                              "out.tif",
                              OIIO::TypeDesc::FLOAT,
                              OIIO::TypeDesc::FLOAT,
                              {}},
                    StillCase{"RGB in, RGB out: the render is opaque",
                              "in.png",
                              OIIO::TypeDesc::UINT8,
                              3,
                              {},
                              "out.png",
                              OIIO::TypeDesc::UINT8,
                              OIIO::TypeDesc::UINT8,
                              {}},
                    // OpenImageIO's GIF reader names a fifth channel as the alpha of four; the
                    // alpha was once read from the next pixel's red (and past the last pixel).
                    StillCase{"GIF with transparent pixels, alpha from its own channel",
                              "in.gif",
                              OIIO::TypeDesc::UINT8,
                              4,
                              {},
                              "out.png",
                              OIIO::TypeDesc::UINT8,
                              OIIO::TypeDesc::UINT8,
                              {}}));

// No radius is given on either side, so both renders use the plug-in's default.
TEST(EndToEnd, AlphaRenderIsOneChannelFromTheSourcesAlpha) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const CommandResult result = runRecurva(
      {"render", "in.png", "alpha.png", "--alpha", "--spin", "3"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ReferenceSettings settings;
  centreDefaults(&settings, kWidth, kHeight);
  settings.values["spin"] = ParamValue(3);
  // The reference gets a source already reduced to its alpha, so the effect itself runs on one
  // channel. Rendering RGBA and then keeping the alpha would test something else.
  const Image source = alphaOnly(sourceFromFile(folder.file("in.png"), OIIO::TypeDesc::UINT8));
  EXPECT_TRUE(fileHoldsImage(folder.file("alpha.png"), referenceRender(source, settings)));
}

// Positions and lengths stay in canonical units whatever the scale: the radius is still 20 and the
// centre (32, 24), while the source shrinks to 32 by 24 pixels. The scale in the settings joins
// the two.
TEST(EndToEnd, ScaleRendersSmallerFromTheSourceAtThatScale) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const CommandResult result =
      runRecurva({"render", "in.png", "small.png", "--scale", "0.5", "--radius", "20"},
                 folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ReferenceSettings settings;
  centreDefaults(&settings, kWidth, kHeight);  // canonical: the full-size source
  settings.scale = 0.5;
  settings.values["radius"] = ParamValue(20.0);
  // The source is reduced before the effect runs. Shrinking a finished full-size render would give
  // other pixels.
  const Image source = resizedTo(sourceFromFile(folder.file("in.png"), OIIO::TypeDesc::UINT8),
                                 kWidth / 2, kHeight / 2);
  EXPECT_TRUE(fileHoldsImage(folder.file("small.png"), referenceRender(source, settings)));
}

// No input file is involved, so the source is drawn in the test by the same function and copied
// into a host image.
TEST(EndToEnd, TestCardAskedForByName) {
  TempFolder folder;
  const CommandResult result =
      runRecurva({"render", "--test-card", "card.png"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const recurva::cli::Image card = recurva::cli::drawTestCard();
  Image source(BitDepth::Byte, recurva::host::Components::RGBA,
               OfxRectI{0, 0, card.width, card.height});
  // Copied row by row, as the two image types need not have the same distance between rows. Row y
  // goes to row y, with no flip, and the bytes are copied as they are, so both sides must agree on
  // sample type and channel order.
  for (int y = 0; y < card.height; ++y) {
    std::memcpy(source.pixel<unsigned char>(0, y), card.row(y), card.rowBytes());
  }
  ReferenceSettings settings;
  // The centre follows the card's own size here, not kWidth and kHeight.
  centreDefaults(&settings, card.width, card.height);
  EXPECT_TRUE(fileHoldsImage(folder.file("card.png"), referenceRender(source, settings)));
}

// A keyframed sequence: each frame must be the still render with the values the keys give at
// its time (evolution linear from 0 at frame 1 to 1 at frame 3; the centre moving in 2D).
TEST(EndToEnd, KeyframedSequenceFramesDifferAsTheKeysSay) {
  TempFolder folder;
  writeFixture(folder.file("in.exr"), kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
  const CommandResult result =
      runRecurva({"render", "in.exr", "seq.####.exr", "--frames", "1-3", "--evolution", "1:0,3:1",
                  "--center", "1:20,20;3:40,30", "--radius", "20"},
                 folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "") << "no progress line off a terminal";
  // The whole folder is listed, so a frame outside 1-3 or a leftover temporary file would fail as
  // well. Four "#" give four digits.
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"in.exr", "seq.0001.exr", "seq.0002.exr", "seq.0003.exr"}));

  const Image source =
      straightFromAssociated(sourceFromFile(folder.file("in.exr"), OIIO::TypeDesc::FLOAT));
  // Written out by hand, not interpolated in the test, so an error in the keys cannot be repeated
  // here. Frame 2 lies halfway: evolution (0 + 1) / 2 = 0.5 and centre ((20 + 40) / 2, (20 + 30) /
  // 2) = (30, 25).
  const double evolution[] = {0.0, 0.5, 1.0};
  const OfxPointD centre[] = {{20.0, 20.0}, {30.0, 25.0}, {40.0, 30.0}};
  std::vector<Image> frames;
  for (int i = 0; i < 3; ++i) {
    ReferenceSettings settings;
    centreDefaults(&settings, kWidth, kHeight);
    // The index starts at 0 but the sequence at frame 1, and time is the frame number.
    settings.time = i + 1;
    settings.values["radius"] = ParamValue(20.0);
    settings.values["evolution"] = ParamValue(evolution[i]);
    settings.values["center"] = ParamValue(centre[i]);
    // The source was made straight once, before the loop; each result is turned back to associated
    // colour, as the EXR stores it.
    frames.push_back(associatedFromStraight(referenceRender(source, settings)));
    EXPECT_TRUE(fileHoldsImage(folder.file("seq.000" + std::to_string(i + 1) + ".exr"), frames[i]))
        << "frame " << i + 1;
  }
  // Without this the comparisons above would also pass if neither render took any notice of the
  // keys.
  EXPECT_FALSE(sameSamples(frames[0], frames[1]));
  EXPECT_FALSE(sameSamples(frames[1], frames[2]));
}

// A loop of N frames: frame i has evolution i/N, so the frame after the last would be frame 0.
TEST(EndToEnd, LoopGoesOnceThroughEvolution) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  const CommandResult result =
      runRecurva({"render", "in.png", "loop.%03d.png", "--loop", "4", "--radius", "20"},
                 folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const Image source = sourceFromFile(folder.file("in.png"), OIIO::TypeDesc::UINT8);
  std::vector<Image> frames;
  for (int i = 0; i < 4; ++i) {
    ReferenceSettings settings;
    centreDefaults(&settings, kWidth, kHeight);
    settings.time = i;
    settings.values["radius"] = ParamValue(20.0);
    // Gives 0, 0.25, 0.5 and 0.75. The divisor must be a double: i / 4 in whole numbers would be 0
    // for all four frames.
    settings.values["evolution"] = ParamValue(i / 4.0);
    frames.push_back(referenceRender(source, settings));
    EXPECT_TRUE(fileHoldsImage(folder.file("loop.00" + std::to_string(i) + ".png"), frames[i]))
        << "frame " << i;
  }
  EXPECT_FALSE(sameSamples(frames[0], frames[1]));
  // A fifth frame would have evolution 1, a repeat of frame 0 that would make the loop stutter.
  EXPECT_FALSE(std::filesystem::exists(folder.file("loop.004.png")));
}

// Frame by frame, the files "<a>.<frame>.png" and "<b>.<frame>.png" hold the same bytes.
void expectSameFrames(const TempFolder& folder, const std::string& a, const std::string& b,
                      std::initializer_list<const char*> frames) {
  for (const char* frame : frames) {
    EXPECT_EQ(readBytes(folder.file(a + "." + frame + ".png")),
              readBytes(folder.file(b + "." + frame + ".png")))
        << a << " and " << b << ", frame " << frame;
  }
}

// A farm renders a loop in chunks: frames A-B of the loop must be those frames of the whole loop.
TEST(EndToEnd, FramesOfALoopAreThoseOfTheWholeLoop) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  ASSERT_EQ(runRecurva({"render", "in.png", "whole.#.png", "--loop", "5", "--radius", "20"},
                       folder.path().string())
                .exitStatus,
            0);
  // --loop still gives the full length and --frames only picks from it, so frame 3 has evolution
  // 3/5 = 0.6 in both runs. Taking the chunk as a loop of its own would give other values.
  const CommandResult part = runRecurva(
      {"render", "in.png", "part.#.png", "--loop", "5", "--frames", "3-4", "--radius", "20"},
      folder.path().string());
  ASSERT_EQ(part.exitStatus, 0) << part.err;
  // Frame 2 is part of the loop but not of the chunk, so it must not be written.
  EXPECT_FALSE(std::filesystem::exists(folder.file("part.2.png")));
  expectSameFrames(folder, "part", "whole", {"3", "4"});
}

// --skip-existing keeps a frame file only when it reads as a whole picture; anything else there
// is rendered again, as a missing frame is.
TEST(EndToEnd, SkipExistingRendersOnlyFramesWithoutAWholeFile) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  // A full run under another name supplies the bytes that the repaired frames must end up with.
  ASSERT_EQ(runRecurva({"render", "in.png", "fresh.#.png", "--frames", "1-4", "--radius", "20"},
                       folder.path().string())
                .exitStatus,
            0);
  // Frame 1: a whole picture, though not this render's: kept as it is.
  writeFixture(folder.file("seq.1.png"), 8, 8, 4, OIIO::TypeDesc::UINT8);
  // Kept from before the run. The picture is 8 by 8 where a render would be 64 by 48, so a frame
  // rendered again could not pass for it.
  const std::string other = readBytes(folder.file("seq.1.png"));
  // Frame 2: a render cut short; frame 3: not a picture; frame 4: missing.
  const std::string whole = readBytes(folder.file("fresh.2.png"));
  // Half the bytes still begin like a PNG, so finding a file there, or reading only its header, is
  // not enough to count it as whole.
  writeBytes(folder.file("seq.2.png"), whole.substr(0, whole.size() / 2));
  writeBytes(folder.file("seq.3.png"), "not a picture");

  const CommandResult result = runRecurva(
      {"render", "in.png", "seq.#.png", "--frames", "1-4", "--radius", "20", "--skip-existing"},
      folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Only frame 1 is kept; the cut, the unreadable and the missing frame are all rendered.
  EXPECT_NE(result.err.find("skipped 1 of 4 frames"), std::string::npos) << result.err;
  EXPECT_EQ(readBytes(folder.file("seq.1.png")), other);
  expectSameFrames(folder, "seq", "fresh", {"2", "3", "4"});

  // All there: nothing is rendered, nothing changes.
  const CommandResult again =
      runRecurva({"render", "in.png", "seq.#.png", "--frames", "1-4", "--skip-existing", "--quiet"},
                 folder.path().string());
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  // This run skips frames too, but --quiet holds back the note that the first run printed.
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(readBytes(folder.file("seq.1.png")), other);
}

// A picture without alpha comes back without alpha where the render is opaque, with no note
// about an alpha it never had; where the render leaves transparent parts they are kept.
TEST(EndToEnd, RgbInRgbOutWhenTheRenderIsOpaque) {
  TempFolder folder;
  writeFixture(folder.file("rgb.jpg"), kWidth, kHeight, 3, OIIO::TypeDesc::UINT8);
  writeFixture(folder.file("rgb.png"), kWidth, kHeight, 3, OIIO::TypeDesc::UINT8);
  const struct {
    std::vector<std::string> arguments;
    // Channels expected in the output file: 3 when the alpha is dropped, 4 when it has to stay.
    int channels;
  } cases[] = {
      {{"render", "rgb.jpg", "out.jpg", "--radius", "20"}, 3},
      {{"render", "rgb.png", "out.png", "--radius", "20"}, 3},
      {{"render", "rgb.png", "out.tif", "--radius", "20", "--depth", "16"}, 3},
      // One level smaller than the picture: transparent around it, so the alpha stays.
      {{"render", "rgb.png", "part.png", "--radius", "20", "--min-depth", "1", "--max-depth", "1"},
       4},
  };
  for (const auto& c : cases) {
    const CommandResult result = runRecurva(c.arguments, folder.path().string());
    // Every case lists "render", the input and then the output, so the output name is the third
    // argument. The names differ between cases because they share one folder.
    const std::string& output = c.arguments[2];
    ASSERT_EQ(result.exitStatus, 0) << output << ": " << result.err;
    // Dropping an alpha that the source never had is no loss, so it must not be reported, not even
    // for JPEG, which cannot store one.
    EXPECT_EQ(result.err, "") << output;
    EXPECT_EQ(readFile(folder.file(output)).channels, c.channels) << output;
  }
}

TEST(EndToEnd, ExistingOutputIsReplacedWhenTheRenderSucceeds) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  // Not a picture at all, so the test also shows that the old content need not be readable to be
  // replaced.
  writeBytes(folder.file("out.png"), "an old picture");
  const CommandResult result = runRecurva({"render", "in.png", "out.png"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ReferenceSettings settings;
  // Neither side sets anything beyond the defaults, so this covers a render without options too.
  centreDefaults(&settings, kWidth, kHeight);
  EXPECT_TRUE(fileHoldsImage(
      folder.file("out.png"),
      referenceRender(sourceFromFile(folder.file("in.png"), OIIO::TypeDesc::UINT8), settings)));
}

TEST(EndToEnd, ThreadCountDoesNotChangeTheResult) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT16);
  ASSERT_EQ(runRecurva({"render", "in.png", "one.png", "--threads", "1", "--radius", "20"},
                       folder.path().string())
                .exitStatus,
            0);
  ASSERT_EQ(runRecurva({"render", "in.png", "many.png", "--threads", "7", "--radius", "20"},
                       folder.path().string())
                .exitStatus,
            0);
  // Both files come from the same encoder and settings, so equal pixels give equal bytes. No
  // reference render is needed, as only the thread count differs.
  EXPECT_EQ(readBytes(folder.file("one.png")), readBytes(folder.file("many.png")));
}

// Values with which the effect can only draw nothing render as it defines them (a transparent
// frame), with one note naming the option and why.
struct EmptyFrameCase {
  std::vector<std::string> options;
  const char* note;  // what the one line must hold
};

TEST(EndToEnd, EmptyFrameValuesRenderWithOneNoteNamingTheOption) {
  // In the fifth case only the lower bound is given, and the note must name the default upper
  // bound, 2, that it exceeds. The sixth gives both.
  const EmptyFrameCase cases[] = {
      {{"--ratio", "1"}, "--ratio is 1"},
      {{"--ratio", "0"}, "--ratio is 0"},
      {{"--ratio", "-0.5"}, "--ratio is -0.5"},
      {{"--radius", "0"}, "--radius is 0"},
      {{"--min-depth", "3"}, "--min-depth is 3: above --max-depth 2"},
      {{"--min-depth", "1", "--max-depth", "0"}, "--min-depth is 1: above --max-depth 0"},
  };
  // One folder serves all cases, and out.png is replaced by each run.
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  for (const EmptyFrameCase& c : cases) {
    std::vector<std::string> arguments = {"render", "in.png", "out.png"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandResult result = runRecurva(arguments, folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << c.note << ": " << result.err;
    // Exactly one line, so a cause is not reported twice and no other note comes with it.
    EXPECT_EQ(lineCount(result.err), 1) << c.note << ": " << result.err;
    EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("empty"), std::string::npos) << result.err;
    const FilePixels written = readFile(folder.file("out.png"));
    float largest = 0.0f;
    // Takes the largest over all channels, alpha included, so an opaque black picture would fail.
    for (const float value : written.values) largest = std::max(largest, value);
    EXPECT_EQ(largest, 0.0f) << c.note << ": the effect draws transparent black";
  }
  // Keyed, the note names the first frame where the value empties the picture.
  const CommandResult keyed =
      runRecurva({"render", "in.png", "k.#.png", "--frames", "0-4", "--ratio", "0:0.5,4:1.5"},
                 folder.path().string());
  // The ratio rises by (1.5 - 0.5) / 4 = 0.25 a frame: 0.5, 0.75, then 1 at frame 2. Frames 3 and
  // 4 lie above 1, yet there is still a single note, naming the first.
  ASSERT_EQ(keyed.exitStatus, 0) << keyed.err;
  EXPECT_EQ(lineCount(keyed.err), 1) << keyed.err;
  EXPECT_NE(keyed.err.find("--ratio is 1 at frame 2"), std::string::npos) << keyed.err;
  const CommandResult quiet =
      runRecurva({"render", "in.png", "q.png", "--radius", "0", "--quiet"}, folder.path().string());
  // The render still succeeds; --quiet takes away only the note.
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace cli_test
