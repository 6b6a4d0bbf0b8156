// What a real disk rarely shows a test: a flush (fsync), a change of mode or a close that fails, as
// a failing disk or an NFS server reports a write it could not make, a write that takes only part
// of what it is given, and the order of the flushes, which only a power cut would reveal. This
// program defines fsync, fchmod, close and pwrite itself, so the command line's code linked into it
// calls these; they pass every call through to the kernel unless a case makes one fail or fall
// short, and they let a case look at the folder at the moment of each flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/cli_error.h"
#include "base/safe_write.h"
#include "images/image_io.h"
#include "temp_folder.h"

namespace {

struct Faults {
  int fileFlushError = 0;    // errno for the fsync of the descriptor below
  int folderFlushError = 0;  // errno for the fsync of any folder
  int closeError = 0;        // errno for the close of the descriptor below (closed all the same)
  int modeError = 0;         // errno for the fchmod of the descriptor below
  int descriptor = -1;
  std::size_t mostWritten = 0;       // the most a pwrite of the descriptor below takes; 0: all
  bool interruptEveryOther = false;  // every other pwrite of it is interrupted (EINTR)
  // Called at every fsync, before it is made.
  std::function<void(int fd, bool folder)> seeFlush;
};

Faults faults;

}  // namespace

extern "C" int fsync(int fd) {
  struct stat info;
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  if (faults.seeFlush) faults.seeFlush(fd, folder);
  const int error =
      folder ? faults.folderFlushError : (fd == faults.descriptor ? faults.fileFlushError : 0);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int close(int fd) {
  const int result = static_cast<int>(syscall(SYS_close, fd));
  if (result == 0 && fd == faults.descriptor && faults.closeError != 0) {
    faults.descriptor = -1;  // the number is free for others now
    errno = faults.closeError;
    return -1;
  }
  return result;
}

extern "C" int fchmod(int fd, mode_t mode) {
  if (fd == faults.descriptor && faults.modeError != 0) {
    errno = faults.modeError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  static bool interrupted = false;
  if (fd == faults.descriptor && faults.interruptEveryOther && !interrupted) {
    interrupted = true;
    errno = EINTR;
    return -1;
  }
  interrupted = false;
  if (fd == faults.descriptor && faults.mostWritten != 0) {
    size = std::min(size, faults.mostWritten);
  }
  return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, bytes, size, offset));
}

