#include "base/safe_write.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/cli_error.h"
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
    // The inner scope ends without commit(), so the checks after it see what the destructor leaves
    // behind.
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
  // 0640 is neither the 0600 that mkstemp gives a file nor the usual 0644, so finding it
  // afterwards shows that it was taken from the old target.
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
  // The mask drops the file type bits of st_mode and keeps the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(PendingFile, NewFileGetsTheUsualPermissionsNotThoseOfATemporaryFile) {
  TempFolder folder;
  const std::string target = folder.file("new.png");
  // A new file usually gets 0666 without the umask's bits, so 022 makes the expected mode 0644
  // whatever the user's own setting. The umask belongs to the whole process, so it is put back
  // before any assertion can leave the test.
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
  // The parent is missing, then a plain file; the last target ends in a slash and so has no file
  // name.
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
  // With read and execute but no write permission, the folder can be entered and listed, but no
  // file can be created in it.
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  giveToUnprivileged(folder.path());
  EXPECT_TRUE(passesUnprivileged([&] {
    // The control case: it shows that the refusal below comes from the folder's permissions and
    // not from the change of user.
    EXPECT_NO_THROW(PendingFile((open / "out.png").string())) << "the same user may write here";
    EXPECT_THROW(PendingFile((locked / "out.png").string()), CliError);
  }));
  // Without write permission on the folder, a file that did land in it could not be deleted by an
  // ordinary user.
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

TEST(PendingFile, ASymbolicLinkIsWrittenThroughAndItsFileKeepsItsMode) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "shots");
  const std::string file = folder.file("shots/take.png");
  writeBytes(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  std::filesystem::create_symlink("shots/take.png", folder.file("latest.png"));
  {
    PendingFile pending(folder.file("latest.png"));
    EXPECT_EQ(std::filesystem::path(pending.temporaryPath()).parent_path(), folder.path() / "shots")
        << "the temporary file is beside the file written, for the rename";
    writeBytes(pending.temporaryPath(), "new");
    pending.commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("latest.png")));
  EXPECT_EQ(std::filesystem::read_symlink(folder.file("latest.png")), "shots/take.png");
  EXPECT_EQ(readBytes(file), "new");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"latest.png", "shots"}));
}

TEST(PendingFile, ALinkToNothingIsRefusedNamingIt) {
  TempFolder folder;
  std::filesystem::create_symlink("gone.png", folder.file("dangling.png"));
  try {
    PendingFile pending(folder.file("dangling.png"));
    FAIL() << "a link to nothing was written through";
  } catch (const CliError& error) {
    EXPECT_NE(std::string(error.what()).find("dangling.png'"), std::string::npos) << error.what();
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"dangling.png"});
}

TEST(TemporaryFileName, KnowsItsOwnNamesOnly) {
  TempFolder folder;
  for (const std::string target : {"out.png", "loop.0001.exr", "noext", ".hidden.tif", "a.b.jpg"}) {
    PendingFile pending(folder.file(target));
    const std::string name = std::filesystem::path(pending.temporaryPath()).filename().string();
    EXPECT_TRUE(isTemporaryFileName(name)) << name;
  }
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".out.png.Ab3dE9.png", true},
      {".noext.x1Y2z3", true},
      {"out.png.Ab3dE9.png", false},
      {".out.png.Ab3dE.png", false},
      {".out.png.Ab3d-9.png", false},
      {".out.png.Ab3dE9.exr", false},
      {".out.Ab3dE9.png", false},
      {".bashrc", false},
      {".holiday.backup.png", false},
      {".Ab3dE9.png", false},
      {"out.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isTemporaryFileName(c.name), c.temporary) << c.name;
}

