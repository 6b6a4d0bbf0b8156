// The command line writing a still that the system cuts short at a chosen byte: a limit on the
// size of the files it may write (ulimit -f, with the signal it raises ignored, so that writes
// past it fail with EFBIG). Unlike a full disk, the cut falls at any byte, so it can land in the
// last bytes a writer puts down, such as the directory libtiff writes as it closes the file.
// Whatever part is cut, the run fails in one line naming the file, no file is left under the
// output's name (or the good one there stays byte for byte) and no temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"

namespace robust {
namespace {

namespace fs = std::filesystem;
using cli_test::CommandResult;
using cli_test::hiddenNames;
using cli_test::readBytes;
using cli_test::TempFolder;

struct CutCase {
  const char* name;
  std::string extension;  // with its dot
  // The bytes of the whole file that do not fit; 0 for half of it.
  std::uintmax_t lastBytesCut;
  bool overwrite;         // a good file of the format is there under the output's name
  bool causeTold = true;  // whether the message can say "File too large"
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// Runs recurva with writes limited to `limitBytes` a file.
CommandResult runLimited(std::uintmax_t limitBytes, const std::vector<std::string>& arguments,
                         const std::string& folder) {
  const std::vector<std::string> launcher{"/bin/sh", "-c",
                                          "trap '' XFSZ; exec prlimit --fsize=\"$0\" -- \"$@\"",
                                          std::to_string(limitBytes)};
  return cli_test::runRecurvaThrough(launcher, arguments, folder);
}

// A still into a video's name is a video of one frame, written by ffmpeg.
bool isVideo(const std::string& extension) {
  for (const char* video : {".mp4", ".mov", ".webm", ".gif", ".mkv"}) {
    if (extension == video) return true;
  }
  return false;
}

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, FailsNamingTheFileAndKeepsWhatWasThere) {
  const CutCase& c = GetParam();
  TempFolder folder;
  cli_test::writeFixture(folder.file("in.png"), 160, 120, 4, OIIO::TypeDesc::UINT8);
  const std::vector<std::string> arguments{"render", "in.png", "out" + c.extension, "--quiet"};

  // The same launcher writes the file when the limit leaves room for it: the failure below is
  // the cut's.
  const CommandResult whole = runLimited(1u << 30, arguments, folder.path().string());
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const std::uintmax_t size = fs::file_size(folder.file("out" + c.extension));
  ASSERT_GT(size, c.lastBytesCut);
  fs::remove(folder.file("out" + c.extension));

  std::string existing;
  if (c.overwrite) {
    if (isVideo(c.extension)) {
      cli_test::writeBytes(folder.file("out" + c.extension), "an older video");
    } else {
      cli_test::writeFixture(folder.file("out" + c.extension), 40, 30, 3, OIIO::TypeDesc::UINT8);
    }
    existing = readBytes(folder.file("out" + c.extension));
    ASSERT_LT(existing.size(), size - c.lastBytesCut) << "the old file would not fit either";
  }
  const std::uintmax_t limit = c.lastBytesCut == 0 ? size / 2 : size - c.lastBytesCut;
  const CommandResult result = runLimited(limit, arguments, folder.path().string());

  EXPECT_EQ(result.exitStatus, 1) << "a file cut short at byte " << limit << " of " << size
                                  << " was not reported as a failure: " << result.err;
  EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("'out" + c.extension + "'"), std::string::npos)
      << "the message does not name the file: " << result.err;
  if (c.causeTold) {
    EXPECT_NE(result.err.find("File too large"), std::string::npos)
        << "the message does not tell the cause: " << result.err;
  }
  EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string>{}) << "a temporary file is left";
  if (c.overwrite) {
    EXPECT_EQ(readBytes(folder.file("out" + c.extension)), existing)
        << "the existing file was changed";
  } else {
    EXPECT_FALSE(fs::exists(folder.file("out" + c.extension))) << "a cut file was left";
  }
}

// A TIFF's directory is its last 300 bytes or so, written as libtiff closes the file: the last
// 100 bytes and the last byte fall in it, the last 400 in the last strip of pixels before it.
// libtiff reports none of these; where it seeks past the limit to write the directory's values
// (the last 100 bytes) the file stops short of the limit and nothing shows the cause. RLA's and
// ICO's writers drop a failed last write without a word and the file still reads; SGI's half
// file shows only when read back. ffmpeg tells a failed write of a video's trailer but exits 0
// unless told to stop on errors.
INSTANTIATE_TEST_SUITE_P(
    CutShort, CutShort,
    ::testing::Values(
        CutCase{"png_half", ".png", 0, false}, CutCase{"png_last_100_bytes", ".png", 100, false},
        CutCase{"png_last_byte", ".png", 1, false},
        CutCase{"png_last_byte_over_existing", ".png", 1, true},
        CutCase{"jpg_half", ".jpg", 0, false}, CutCase{"jpg_last_byte", ".jpg", 1, false},
        CutCase{"jpg_last_byte_over_existing", ".jpg", 1, true},
        CutCase{"tif_half", ".tif", 0, false}, CutCase{"tif_last_400_bytes", ".tif", 400, false},
        CutCase{"tif_last_100_bytes", ".tif", 100, false, false},
        CutCase{"tif_last_byte", ".tif", 1, false},
        CutCase{"tif_last_byte_over_existing", ".tif", 1, true},
        CutCase{"exr_half", ".exr", 0, false}, CutCase{"exr_last_100_bytes", ".exr", 100, false},
        CutCase{"exr_last_byte", ".exr", 1, false},
        CutCase{"exr_last_byte_over_existing", ".exr", 1, true},
        CutCase{"sgi_half", ".sgi", 0, false, false}, CutCase{"rla_last_byte", ".rla", 1, false},
        CutCase{"rla_last_byte_over_existing", ".rla", 1, true},
        CutCase{"ico_last_byte", ".ico", 1, false}, CutCase{"mp4_half", ".mp4", 0, false},
        CutCase{"mp4_last_byte", ".mp4", 1, false},
        CutCase{"mp4_last_byte_over_existing", ".mp4", 1, true},
        CutCase{"mov_last_byte", ".mov", 1, false}, CutCase{"webm_last_byte", ".webm", 1, false},
        CutCase{"gif_last_byte", ".gif", 1, false}, CutCase{"mkv_last_byte", ".mkv", 1, false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace robust
