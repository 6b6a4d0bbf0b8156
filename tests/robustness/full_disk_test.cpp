// The command line writing onto a disk that fills: PNG, JPEG, TIFF and OpenEXR, stills and
// sequences, new names and good files already there. A write that does not fit ends the run
// with a non-zero status (not a signal) and one line naming the file and the cause; an existing
// output stays byte for byte as it was, no file under a final name is cut short and no
// temporary file is left.
//
// The disk is a small tmpfs mounted in a private mount namespace of this test process and
// removed with it (root, or the right to unshare); where mounting is not permitted the cases
// skip. RandomFillLevels runs a few renders at random fill levels; RECURVA_FULL_DISK_RUNS=100
// runs more, and each run prints its figures.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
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
using cli_test::FilePixels;
using cli_test::hiddenNames;
using cli_test::readBytes;
using cli_test::readFile;
using cli_test::TempFolder;
using cli_test::writeBytes;

constexpr int kDiskKilobytes = 2048;
constexpr int kSequenceFrames = 4;

struct DiskCase {
  std::string extension;  // with its dot
  bool sequence;
  bool overwrite;  // good files of the format are there under the output's names
  // A still large enough that its PNG is compressed on several threads in several bands, and
  // its OpenEXR written in several strips as it renders.
  bool bands = false;
};

std::string caseName(const DiskCase& c) {
  return c.extension.substr(1) + (c.sequence ? "_sequence" : "_still") +
         (c.bands ? "_in_bands" : "") + (c.overwrite ? "_over_existing" : "_new");
}

// A case prints as its name, so that the test's full name is the same from build to build.
void PrintTo(const DiskCase& c, std::ostream* out) { *out << caseName(c); }

// The output argument and the files it names, relative to the folder of the run.
std::string outputArgument(const std::string& folder, const DiskCase& c) {
  return folder + (c.sequence ? "/seq.####" : "/out") + c.extension;
}

std::vector<std::string> outputNames(const DiskCase& c) {
  if (!c.sequence) return {"out" + c.extension};
  std::vector<std::string> names;
  for (int frame = 0; frame < kSequenceFrames; ++frame) {
    names.push_back("seq.000" + std::to_string(frame) + c.extension);
  }
  return names;
}

std::vector<std::string> renderArguments(const std::string& folder, const DiskCase& c) {
  std::vector<std::string> arguments{"render", c.bands ? "large.png" : "in.png",
                                     outputArgument(folder, c), "--quiet"};
  if (c.sequence) arguments.insert(arguments.end(), {"--loop", std::to_string(kSequenceFrames)});
  return arguments;
}

bool samePixels(const FilePixels& a, const FilePixels& b) {
  return a.width == b.width && a.height == b.height && a.channels == b.channels &&
         a.values == b.values;
}

