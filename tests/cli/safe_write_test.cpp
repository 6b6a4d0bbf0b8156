/*
 * Checks that output files are replaced whole or not at all, and that an input is not taken as its
 * own output. The PendingFile tests write to its temporary path and then either commit or let the
 * object go out of scope, and look at what is left in the folder, its contents and its
 * permissions. The remaining tests cover isSameFile and refuseToOverwriteInput, which must see
 * through links and different spellings of a path.
 */
#include "safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
