// What a render does to what is already there and to what a run leaves behind: write-protected
// outputs are refused as cp refuses them (--force replaces them), a symbolic link is written
// through to its file, a hang-up the parent ignores (nohup) does not stop the run, and the
// temporary files of a killed run are removed by the next run into the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

bool readsAsPicture(const std::string& path) {
  try {
    return readFile(path).width == 32;
  } catch (const std::exception&) {
    return false;
  }
}

struct ProtectedCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* existing;  // the file there before, with `mode`
  mode_t mode;
  bool refused;
  const char* untouched;  // a file of the run that a refusal must not have made, or nullptr
};

void PrintTo(const ProtectedCase& c, std::ostream* out) { *out << c.what; }

class WriteProtectedOutput : public testing::TestWithParam<ProtectedCase> {};

// Root passes permission checks, so as root recurva runs without that power (as nobody).
TEST_P(WriteProtectedOutput, IsRefusedUnlessForced) {
  const ProtectedCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  writeBytes(folder.file(c.existing), "a kept file");
  const std::vector<std::string> launcher = unprivilegedCommand(RECURVA_EXECUTABLE, folder.path());
  ASSERT_EQ(chmod(folder.file(c.existing).c_str(), c.mode), 0);

  const CommandResult result = runRecurvaThrough(launcher, c.arguments, folder.path().string());
  if (c.refused) {
    EXPECT_NE(result.exitStatus, 0) << c.what;
    EXPECT_LT(result.exitStatus, 128) << c.what;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(std::string("'") + c.existing + "'"), std::string::npos)
        << result.err;
    EXPECT_EQ(readBytes(folder.file(c.existing)), "a kept file");
    if (c.untouched) {
      EXPECT_FALSE(fs::exists(folder.file(c.untouched))) << c.untouched;
    }
  } else {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readsAsPicture(folder.file(c.existing))) << c.existing << " was not replaced";
    struct stat info;
    ASSERT_EQ(stat(folder.file(c.existing).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "the replaced file's mode is kept";
  }
  EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    ExistingOutputs, WriteProtectedOutput,
    testing::Values(
        ProtectedCase{"still", {"render", "in.png", "kept.png"}, "kept.png", 0444, true, nullptr},
        ProtectedCase{"still with --force",
                      {"render", "in.png", "kept.png", "--force"},
                      "kept.png",
                      0444,
                      false,
                      nullptr},
        ProtectedCase{
            "writable still", {"render", "in.png", "kept.png"}, "kept.png", 0644, false, nullptr},
        ProtectedCase{"the video of a render",
                      {"render", "in.png", "kept.mp4"},
                      "kept.mp4",
                      0444,
                      true,
                      nullptr},
        ProtectedCase{"the video of a join",
                      {"join", "f.#.png", "kept.mp4", "--frames", "1-2"},
                      "kept.mp4",
                      0444,
                      true,
                      nullptr},
        ProtectedCase{"a frame of a sequence, before any frame is written",
                      {"render", "in.png", "f.#.png", "--frames", "1-3"},
                      "f.3.png",
                      0444,
                      true,
                      "f.1.png"}));

// An output is written by renaming a new file over the name: where the name is a pipe or a
// device (as root, `recurva render in.png /dev/null` would replace the system's /dev/null), the
// run is refused naming it and the name keeps what it was. Frames before the refused one may be
// written; no temporary file is left.
struct SpecialCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* special;  // made a pipe, or as root a device like /dev/null
  bool device;
};

void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.what; }