// Whether the file holds the picture of `reference` whole (read failures count as not).
bool holdsPicture(const std::string& path, const FilePixels& reference) {
  try {
    return samePixels(readFile(path), reference);
  } catch (const std::exception&) {
    return false;
  }
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = enterPrivateMountNamespace();
    if (!why.empty()) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << why
                   << "): the full-disk cases need root or the right to unshare";
    }
    disk_ = folder_.path() / "disk";
    fs::create_directory(disk_);
    const std::string mounted = mountTmpfs(disk_.string(), kDiskKilobytes, false);
    if (!mounted.empty()) {
      GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << mounted << ")";
    }
    mounted_ = true;
    cli_test::writeFixture(folder_.file("in.png"), 160, 120, 4, OIIO::TypeDesc::UINT8);
    cli_test::writeFixture(folder_.file("large.png"), 640, 480, 4, OIIO::TypeDesc::UINT8);
  }
  void TearDown() override {
    if (mounted_) unmount(disk_.string());
  }

  // The run's outputs rendered where there is room, read back, by file name.
  std::map<std::string, FilePixels> reference(const DiskCase& c) {
    const fs::path room = folder_.path() / ("room-" + caseName(c));
    fs::create_directory(room);
    const CommandResult result =
        cli_test::runRecurva(renderArguments(room.filename().string(), c), folder_.path().string());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::map<std::string, FilePixels> pictures;
    for (const std::string& name : outputNames(c)) {
      pictures[name] = readFile((room / name).string());
      sizes_[name] = fs::file_size(room / name);
    }
    return pictures;
  }

  // Good files of the format under the output's names, smaller than the outputs and unlike them.
  std::map<std::string, std::string> placeExisting(const DiskCase& c) {
    std::map<std::string, std::string> existing;
    if (!c.overwrite) return existing;
    const bool jpeg = c.extension == ".jpg";
    int shift = 0;
    for (const std::string& name : outputNames(c)) {
      const std::string path = (disk_ / name).string();
      cli_test::writeFixture(path, 40, 30, jpeg ? 3 : 4, OIIO::TypeDesc::UINT8, shift++);
      existing[name] = readBytes(path);
    }
    return existing;
  }

  // Fills the disk so that `roomBytes` stay free (to within a page).
  void fillLeaving(std::uintmax_t roomBytes) {
    struct statvfs disk;
    ASSERT_EQ(statvfs(disk_.c_str(), &disk), 0);
    const std::uintmax_t free = std::uintmax_t(disk.f_bavail) * disk.f_frsize;
    ASSERT_GT(free, roomBytes) << "the disk is too small for the case";
    writeBytes((disk_ / "filler").string(), std::string(free - roomBytes, 'x'));
  }

  void clearDisk() {
    for (const auto& entry : fs::directory_iterator(disk_)) fs::remove_all(entry.path());
  }

  std::uintmax_t smallestOutput() const {
    std::uintmax_t smallest = UINTMAX_MAX;
    for (const auto& [name, size] : sizes_) smallest = std::min(smallest, size);
    return smallest;
  }

  std::uintmax_t allOutputs() const {
    std::uintmax_t all = 0;
    for (const auto& [name, size] : sizes_) all += size;
    return all;
  }

  TempFolder folder_;
  fs::path disk_;
  bool mounted_ = false;
  std::map<std::string, std::uintmax_t> sizes_;
};

class EachFormatOnAFullDisk : public FullDisk, public ::testing::WithParamInterface<DiskCase> {};

// Room for half of the smallest output: no file fits, so every write fails part way.
TEST_P(EachFormatOnAFullDisk, FailsNamingTheFileAndKeepsWhatWasThere) {
  const DiskCase& c = GetParam();
  reference(c);
  const std::map<std::string, std::string> existing = placeExisting(c);
  fillLeaving(smallestOutput() / 2);

  const CommandResult result =
      cli_test::runRecurva(renderArguments("disk", c), folder_.path().string());
  EXPECT_NE(result.exitStatus, 0) << "a full disk was reported as success";
  EXPECT_LT(result.exitStatus, 128) << "ended by a signal: " << result.err;
  EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find(c.sequence ? "disk/seq.000" : "disk/out"), std::string::npos)
      << "the message does not name the file: " << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  EXPECT_EQ(hiddenNames(disk_), std::vector<std::string>{}) << "a temporary file is left";
  for (const std::string& name : outputNames(c)) {
    if (c.overwrite) {
      EXPECT_EQ(readBytes((disk_ / name).string()), existing.at(name))
          << name << ": the existing file was changed";
    } else {
      EXPECT_FALSE(fs::exists(disk_ / name)) << name << " was left, though nothing fitted";
    }
  }
}

// No room at all: writers that open their file themselves (TIFF) fail at the open, which must
// still be told as the full disk it is.
TEST_P(EachFormatOnAFullDisk, WithNoRoomAtAllSaysSo) {
  const DiskCase& c = GetParam();
  const std::map<std::string, std::string> existing = placeExisting(c);
  fillLeaving(0);

  const CommandResult result =
      cli_test::runRecurva(renderArguments("disk", c), folder_.path().string());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  EXPECT_EQ(hiddenNames(disk_), std::vector<std::string>{}) << "a temporary file is left";
  for (const auto& [name, bytes] : existing) {
    EXPECT_EQ(readBytes((disk_ / name).string()), bytes)
        << name << ": the existing file was changed";
  }
}

