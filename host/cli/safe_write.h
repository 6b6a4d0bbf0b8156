#ifndef RECURVA_CLI_SAFE_WRITE_H
#define RECURVA_CLI_SAFE_WRITE_H

#include <sys/types.h>

#include <string>

// Nothing is lost: an output is written into a temporary file in the target's own folder and
// renamed over the target only when complete. A failed render, a failed write or an interrupt
// (SIGINT, SIGTERM, SIGHUP) leaves no partial file and an existing target as it was.
namespace recurva::cli {

class PendingFile {
 public:
  // Reserves the temporary file beside `target`; throws CliError naming the target when its
  // folder is missing or not writable.
  explicit PendingFile(std::string target);
  // Removes the temporary file unless it was committed.
  ~PendingFile();

  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where the writer writes; it keeps the target's extension.
  const std::string& temporaryPath() const { return _temporaryPath; }
  const std::string& target() const { return _target; }

  // Gives the file the permissions a new file would get (or the replaced file's), then renames
  // it over the target.
  void commit();
  // Gives the file the permissions a new file gets and the name `target` (in the same folder
  // as the pending one) only when no file has that name, in one step; false when one has, and
  // the file stays pending. Other processes writing the same name cannot make it replace theirs.
  bool commitAsNew(const std::string& target);

 private:
  std::string _target;
  std::string _temporaryPath;
  bool _committed = false;
  int _signalSlot = -1;
};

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
