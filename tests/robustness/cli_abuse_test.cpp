// The command line fed what it must refuse: truncated and garbage files of each format, headers
// declaring huge or zero dimensions, outputs into a read-only file system, onto the input
// through a symlink, and onto a disk that fills. Each case answers one line naming the file, a
// non-zero exit (not a signal), writes nothing, leaves no temporary file and keeps the input and
// any existing output as they were.
//
// The read-only and full file systems are small tmpfs mounts in a private mount namespace of
// this test process (root, or the right to unshare); elsewhere those cases skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crafted_files.h"
#include "image_fixtures.h"
#include "private_mounts.h"
#include "run_command.h"
#include "temp_folder.h"

namespace robust {
namespace {

namespace fs = std::filesystem;
using cli_test::CommandResult;
using cli_test::readBytes;
using cli_test::TempFolder;
using cli_test::writeBytes;

// Every file below the folder with its bytes, folders marked by a trailing slash.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    files[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() || entry.is_symlink() ? "" : readBytes(entry.path().string());
  }
  return files;
}

void expectRefused(const CommandResult& result, const std::string& named, const std::string& what) {
  EXPECT_NE(result.exitStatus, 0) << what;
  EXPECT_LT(result.exitStatus, 128) << what << ": ended by a signal";
  EXPECT_EQ(cli_test::lineCount(result.err), 1) << what << ": " << result.err;
  EXPECT_NE(result.err.find(named), std::string::npos)
      << what << ": the message does not name " << named << ": " << result.err;
  EXPECT_EQ(result.out, "") << what;
}

// --- Files no reader should accept -------------------------------------------------------------

struct BadFile {
  std::string name;                              // its extension gives the format
  std::string (*make)(const std::string& good);  // its bytes, from a good file of that format
  bool asksForAllMemory = false;                 // declares more pixels than memory holds
};

std::string cutToSignature(const std::string& good) { return good.substr(0, 8); }
std::string cutInHalf(const std::string& good) { return good.substr(0, good.size() / 2); }
std::string signatureThenNoise(const std::string& good) {
  return good.substr(0, 16) + noise(4000, 7);
}
std::string noiseOnly(const std::string&) { return noise(4000, 11); }
std::string hugePng(const std::string&) { return pngDeclaring(100000, 100000); }
std::string zeroPng(const std::string&) { return pngDeclaring(0, 0); }
std::string hugeJpeg(const std::string&) { return jpegDeclaring(65000, 65000); }
std::string hugeTiff(const std::string&) { return tiffDeclaring(100000, 100000); }
std::string zeroTiff(const std::string&) { return tiffDeclaring(0, 0); }

std::vector<BadFile> badFiles() {
  std::vector<BadFile> files;
  for (const char* ext : {"png", "jpg", "tif", "exr"}) {
    const std::string e = ext;
    files.push_back({"signature-only." + e, cutToSignature});
    files.push_back({"half." + e, cutInHalf});
    files.push_back({"noise-after-signature." + e, signatureThenNoise});
    files.push_back({"noise." + e, noiseOnly});
  }
  files.push_back({"huge-100000x100000.png", hugePng, true});
  files.push_back({"zero-0x0.png", zeroPng});
  files.push_back({"huge-65000x65000.jpg", hugeJpeg, true});
  files.push_back({"huge-100000x100000.tif", hugeTiff, true});
  files.push_back({"zero-0x0.tif", zeroTiff});
  return files;
}

void PrintTo(const BadFile& f, std::ostream* os) { *os << f.name; }

class BadImageFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadImageFile, IsRefusedWithNothingWritten) {
  const BadFile& bad = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer an allocation beyond memory aborts the process instead of throwing
  // std::bad_alloc, so the command cannot answer for itself.
  if (bad.asksForAllMemory) GTEST_SKIP() << "AddressSanitizer aborts on such an allocation";
#endif
  TempFolder folder;
  const std::string ext = fs::path(bad.name).extension().string();
  const std::string good = folder.file("good" + ext);
  cli_test::writeFixture(good, 32, 24, ext == ".jpg" ? 3 : 4, OIIO::TypeDesc::UINT8);
  writeBytes(folder.file(bad.name), bad.make(readBytes(good)));
  writeBytes(folder.file("out.png"), "an existing output that must survive");
  const auto before = snapshot(folder.path());

