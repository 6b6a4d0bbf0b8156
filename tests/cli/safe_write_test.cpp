#include "safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli_error.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace recurva::cli {
namespace {

using cli_test::giveToUnprivileged;
using cli_test::passesUnprivileged;
using cli_test::readBytes;
using cli_test::TempFolder;
using cli_test::writeBytes;

TEST(PendingFile, TemporaryBesideTheTargetWithItsExtensionGoneWhenNotCommitted) {
  TempFolder folder;
  const std::string target = folder.file("out.png");
  writeBytes(target, "old picture");
  {
    PendingFile pending(target);
    EXPECT_EQ(std::filesystem::path(pending.temporaryPath()).parent_path(), folder.path());
    EXPECT_EQ(std::filesystem::path(pending.temporaryPath()).extension(), ".png");
    EXPECT_NE(pending.temporaryPath(), target);
    writeBytes(pending.temporaryPath(), "half a pict");
    EXPECT_EQ(readBytes(target), "old picture") << "the target is untouched while writing";
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"}) << "no temporary file is left";
  EXPECT_EQ(readBytes(target), "old picture");
}

TEST(PendingFile, CommitReplacesTheTargetAndKeepsItsPermissions) {
  TempFolder folder;
  const std::string target = folder.file("out.exr");
  writeBytes(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  {
    PendingFile pending(target);
    writeBytes(pending.temporaryPath(), "new");
    pending.commit();
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.exr"});
  EXPECT_EQ(readBytes(target), "new");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(PendingFile, NewFileGetsTheUsualPermissionsNotThoseOfATemporaryFile) {
  TempFolder folder;
  const std::string target = folder.file("new.png");
  const mode_t mask = umask(022);
  {
    PendingFile pending(target);
    writeBytes(pending.temporaryPath(), "new");
    pending.commit();
  }
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(PendingFile, MissingOrNonFolderParentIsRefusedNamingTheTarget) {
  TempFolder folder;
  writeBytes(folder.file("plain"), "x");
  for (const std::string& target : {folder.file("missing/out.png"), folder.file("plain/out.png"),
                                    folder.path().string() + "/"}) {
    try {
      PendingFile pending(target);
      FAIL() << target << " was accepted";
    } catch (const CliError& error) {
      EXPECT_NE(std::string(error.what()).find("'" + target + "'"), std::string::npos)
          << error.what();
    }
  }
}

// Root passes permission checks, so as root the refusal is tried as nobody.
TEST(PendingFile, UnwritableFolderIsRefused) {
  TempFolder folder;
  const std::filesystem::path open = folder.path() / "open";
  const std::filesystem::path locked = folder.path() / "locked";
  std::filesystem::create_directory(open);
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  giveToUnprivileged(folder.path());
  EXPECT_TRUE(passesUnprivileged([&] {
    EXPECT_NO_THROW(PendingFile((open / "out.png").string())) << "the same user may write here";
    EXPECT_THROW(PendingFile((locked / "out.png").string()), CliError);
  }));
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// Each interrupt below runs in a child process, which the signal ends; the folder it leaves
// is checked here.
TEST(PendingFileInterrupted, SlotsOfFinishedFilesAreFreedForLaterOnes) {
  TempFolder folder;
  // More files than can be pending at once, each committed or dropped in turn.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 600; ++i) {
          PendingFile pending(folder.file("f" + std::to_string(i) + ".png"));
          writeBytes(pending.temporaryPath(), "frame");
          if (i % 2 == 0) pending.commit();
        }
        PendingFile last(folder.file("last.png"));
        writeBytes(last.temporaryPath(), "half a frame");
        std::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  std::vector<std::string> names = folder.names();
  EXPECT_EQ(names.size(), 300u);
  for (const std::string& name : names) EXPECT_NE(name[0], '.') << "left: " << name;
}

// The interrupt comes while another thread is inside its write, before its next interruption
// point: the handler waits for it to get there, so that the file it opens again by name is
// removed too, and only then ends the process.
TEST(PendingFileInterrupted, WaitsForAnotherThreadsWriteToReachAnInterruptionPoint) {
  TempFolder folder;
  EXPECT_EXIT(
      {
        std::atomic<bool> writing{false};
        std::thread writer([&] {
          const WriteScope scope;
          PendingFile pending(folder.file("out.png"));
          writing.store(true);
          // Still inside the write: the interrupt has come and must wait for what follows.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          std::fputs("reached the interruption point\n", stderr);
          writeBytes(pending.temporaryPath(), "the whole frame");
          interruptionPoint();
          std::fputs("went past the interruption point\n", stderr);
          std::_Exit(0);
        });
        while (!writing.load()) std::this_thread::yield();
        std::raise(SIGTERM);
        writer.join();
      },
      testing::KilledBySignal(SIGTERM), "reached the interruption point");
  EXPECT_TRUE(folder.names().empty()) << "left: " << folder.names().front();
}

TEST(IsSameFile, ByIdentityNotBySpelling) {
  TempFolder folder;
  const std::string a = folder.file("a.png");
  writeBytes(a, "a");
  writeBytes(folder.file("b.png"), "a");
  std::filesystem::create_hard_link(a, folder.file("hard.png"));
  std::filesystem::create_symlink(a, folder.file("soft.png"));
  std::filesystem::create_directory(folder.path() / "sub");

  EXPECT_TRUE(isSameFile(a, a));
  EXPECT_TRUE(isSameFile(a, folder.file("sub/../a.png")));
  EXPECT_TRUE(isSameFile(a, folder.file("hard.png")));
  EXPECT_TRUE(isSameFile(a, folder.file("soft.png")));
  EXPECT_FALSE(isSameFile(a, folder.file("b.png"))) << "same content is not the same file";
  EXPECT_FALSE(isSameFile(a, folder.file("missing.png")));
}

TEST(RefuseToOverwriteInput, ThrowsForTheSameFileOnly) {
  TempFolder folder;
  const std::string input = folder.file("in.png");
  writeBytes(input, "in");
  std::filesystem::create_hard_link(input, folder.file("link.png"));
  EXPECT_THROW(refuseToOverwriteInput(input, folder.file("link.png")), CliError);
  EXPECT_NO_THROW(refuseToOverwriteInput(input, folder.file("out.png")));
}

}  // namespace
}  // namespace recurva::cli
