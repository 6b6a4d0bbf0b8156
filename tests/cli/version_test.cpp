// `recurva --version` (and -V), through the built command: its own version, the bundle it would
// load and from where, and the versions it reads from OpenImageIO and from the ffmpeg on the
// PATH (a stand-in here, so the line is known to come from the program that runs).
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// The library packs its version into one integer, two decimal digits each for minor and patch:
// 20507 gives 20507 / 10000 = 2, 205 % 100 = 5 and 20507 % 100 = 7, so "2.5.7".
std::string oiioVersion() {
  const int v = OIIO::openimageio_version();
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

// One run of the command and its whole expected output; the placeholders in `lines` are filled in
// by the test, since they depend on the build and the linked library.
struct VersionCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* ffmpegScript;  // the stand-in on the PATH; empty: no ffmpeg there
  std::vector<std::string> lines;  // the lines, in order; "@BUNDLE" is the build's bundle
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.what; }

class Version : public testing::TestWithParam<VersionCase> {};

TEST_P(Version, TellsTheBundleAndTheVersionsItWorksWith) {
  const VersionCase& c = GetParam();
  TempFolder folder;
  TempFolder programs;
  if (*c.ffmpegScript != 0) {
    const std::string path = programs.file("ffmpeg");
    // With nothing else on the PATH, the scripts keep to the shell's own echo and exit, and name
    // the shell by its full path.
    writeBytes(path, std::string("#!/bin/sh\n") + c.ffmpegScript + "\n");
    chmod(path.c_str(), 0755);
  }
  const CommandResult result = runRecurva(c.arguments, folder.path().string(), std::nullopt,
                                          {"PATH=" + programs.path().string()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Climbs from the plug-in binary to its bundle: the first step drops the file name, the next two
  // the platform folder and Contents. The path is normalised as text, without looking at the disk.
  const std::string bundle = fs::path(RECURVA_PLUGIN_BINARY)
                                 .parent_path()
                                 .parent_path()
                                 .parent_path()
                                 .lexically_normal()
                                 .string();
  std::string expected;
  // Taken by value, because the placeholders are replaced in the copy and the case itself is
  // const.
  for (std::string line : c.lines) {
    const std::size_t at = line.find("@BUNDLE");
    // 7 is the length of "@BUNDLE"; the words after it, such as "(beside the command)", stay.
    if (at != std::string::npos) line.replace(at, 7, bundle);
    if (line == "OpenImageIO") line += " " + oiioVersion();
    expected += line + "\n";
  }
  // Comparing the output as a whole also catches an extra, missing or misplaced line.
  EXPECT_EQ(result.out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Version,
    testing::Values(
        VersionCase{"--version, the bundle beside the command, ffmpeg's own words",
                    {"--version"},
                    "echo 'ffmpeg version 9.8-test Copyright (c) the FFmpeg developers'; echo "
                    "'built with gcc'",
                    {"recurva " RECURVA_VERSION,
                     "plug-in: Recurva 1.0 (com.velmoro.recurva), @BUNDLE (beside the command)",
                     "OpenImageIO", "ffmpeg 9.8-test"}},
        VersionCase{"-V, with no ffmpeg",
                    {"-V"},
                    "",
                    {"recurva " RECURVA_VERSION,
                     "plug-in: Recurva 1.0 (com.velmoro.recurva), @BUNDLE (beside the command)",
                     "OpenImageIO", "ffmpeg not found on the PATH"}},
        VersionCase{"an ffmpeg that says something else is not taken for one",
                    {"-V"},
                    "echo 'usage: ffmpeg [options]'; exit 1",
                    {"recurva " RECURVA_VERSION,
                     "plug-in: Recurva 1.0 (com.velmoro.recurva), @BUNDLE (beside the command)",
                     "OpenImageIO", "ffmpeg not found on the PATH"}},
        VersionCase{"a --plugin that is not there is told, and the rest still is",
                    {"--version", "--plugin", "missing.ofx.bundle"},
                    "",
                    {"recurva " RECURVA_VERSION,
                     "plug-in: not found: --plugin: 'missing.ofx.bundle' does not exist",
                     "OpenImageIO", "ffmpeg not found on the PATH"}}));

}  // namespace
}  // namespace cli_test