namespace recurva::cli {
namespace {

using cli_test::readBytes;
using cli_test::TempFolder;
using cli_test::writeBytes;

class WriteFaults : public testing::Test {
 protected:
  void TearDown() override { faults = Faults(); }
};

enum class Fault { kMode, kFileFlush, kClose, kRename, kFolderFlush };

struct FaultCase {
  const char* what;
  Fault fault;
  bool existing;  // a file is there under the target's name
  bool asNew;     // committed with commitAsNew (the preview's save) instead of commit
  const char* cause;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.what; }

class FailedCommit : public WriteFaults, public testing::WithParamInterface<FaultCase> {};

// A commit that fails says so, naming the target and the cause; up to the rename the target
// keeps what it held (or stays absent), and no temporary file is left once the write is given
// up. A failed flush of the folder comes after the rename: the new file is in place, but the
// run cannot know that the name lasts, so it fails too.
TEST_P(FailedCommit, SaysSoAndKeepsTheTargetAndLeavesNoTemporaryFile) {
  const FaultCase& c = GetParam();
  TempFolder folder;
  const std::string target = folder.file("out.png");
  if (c.existing) writeBytes(target, "old picture");
  {
    PendingFile pending(target);
    writeBytes(pending.temporaryPath(), "new picture");
    faults.descriptor = pending.descriptor();
    switch (c.fault) {
      case Fault::kFileFlush:
        faults.fileFlushError = EIO;
        break;
      case Fault::kMode:
        faults.modeError = EIO;
        break;
      case Fault::kClose:
        faults.closeError = EIO;
        break;
      case Fault::kRename:
        // Renaming a file over a folder fails (EISDIR), as late as a rename can.
        if (c.existing) std::filesystem::remove(target);
        std::filesystem::create_directory(target);
        break;
      case Fault::kFolderFlush:
        faults.folderFlushError = EIO;
        break;
    }
    try {
      if (c.asNew) {
        pending.commitAsNew(target);
      } else {
        pending.commit();
      }
      ADD_FAILURE() << "the commit reported success";
    } catch (const CliError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("'" + target + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
    faults = Faults();
  }
  if (c.fault == Fault::kRename) {
    EXPECT_TRUE(std::filesystem::is_directory(target));
  } else if (c.fault == Fault::kFolderFlush) {
    EXPECT_EQ(readBytes(target), "new picture") << "the rename was made before the folder's flush";
  } else if (c.existing) {
    EXPECT_EQ(readBytes(target), "old picture") << "the target was replaced by an unflushed file";
  } else {
    EXPECT_FALSE(std::filesystem::exists(target)) << "an unflushed file took the target's name";
  }
  EXPECT_EQ(cli_test::hiddenNames(folder.path()), std::vector<std::string>{})
      << "a temporary file is left";
}

const char* const kIoError = "Input/output error";

INSTANTIATE_TEST_SUITE_P(
    WriteFaults, FailedCommit,
    testing::Values(
        FaultCase{"giving the mode fails, over a file", Fault::kMode, true, false, kIoError},
        FaultCase{"file flush fails, new target", Fault::kFileFlush, false, false, kIoError},
        FaultCase{"file flush fails, over a file", Fault::kFileFlush, true, false, kIoError},
        FaultCase{"close fails, over a file", Fault::kClose, true, false, kIoError},
        FaultCase{"rename fails", Fault::kRename, false, false, "Is a directory"},
        FaultCase{"folder flush fails", Fault::kFolderFlush, true, false, kIoError},
        FaultCase{"file flush fails, as new", Fault::kFileFlush, false, true, kIoError},
        FaultCase{"close fails, as new", Fault::kClose, false, true, kIoError},
        FaultCase{"folder flush fails, as new", Fault::kFolderFlush, false, true, kIoError}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// What a power cut would lose otherwise: the file's data is flushed while the target still
// holds the old file (before the rename), and the folder is flushed once the target holds the
// new one (after it).
TEST_F(WriteFaults, TheFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  for (const bool asNew : {false, true}) {
    TempFolder folder;
    const std::string target = folder.file("out.exr");
    if (!asNew) writeBytes(target, "old picture");
    std::vector<std::string> flushes;
    PendingFile pending(target);
    writeBytes(pending.temporaryPath(), "new picture");
    const int descriptor = pending.descriptor();
    faults.seeFlush = [&](int fd, bool isFolder) {
      const std::string there =
          std::filesystem::exists(target) ? readBytes(target) : std::string("nothing");
      if (isFolder) {
        flushes.push_back("folder with " + there);
      } else if (fd == descriptor) {
        flushes.push_back("file with " + there);
      }
    };
    if (asNew) {
      ASSERT_TRUE(pending.commitAsNew(target));
    } else {
      pending.commit();
    }
    faults = Faults();
    const std::string before = asNew ? "nothing" : "old picture";
    EXPECT_EQ(flushes, (std::vector<std::string>{"file with " + before, "folder with new picture"}))
        << (asNew ? "commitAsNew" : "commit");
    EXPECT_EQ(readBytes(target), "new picture");
  }
}

// A disk that takes part of a write at a time (a full one takes what fits before it says so; a
// network file system may take less for no reason), or a write interrupted by a signal before it
// took anything, still gets every byte: each encoder's file reads back as the picture, as it does
// when every write is taken whole.
TEST_F(WriteFaults, WritesThatTakePartOfTheirBytesOrAreInterruptedAreCarriedOnToTheEnd) {
  Image picture(97, 61, 4, Depth::kShort);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels.data()[i] = static_cast<unsigned char>(i * 7 + i / 13);
  }
  for (const char* name : {"out.png", "out.exr", "out.jpg"}) {
    TempFolder folder;
    const Image image =
        std::string(name) == "out.jpg" ? convertDepth(picture, Depth::kByte) : picture;
    ImageWriter writer(folder.file(name));
    writer.write(image, folder.file(std::string("whole-") + name));
    {
      PendingFile pending(folder.file(name));
      faults.descriptor = pending.descriptor();
      faults.mostWritten = 100;
      faults.interruptEveryOther = true;
      writer.write(image, pending);
      faults = Faults();
      pending.commit();
    }
    const SourceFile whole = readImage(folder.file(std::string("whole-") + name), std::nullopt);
    SourceFile inParts;
    ASSERT_NO_THROW(inParts = readImage(folder.file(name), std::nullopt)) << name;
    EXPECT_EQ(inParts.image.pixels.size(), whole.image.pixels.size()) << name;
    EXPECT_TRUE(std::equal(whole.image.pixels.data(),
                           whole.image.pixels.data() + whole.image.pixels.size(),
                           inParts.image.pixels.data()))
        << name << ": the bytes past a write that fell short are missing";
  }
}

// Where the file system has no rename that refuses an existing name (NFS answers EINVAL), a new
// file is named with a hard link and its temporary name removed: the name is taken as new, a
// name that is there is refused and keeps its file, and no temporary file stays. The process
// that tries it is made to find no such rename, and ends with how many checks failed.
TEST_F(WriteFaults, WithoutARenameThatRefusesANameANewFileIsNamedByALink) {
  TempFolder folder;
  writeBytes(folder.file("taken.png"), "a saved picture");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(100);
    }
    int failed = 0;
    try {
      PendingFile pending(folder.file("taken.png"));
      writeBytes(pending.temporaryPath(), "the new picture");
      failed += pending.commitAsNew(folder.file("taken.png")) ? 1 : 0;
      failed += pending.commitAsNew(folder.file("free.png")) ? 0 : 1;
    } catch (const CliError&) {
      _exit(101);
    }
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "a filter on system calls could not be set";
  ASSERT_NE(WEXITSTATUS(status), 101) << "naming the file failed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a taken name was given, or a free one refused";
  EXPECT_EQ(readBytes(folder.file("taken.png")), "a saved picture");
  EXPECT_EQ(readBytes(folder.file("free.png")), "the new picture");
  EXPECT_EQ(cli_test::hiddenNames(folder.path()), std::vector<std::string>{})
      << "the temporary name is left";
}

}  // namespace
}  // namespace recurva::cli