  const CommandResult result =
      cli_test::runRecurva({"render", bad.name, "out.png"}, folder.path().string());
  expectRefused(result, bad.name, bad.name);
  std::cout << "  " << bad.name << " -> exit " << result.exitStatus << ": " << result.err;
  EXPECT_EQ(snapshot(folder.path()), before) << "a file was written, changed or left behind";
}

INSTANTIATE_TEST_SUITE_P(EachFormat, BadImageFile, ::testing::ValuesIn(badFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// --- The output onto the input ---------------------------------------------------------------

TEST(OutputOntoInput, ThroughASymlinkOrASymlinkedFolderIsRefused) {
  TempFolder folder;
  cli_test::writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  fs::create_symlink("in.png", folder.file("alias.png"));
  fs::create_directory_symlink(".", folder.file("here"));
  const auto before = snapshot(folder.path());
  for (const std::string output : {"alias.png", "here/in.png", "./here/./alias.png"}) {
    const CommandResult result =
        cli_test::runRecurva({"render", "in.png", output}, folder.path().string());
    expectRefused(result, output, output);
    std::cout << "  onto " << output << " -> exit " << result.exitStatus << ": " << result.err;
    EXPECT_EQ(snapshot(folder.path()), before) << output;
  }
}

// --- Small file systems ----------------------------------------------------------------------

class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = enterPrivateMountNamespace();
    if (!why.empty()) GTEST_SKIP() << "no private mount namespace: " << why;
    mountPoint_ = folder_.file("mnt");
    fs::create_directory(mountPoint_);
  }
  void TearDown() override {
    if (mounted_) unmount(mountPoint_);
  }
  void mount(int kilobytes, bool readOnly) {
    const std::string why = mountTmpfs(mountPoint_, kilobytes, readOnly);
    if (!why.empty()) GTEST_SKIP() << why;
    mounted_ = true;
  }

  TempFolder folder_;
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(SmallFileSystem, ReadOnlyFolderIsRefused) {
  mount(64, true);
  cli_test::writeFixture(folder_.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  const auto before = snapshot(folder_.path());
  const CommandResult result =
      cli_test::runRecurva({"render", "in.png", "mnt/out.png"}, folder_.path().string());
  expectRefused(result, "mnt/out.png", "read-only file system");
  std::cout << "  read-only folder -> exit " << result.exitStatus << ": " << result.err;
  EXPECT_EQ(snapshot(folder_.path()), before);
}

// The output does not fit: the render finishes, the write fails part way. An existing output
// stays as it was and no partial or temporary file is left, in a still and in a sequence.
TEST_F(SmallFileSystem, FullDiskLeavesNoPartialFile) {
  mount(64, false);
  cli_test::writeFixture(folder_.file("in.exr"), 128, 128, 4, OIIO::TypeDesc::FLOAT);
  writeBytes(folder_.file("mnt/out.exr"), "an existing output that must survive");
  // Fill the file system to within a page: no picture of this size fits.
  writeBytes(folder_.file("mnt/filler"), std::string(56 * 1024, 'x'));
  const auto before = snapshot(folder_.path());

  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  const Case cases[] = {
      {{"render", "in.exr", "mnt/out.exr"}, "mnt/out.exr"},
      {{"render", "in.exr", "mnt/new.exr"}, "mnt/new.exr"},
      {{"render", "in.exr", "mnt/seq.#.exr", "--frames", "1-3"}, "mnt/seq."},
  };
  for (const Case& c : cases) {
    const CommandResult result = cli_test::runRecurva(c.arguments, folder_.path().string());
    expectRefused(result, c.named, "full disk: " + c.named);
    std::cout << "  full disk, " << c.named << " -> exit " << result.exitStatus << ": "
              << result.err;
    EXPECT_EQ(snapshot(folder_.path()), before) << c.named;
  }
}

}  // namespace
}  // namespace robust
