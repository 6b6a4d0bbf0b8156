// The command line writing into a folder on FAT, as on a USB stick: a file system that keeps no
// permissions and no owners. A write over a good file either completes (the new picture under
// the name) or fails in one line naming the file and the cause, with the good file byte for byte
// as it was (a full disk fails); no temporary file is left either way.
//
// The FAT file system is made in a file (mkfs.vfat) and mounted in a private mount namespace of
// this test process: by the kernel through a loop device, or by fusefat where the kernel has no
// vfat. Where neither is possible the cases skip, saying why.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "private_mounts.h"
#include "run_command.h"
#include "temp_folder.h"

namespace robust {
namespace {

namespace fs = std::filesystem;
using cli_test::CommandResult;
using cli_test::hiddenNames;
using cli_test::readBytes;
using cli_test::readFile;
using cli_test::TempFolder;

constexpr int kFatKilobytes = 4096;
constexpr int kSequenceFrames = 2;

struct FatCase {
  const char* name;
  std::string extension;
  bool sequence;
  bool full;       // the disk has room for half an output
  bool mustWrite;  // the write is to succeed (fusefat cannot take libtiff's writes)
};

void PrintTo(const FatCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> outputNames(const FatCase& c) {
  if (!c.sequence) return {"out" + c.extension};
  std::vector<std::string> names;
  for (int frame = 0; frame < kSequenceFrames; ++frame) {
    names.push_back("seq.000" + std::to_string(frame) + c.extension);
  }
  return names;
}

std::vector<std::string> renderArguments(const std::string& folder, const FatCase& c) {
  std::vector<std::string> arguments{
      "render", "in.png", folder + (c.sequence ? "/seq.####" : "/out") + c.extension, "--quiet"};
  if (c.sequence) arguments.insert(arguments.end(), {"--loop", std::to_string(kSequenceFrames)});
  return arguments;
}

class OverwritesOnFat : public ::testing::TestWithParam<FatCase> {
 protected:
  void SetUp() override {
    const std::string why = enterPrivateMountNamespace();
    if (!why.empty()) GTEST_SKIP() << "mounting is not permitted here (" << why << ")";
    disk_ = folder_.path() / "stick";
    fs::create_directory(disk_);
    const std::string mounted = mountFat(folder_.file("stick.img"), disk_.string(), kFatKilobytes);
    if (!mounted.empty()) GTEST_SKIP() << "no FAT file system to write into: " << mounted;
    mounted_ = true;
    cli_test::writeFixture(folder_.file("in.png"), 320, 240, 4, OIIO::TypeDesc::UINT8);
  }
  void TearDown() override {
    if (mounted_) unmount(disk_.string());
  }

  TempFolder folder_;
  fs::path disk_;
  bool mounted_ = false;
};

TEST_P(OverwritesOnFat, ReplacesTheFileWholeOrKeepsIt) {
  const FatCase& c = GetParam();
  const fs::path room = folder_.path() / "room";
  fs::create_directory(room);
  const CommandResult reference = cli_test::runRecurva(renderArguments("room", c), folder_.path());
  ASSERT_EQ(reference.exitStatus, 0) << reference.err;

  std::map<std::string, std::string> existing;
  int shift = 0;
  std::uintmax_t smallest = UINTMAX_MAX;
  for (const std::string& name : outputNames(c)) {
    const std::string path = (disk_ / name).string();
    cli_test::writeFixture(path, 40, 30, 4, OIIO::TypeDesc::UINT8, shift++);
    existing[name] = readBytes(path);
    smallest = std::min(smallest, fs::file_size(room / name));
  }
  if (c.full) {
    struct statvfs disk;
    ASSERT_EQ(statvfs(disk_.c_str(), &disk), 0);
    const std::uintmax_t free = std::uintmax_t(disk.f_bavail) * disk.f_frsize;
    ASSERT_GT(free, smallest / 2);
    cli_test::writeBytes((disk_ / "filler").string(), std::string(free - smallest / 2, 'x'));
  }

  const CommandResult result = cli_test::runRecurva(renderArguments("stick", c), folder_.path());
  EXPECT_EQ(hiddenNames(disk_), std::vector<std::string>{}) << "a temporary file is left";
  if (c.full) {
    EXPECT_NE(result.exitStatus, 0) << "a full disk was reported as success";
  }
  if (c.mustWrite) {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
  }
  if (result.exitStatus != 0) {
    // The cause is the file system's own word (FUSE's FAT calls a full disk not permitted).
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("stick/"), std::string::npos) << "no file named: " << result.err;
    for (const auto& [name, bytes] : existing) {
      EXPECT_EQ(readBytes((disk_ / name).string()), bytes) << name << " was destroyed";
    }
  } else {
    for (const std::string& name : outputNames(c)) {
      const cli_test::FilePixels written = readFile((disk_ / name).string());
      const cli_test::FilePixels expected = readFile((room / name).string());
      EXPECT_TRUE(written.values == expected.values && written.width == expected.width)
          << name << " is not the new picture";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fat, OverwritesOnFat,
                         ::testing::Values(FatCase{"png_still", ".png", false, false, true},
                                           FatCase{"tif_still", ".tif", false, false, false},
                                           FatCase{"exr_sequence", ".exr", true, false, true},
                                           FatCase{"png_still_full", ".png", false, true, false},
                                           FatCase{"tif_still_full", ".tif", false, true, false}),
                         [](const ::testing::TestParamInfo<FatCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace robust