class SpecialFileOutput : public testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialFileOutput, IsRefusedAndStays) {
  const SpecialCase& c = GetParam();
  TempFolder folder;
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  writeFixture(folder.file("f.1.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  writeFixture(folder.file("f.2.png"), 32, 24, 4, OIIO::TypeDesc::UINT8, 1);
  const std::string special = folder.file(c.special);
  if (c.device) {
    if (!runningAsRoot()) GTEST_SKIP() << "making a device needs root";
    ASSERT_EQ(mknod(special.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  } else {
    ASSERT_EQ(mkfifo(special.c_str(), 0644), 0) << std::strerror(errno);
  }

  const CommandResult result = runRecurva(c.arguments, folder.path().string());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find(std::string("'") + c.special + "'"), std::string::npos) << result.err;
  struct stat info;
  ASSERT_EQ(lstat(special.c_str(), &info), 0) << c.special << " is gone";
  EXPECT_TRUE(c.device ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode))
      << c.special << " was replaced by a file";
  EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    ExistingOutputs, SpecialFileOutput,
    testing::Values(
        SpecialCase{
            "a pipe under a still's name", {"render", "in.png", "out.png"}, "out.png", false},
        SpecialCase{
            "a device under a still's name", {"render", "in.png", "null.png"}, "null.png", true},
        SpecialCase{"a pipe under a later frame's name",
                    {"render", "in.png", "g.#.png", "--frames", "1-2"},
                    "g.2.png",
                    false},
        SpecialCase{"a pipe under a video's name", {"render", "in.png", "v.mp4"}, "v.mp4", false},
        SpecialCase{"a device under the video of a join",
                    {"join", "f.#.png", "v.mp4", "--frames", "1-2"},
                    "v.mp4",
                    true}),
    [](const testing::TestParamInfo<SpecialCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(ExistingOutputs, ASymbolicLinkIsWrittenThroughKeepingItsFilesMode) {
  TempFolder folder;
  writeFixture(folder.file("in.png"), 32, 24, 4, OIIO::TypeDesc::UINT8);
  fs::create_directory(folder.path() / "shots");
  writeBytes(folder.file("shots/take.png"), "an older take");
  ASSERT_EQ(chmod(folder.file("shots/take.png").c_str(), 0640), 0);
  fs::create_symlink("shots/take.png", folder.file("latest.png"));

  const CommandResult result =
      runRecurva({"render", "in.png", "latest.png"}, folder.path().string());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(folder.file("latest.png"))) << "the link was replaced by a file";
  EXPECT_TRUE(readsAsPicture(folder.file("shots/take.png")));
  struct stat info;
  ASSERT_EQ(stat(folder.file("shots/take.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(hiddenNames(folder.path() / "shots"), std::vector<std::string>{});

  fs::create_symlink("shots/gone.png", folder.file("dangling.png"));
  const CommandResult dangling =
      runRecurva({"render", "in.png", "dangling.png"}, folder.path().string());
  EXPECT_NE(dangling.exitStatus, 0);
  EXPECT_EQ(lineCount(dangling.err), 1) << dangling.err;
  EXPECT_NE(dangling.err.find("'dangling.png'"), std::string::npos) << dangling.err;
  EXPECT_FALSE(fs::exists(folder.file("shots/gone.png")));
}

// Waits (boundedly) for `path` to appear; false when it did not.
bool appears(const fs::path& path) {
  for (int polls = 0; polls < 6000 && !fs::exists(path); ++polls) usleep(10000);
  return fs::exists(path);
}

fs::path frameFile(const fs::path& frames, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "f.%04d.png", frame);
  return frames / name;
}

const std::vector<std::string> kEndlessLoop{"render", "--test-card", "f.####.png", "--loop",
                                            "100000", "--max-depth", "6"};

class HangUp : public testing::TestWithParam<bool> {};

// Under nohup (SIGHUP ignored by the parent) a hang-up does nothing; otherwise it ends the run
// as an interrupt does.
TEST_P(HangUp, EndsTheRunOnlyWhenTheParentDoesNotIgnoreIt) {
  const bool ignored = GetParam();
  TempFolder folder;
  const fs::path frames = folder.path() / "frames";
  fs::create_directory(frames);
  struct sigaction before {};
  struct sigaction disposition {};
  disposition.sa_handler = ignored ? SIG_IGN : SIG_DFL;
  sigaction(SIGHUP, &disposition, &before);
  RunningRecurva running(kEndlessLoop, frames.string());
  sigaction(SIGHUP, &before, nullptr);
  ASSERT_TRUE(appears(frameFile(frames, 0))) << "no frame was finished";
  running.sendSignal(SIGHUP);
  if (ignored) {
    // Frames go on being finished after the hang-up; then an interrupt still ends the run.
    int next = 1;
    while (fs::exists(frameFile(frames, next))) ++next;
    EXPECT_TRUE(appears(frameFile(frames, next + 1))) << "the run stopped at the hang-up";
    running.sendSignal(SIGTERM);
  }
  const CommandResult result = running.wait();
  EXPECT_EQ(result.exitStatus, 128 + (ignored ? SIGTERM : SIGHUP)) << result.err;
  EXPECT_EQ(hiddenNames(frames), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(ExistingOutputs, HangUp, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "IgnoredAsUnderNohup" : "Default";
                         });

// A killed run cannot clean up; the next run into the folder does, once the files are old and
// nobody holds them, even when it has no frame left to write.
TEST(ExistingOutputs, TheNextRunRemovesWhatAKilledRunLeft) {
  TempFolder folder;
  const fs::path frames = folder.path() / "frames";
  fs::create_directory(frames);
  {
    RunningRecurva running(kEndlessLoop, frames.string());
    ASSERT_TRUE(appears(frameFile(frames, 1))) << "no frame was finished";
    running.sendSignal(SIGKILL);
    EXPECT_EQ(running.wait().exitStatus, 128 + SIGKILL);
  }
  // One left as a killed writer leaves it, whatever the kill caught; then all made old.
  writeBytes((frames / ".f.0007.png.Ab3dE9.png").string(), "half a frame");
  const std::vector<std::string> left = hiddenNames(frames);
  for (const std::string& name : left) {
    const fs::path path = frames / name;
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  }
  const CommandResult again = runRecurva(
      {"render", "--test-card", "f.####.png", "--frames", "0-1", "--skip-existing", "--quiet"},
      frames.string());
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(hiddenNames(frames), std::vector<std::string>{})
      << left.size() << " temporary files were there";

  // A join cleans the folder of its video as well.
  const std::string leftVideo = (frames / ".f.mp4.Cd4eF0.mp4").string();
  writeBytes(leftVideo, "half a video");
  fs::last_write_time(leftVideo, fs::last_write_time(leftVideo) - std::chrono::hours(1));
  const CommandResult joined =
      runRecurva({"join", "f.####.png", "f.mp4", "--frames", "0-1", "--quiet"}, frames.string());
  EXPECT_EQ(joined.exitStatus, 0) << joined.err;
  EXPECT_EQ(hiddenNames(frames), std::vector<std::string>{}) << "the join left a killed run's file";
}

}  // namespace
}  // namespace cli_test
