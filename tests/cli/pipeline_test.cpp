// The frame pipeline of a sequence into picture files: frames encoded and written on several
// threads at once must be the frames the host library renders one at a time, whatever the
// thread count and compression; a failure stops the run cleanly; --threads bounds the CPUs used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host_reference.h"
#include "image_fixtures.h"
#include "images/test_card.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using recurva::host::Image;
using recurva::host::ParamValue;

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kFrames = 9;

std::string frameName(const char* extension, int frame) {
  return "f." + std::to_string(frame) + extension;
}

struct PipelineCase {
  const char* name;  // what it guards
  std::vector<std::string> options;
  const char* extension;
  OIIO::TypeDesc::BASETYPE depth;
};

void PrintTo(const PipelineCase& c, std::ostream* out) { *out << c.name; }

class PipelinedSequence : public testing::TestWithParam<PipelineCase> {};

TEST_P(PipelinedSequence, EqualsTheHostsRendersOneAtATime) {
  const PipelineCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, c.depth);
  std::vector<std::string> arguments = {
      "render",   "in.png", std::string("f.#") + c.extension, "--loop", std::to_string(kFrames),
      "--radius", "15"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const CommandResult result = runRecurva(arguments, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(folder.names().size(), kFrames + 1u) << "every frame, no temporary file";

  const Image source = sourceFromFile(folder.file("in.png"), c.depth);
  for (int frame = 0; frame < kFrames; ++frame) {
    ReferenceSettings settings;
    settings.canonicalSize = {double(kWidth), double(kHeight)};
    settings.values["center"] = ParamValue({kWidth / 2.0, kHeight / 2.0});
    settings.values["position"] = ParamValue({kWidth / 2.0, kHeight / 2.0});
    settings.values["radius"] = ParamValue(15.0);
    settings.values["evolution"] = ParamValue(frame / double(kFrames));
    settings.time = frame;
    // OpenEXR holds associated colour: the straight render multiplied by its alpha.
    const Image rendered = referenceRender(source, settings);
    EXPECT_TRUE(fileHoldsImage(
        folder.file(frameName(c.extension, frame)),
        std::string(c.extension) == ".exr" ? associatedFromStraight(rendered) : rendered))
        << c.name << ", frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, PipelinedSequence,
    testing::Values(
        PipelineCase{"more frames than writers", {"--threads", "3"}, ".png", OIIO::TypeDesc::UINT8},
        PipelineCase{"the whole machine: two frames render at once on two instances",
                     {},
                     ".png",
                     OIIO::TypeDesc::UINT8},
        PipelineCase{"one thread: render and writes take turns",
                     {"--threads", "1"},
                     ".png",
                     OIIO::TypeDesc::UINT16},
        PipelineCase{
            "smallest PNG files", {"--compression", "best"}, ".png", OIIO::TypeDesc::UINT16},
        PipelineCase{
            "fast EXR", {"--threads", "4", "--depth", "float"}, ".exr", OIIO::TypeDesc::FLOAT},
        PipelineCase{"smallest TIFF", {"--compression", "best"}, ".tif", OIIO::TypeDesc::UINT8}));

// A frame that cannot be written (its name is taken by a folder) stops the run: the frames
// before it are whole, nothing of it or of a temporary file remains, one line names it.
TEST(Pipeline, FrameThatCannotBeWrittenStopsTheRun) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
  fs::create_directory(folder.path() / "f.4.png");
  const CommandResult result = runRecurva(
      {"render", "in.png", "f.#.png", "--loop", "40", "--threads", "3"}, folder.path().string());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("f.4.png"), std::string::npos) << result.err;
  for (int frame = 0; frame < 4; ++frame) {
    const FilePixels pixels = readFile(folder.file(frameName(".png", frame)));
    EXPECT_EQ(pixels.width, kWidth) << "frame " << frame;
  }
  for (const std::string& name : folder.names()) EXPECT_NE(name[0], '.') << name;
  EXPECT_TRUE(fs::is_empty(folder.path() / "f.4.png"));
}

// --threads 1 bounds the command, writers included: its CPU time does not exceed its wall
// time. Slow (smallest-file) PNG writing makes any overlap of writing and rendering show.
TEST(Pipeline, OneThreadUsesOneCpu) {
  TempFolder folder;
  const CommandResult result =
      runRecurva({"render", "--test-card", "f.#.png", "--loop", "4", "--scale", "0.5", "--threads",
                  "1", "--compression", "best"},
                 folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_LE(result.cpuSeconds, result.wallSeconds * 1.05 + 0.02)
      << "CPU " << result.cpuSeconds << " s in " << result.wallSeconds << " s";
}

}  // namespace
}  // namespace cli_test
