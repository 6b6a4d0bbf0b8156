#ifndef RECURVA_CLI_SAFE_WRITE_H
#define RECURVA_CLI_SAFE_WRITE_H

#include <sys/types.h>

#include <string>

// Nothing is lost: an output is written into a temporary file in the target's own folder and
// renamed over the target only when complete and on the disk. A failed render, a failed write
// (a full disk included) or an interrupt (SIGINT, SIGTERM, SIGHUP) leaves no partial file and an
// existing target as it was.
namespace recurva::cli {

class PendingFile {
 public:
  // Reserves the temporary file beside `target` (beside the file it links to, when it is a
  // symbolic link: the link stays and its file is replaced); throws CliError naming the target
  // when its folder is missing or not writable, or when it links to nothing. Temporary files
  // that a killed run left in that folder are removed first (see removeLeftovers).
  explicit PendingFile(std::string target);
  // Removes the temporary file unless it was committed.
  ~PendingFile();

  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where the writer writes; it keeps the target's extension.
  const std::string& temporaryPath() const { return _temporaryPath; }
  const std::string& target() const { return _target; }
  // The temporary file, open for reading and writing until commit(); writers that take a file
  // descriptor write here (writers that open temporaryPath() by name write the same file).
  int descriptor() const { return _fd; }

  // Gives the file the permissions a new file would get (or the replaced file's), flushes it to
  // the disk, closes it and renames it over the target, every step checked; then flushes the
  // folder so the rename lasts. Throws CliError naming the target and the cause.
  void commit();
  // Gives the file the permissions a new file gets and the name `target` (in the same folder
  // as the pending one) only when no file has that name, in one step; false when one has, and
  // the file stays pending. Other processes writing the same name cannot make it replace theirs.
  bool commitAsNew(const std::string& target);

 private:
  // Gives the open file `mode`, flushes and closes it, each step checked (errors name `target`);
  // nothing when it is closed already.
  void closeFlushed(mode_t mode, const std::string& target);
  // Flushes the folder of the written file, so that its new name lasts.
  void flushFolder() const;

  std::string _target;
  std::string _writtenPath;  // the target, or the file it links to
  std::string _temporaryPath;
  int _fd = -1;
  bool _committed = false;
  int _signalSlot = -1;
};

// The file a write of `target` replaces: `target` itself, or the file it links to when it is a
// symbolic link. Throws CliError naming `target` when the link leads nowhere.
std::string writtenPathOf(const std::string& target);

// Throws CliError when `target` exists and this user may not write it (a write-protected file),
// as cp refuses to replace one; the rename would otherwise go through in a writable folder.
void refuseWriteProtected(const std::string& target);

// Whether `name` (a file name, no folder) is one PendingFile gives its temporary files.
bool isTemporaryFileName(const std::string& name);

// Removes what killed runs left in `folder`: files named as temporary files are, that are
// regular, owned by this user, unchanged for kLeftoverAge, not locked by a writer (PendingFile
// holds a lock on its file while it lives, on any machine that shares the folder) and not open
// in any process this machine lets us see. Answers how many were removed.
int removeLeftovers(const std::string& folder);
// The same, once per run and folder (a run into a folder cleans it even when it writes nothing
// there, as a resumed sequence that is complete).
void removeLeftoversOnce(const std::string& folder);
constexpr int kLeftoverAgeSeconds = 60;

// A file being written by this thread, from before its temporary file is made until it is
// committed or removed. An interrupt waits (briefly) until every other thread's write has come
// to an interruption point and stays there, then removes the pending files: no writer can make
// a temporary file, or open one again by its name, after they are removed.
class WriteScope {
 public:
  WriteScope();
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
};

// Where a writer inside a WriteScope may be stopped for good by an interrupt: before it opens
// a file by name, and between pieces of work. Outside a scope it does nothing.
void interruptionPoint();

// The folder `path` lies in: "." for a bare file name, "/" for one at the root.
std::string folderOf(const std::string& path);
// A child process writing into a pending file: an interrupt kills and reaps it before the
// pending files are removed, so that it cannot create or fill one afterwards. 0 forgets it.
void stopChildOnSignal(pid_t child);

// Whether the two paths name one file (same device and inode: links and different spellings
// count as the same). False when either does not exist.
bool isSameFile(const std::string& a, const std::string& b);

// Throws CliError when `output` is the file `input` (by identity, not by spelling).
void refuseToOverwriteInput(const std::string& input, const std::string& output);

}  // namespace recurva::cli

#endif