std::vector<DiskCase> diskCases() {
  std::vector<DiskCase> cases;
  for (const char* extension : {".png", ".jpg", ".tif", ".exr"}) {
    for (const bool sequence : {false, true}) {
      for (const bool overwrite : {false, true}) cases.push_back({extension, sequence, overwrite});
    }
  }
  for (const char* extension : {".png", ".exr"}) {
    for (const bool overwrite : {false, true}) cases.push_back({extension, false, overwrite, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FullDisk, EachFormatOnAFullDisk, ::testing::ValuesIn(diskCases()),
                         [](const ::testing::TestParamInfo<DiskCase>& info) {
                           return caseName(info.param);
                         });

int runCount() {
  const char* given = std::getenv("RECURVA_FULL_DISK_RUNS");
  return given ? std::max(1, std::atoi(given)) : 6;
}

// Random formats, stills and sequences, over good files or not, with room for anything from
// nothing to over half as much again as all of the outputs need: whatever the run answers, every
// file under an output's name is either the good one that was there, byte for byte, or the whole
// new picture.
TEST_F(FullDisk, RandomFillLevelsLoseNothing) {
  const int runs = runCount();
  const char* given = std::getenv("RECURVA_FULL_DISK_SEED");
  std::mt19937 random(given ? unsigned(std::strtoul(given, nullptr, 10)) : 25u);
  const std::vector<DiskCase> cases = diskCases();
  std::map<std::string, std::map<std::string, FilePixels>> references;
  std::map<std::string, std::uintmax_t> totals;
  int succeeded = 0, failed = 0, destroyed = 0, partial = 0, temporary = 0, badMessages = 0;
  for (int run = 0; run < runs; ++run) {
    const DiskCase c = cases[random() % cases.size()];
    const DiskCase fresh{c.extension, c.sequence, false, c.bands};
    const std::string key = caseName(fresh);
    if (references.count(key) == 0) {
      sizes_.clear();
      references[key] = reference(fresh);
      totals[key] = allOutputs();
    }
    const std::map<std::string, FilePixels>& pictures = references[key];
    clearDisk();
    const std::map<std::string, std::string> existing = placeExisting(c);
    const std::uintmax_t room =
        std::uniform_int_distribution<std::uintmax_t>(0, totals[key] * 16 / 10)(random);
    fillLeaving(room);

    const CommandResult result =
        cli_test::runRecurva(renderArguments("disk", c), folder_.path().string());
    const bool success = result.exitStatus == 0;
    (success ? succeeded : failed) += 1;
    if (!success && (result.exitStatus >= 128 || cli_test::lineCount(result.err) != 1 ||
                     result.err.find("disk/") == std::string::npos)) {
      ++badMessages;
      ADD_FAILURE() << caseName(c) << ", room " << room << ": exit " << result.exitStatus << ": "
                    << result.err;
    }
    temporary += static_cast<int>(hiddenNames(disk_).size());
    for (const std::string& name : outputNames(c)) {
      const std::string path = (disk_ / name).string();
      const bool whole = fs::exists(path) && holdsPicture(path, pictures.at(name));
      const bool kept = c.overwrite && fs::exists(path) && readBytes(path) == existing.at(name);
      if (whole || kept || (!success && !c.overwrite && !fs::exists(path))) continue;
      ++(c.overwrite ? destroyed : partial);
      ADD_FAILURE() << caseName(c) << ", room " << room << ": " << name
                    << (c.overwrite ? " is neither the old file nor the new picture"
                                    : " is not the whole picture")
                    << " (exit " << result.exitStatus << ")";
    }
  }
  std::cout << "  " << runs << " runs at random fill levels: " << succeeded << " succeeded, "
            << failed << " failed; " << destroyed << " existing files destroyed, " << partial
            << " partial files, " << temporary << " temporary files left, " << badMessages
            << " failures without a one-line message\n";
  EXPECT_EQ(destroyed + partial + temporary + badMessages, 0);
}

}  // namespace
}  // namespace robust