void setAge(const std::string& path, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A run killed with SIGKILL leaves its temporary file; the next run into the folder removes it
// once it is old and nobody has it open. What else is there stays.
TEST(RemoveLeftovers, TakesOldUnusedTemporaryFilesOnly) {
  TempFolder folder;
  // A real leftover: a writer killed while its file was pending.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    PendingFile pending(folder.file("killed.png"));
    writeBytes(pending.temporaryPath(), "half a frame");
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  std::string killedLeftover;
  for (const std::string& name : folder.names()) {
    if (isTemporaryFileName(name)) killedLeftover = name;
  }
  ASSERT_FALSE(killedLeftover.empty()) << "the killed writer left no temporary file";

  // While a writer lives, its locked file stays however old it is. (It is made before the
  // others grow old: making it cleans the folder too.)
  ASSERT_EQ(pipe(ready), 0);
  const pid_t living = fork();
  ASSERT_GE(living, 0);
  std::string livingFile;
  if (living == 0) {
    PendingFile pending(folder.file("living.png"));
    setAge(pending.temporaryPath(), 3600);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  for (const std::string& name : folder.names()) {
    if (name.rfind(".living.png.", 0) == 0) livingFile = name;
  }

  const std::string fresh = ".fresh.png.Zz9900.png";
  const std::string held = ".held.png.Qw12er.png";
  const std::string old = ".old.exr.Ab3dE9.exr";
  const std::string plain = "out.png";
  const std::string other = ".notes.txt";
  const std::string link = ".link.png.Lk0000.png";
  for (const std::string& name : {fresh, held, old, plain, other}) {
    writeBytes(folder.file(name), "bytes");
  }
  std::filesystem::create_symlink(plain, folder.file(link));
  // Named as one but no file of ours: a pipe opens for reading and writing without blocking.
  const std::string pipe = ".pipe.png.Pp0000.png";
  ASSERT_EQ(mkfifo(folder.file(pipe).c_str(), 0600), 0);
  for (const std::string& name : {killedLeftover, held, old, plain, other, link, pipe}) {
    setAge(folder.file(name), 3600);
  }
  const int holding = open(folder.file(held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holding, 0);

  EXPECT_EQ(removeLeftovers(folder.path().string()), 2);
  std::vector<std::string> expected{fresh, held, link, other, pipe, plain, livingFile};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.names(), expected);
  kill(living, SIGKILL);
  waitpid(living, nullptr, 0);
  close(holding);
}

// As root, a leftover of another user is not ours to remove.
TEST(RemoveLeftovers, LeavesAnotherUsersFiles) {
  if (!cli_test::runningAsRoot()) GTEST_SKIP() << "needs root to give a file to another user";
  TempFolder folder;
  const std::string name = ".theirs.png.Ab3dE9.png";
  writeBytes(folder.file(name), "bytes");
  giveToUnprivileged(folder.path());
  setAge(folder.file(name), 3600);
  EXPECT_EQ(removeLeftovers(folder.path().string()), 0);
  EXPECT_EQ(folder.names(), std::vector<std::string>{name});
}

// A writer on another machine, or one whose open files this user may not see, shows only by its
// lock: as root the file is held by a root process and the cleaning runs as nobody.
TEST(RemoveLeftovers, LeavesALockedFileWhoseHolderIsNotSeen) {
  if (!cli_test::runningAsRoot()) GTEST_SKIP() << "needs root to hold a file unseen by nobody";
  TempFolder folder;
  const std::string name = ".unseen.png.Ab3dE9.png";
  writeBytes(folder.file(name), "bytes");
  giveToUnprivileged(folder.path());
  setAge(folder.file(name), 3600);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(folder.file(name).c_str(), O_RDWR);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    (void)!write(ready[1], locked ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(byte, 'y') << "the holder could not lock the file";
  EXPECT_TRUE(passesUnprivileged([&] {
    EXPECT_EQ(removeLeftovers(folder.path().string()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.file(name)));
  }));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(passesUnprivileged(
      [&] { EXPECT_EQ(removeLeftovers(folder.path().string()), 1) << "once its holder is gone"; }));
}

// The other side of the same: a writer's pending file carries its lock. The writer here is one
// whose open files the cleaning run may not look into (it is not dumpable), as a writer on
// another machine would be; as root both are nobody, so that the file is the cleaner's own.
TEST(RemoveLeftovers, LeavesThePendingFileOfAWriterWhoseOpenFilesAreNotSeen) {
  TempFolder folder;
  giveToUnprivileged(folder.path());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    if (cli_test::runningAsRoot()) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(2);
      }
    }
    prctl(PR_SET_DUMPABLE, 0);
    PendingFile pending(folder.file("elsewhere.png"));
    writeBytes(pending.temporaryPath(), "half a frame");
    setAge(pending.temporaryPath(), 3600);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer did not start";
  close(ready[0]);
  close(ready[1]);
  std::string pendingName;
  for (const std::string& name : folder.names()) {
    if (isTemporaryFileName(name)) pendingName = name;
  }
  ASSERT_FALSE(pendingName.empty());
  EXPECT_TRUE(passesUnprivileged([&] {
    EXPECT_EQ(removeLeftovers(folder.path().string()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.file(pendingName))) << "a live write was removed";
  }));
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_TRUE(passesUnprivileged(
      [&] { EXPECT_EQ(removeLeftovers(folder.path().string()), 1) << "once its writer is gone"; }));
}

// Root passes permission checks, so as root the refusal is tried as nobody.
TEST(RefuseWriteProtected, RefusesWhatThisUserMayNotWrite) {
  TempFolder folder;
  struct Case {
    const char* name;
    mode_t mode;  // 0: no such file
    bool refused;
  };
  const Case cases[] = {
      {"kept.png", 0444, true},
      {"open.png", 0644, false},
      {"missing.png", 0, false},
  };
  for (const Case& c : cases) {
    if (c.mode == 0) continue;
    writeBytes(folder.file(c.name), "x");
  }
  std::filesystem::create_symlink("kept.png", folder.file("link.png"));
  giveToUnprivileged(folder.path());
  for (const Case& c : cases) {
    if (c.mode != 0) {
      ASSERT_EQ(chmod(folder.file(c.name).c_str(), c.mode), 0);
    }
  }
  EXPECT_TRUE(passesUnprivileged([&] {
    for (const Case& c : cases) {
      if (c.refused) {
        EXPECT_THROW(refuseWriteProtected(folder.file(c.name)), CliError) << c.name;
      } else {
        EXPECT_NO_THROW(refuseWriteProtected(folder.file(c.name))) << c.name;
      }
    }
    EXPECT_THROW(refuseWriteProtected(folder.file("link.png")), CliError)
        << "a link to a write-protected file";
  }));
}

TEST(IsSameFile, ByIdentityNotBySpelling) {
  TempFolder folder;
  const std::string a = folder.file("a.png");
  writeBytes(a, "a");
  writeBytes(folder.file("b.png"), "a");
  std::filesystem::create_hard_link(a, folder.file("hard.png"));
  std::filesystem::create_symlink(a, folder.file("soft.png"));
  // The folder has to exist, because the system looks up "sub" before it follows the ".." in
  // "sub/../a.png".
  std::filesystem::create_directory(folder.path() / "sub");

  EXPECT_TRUE(isSameFile(a, a));
  EXPECT_TRUE(isSameFile(a, folder.file("sub/../a.png")));
  EXPECT_TRUE(isSameFile(a, folder.file("hard.png")));
  EXPECT_TRUE(isSameFile(a, folder.file("soft.png")));
  EXPECT_FALSE(isSameFile(a, folder.file("b.png"))) << "same content is not the same file";
  // A path that does not exist gives false, not an exception, which matters because an output
  // usually does not exist yet.
  EXPECT_FALSE(isSameFile(a, folder.file("missing.png")));
}

TEST(RefuseToOverwriteInput, ThrowsForTheSameFileOnly) {
  TempFolder folder;
  const std::string input = folder.file("in.png");
  writeBytes(input, "in");
  // A hard link has a different name and is no symlink to resolve, so comparing paths would miss
  // it.
  std::filesystem::create_hard_link(input, folder.file("link.png"));
  EXPECT_THROW(refuseToOverwriteInput(input, folder.file("link.png")), CliError);
  EXPECT_NO_THROW(refuseToOverwriteInput(input, folder.file("out.png")));
}

}  // namespace
}  // namespace recurva::cli
