#include "output_target.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/cli_error.h"
#include "base/safe_write.h"

namespace recurva::cli {

namespace {

std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

}  // namespace

void checkOutputTarget(const std::string& path, bool imageFile) {
  const std::string cannot = "cannot write '" + path + "': ";
  struct stat info;
  if (!path.empty() && path.back() == '/') throw failure(cannot + "it names a folder, not a file");
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw failure(cannot + "it is a folder; name a file in it, such as '" + path + "/out.png'");
  }
  // Written by renaming a new file over it: a device (/dev/null), a pipe or a socket would be
  // replaced by that file.
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw failure(cannot + "it is a device, a pipe or a socket, not a file to replace");
  }
  // A symbolic link is written through: its file's folder is the one written.
  const std::string folder = folderOf(writtenPathOf(path));
  if (stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) throw failure(cannot + "the folder '" + folder + "' does not exist");
    throw failure(cannot + "the folder '" + folder + "': " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw failure(cannot + "'" + folder + "' is not a folder");
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw failure(cannot + "no permission to add files to the folder '" + folder + "'");
  }
  if (!imageFile) return;
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out) {
    OIIO::geterror();  // clear it: the message below says it better
    const std::string extension = extensionOf(path);
    throw failure(cannot + (extension.empty() ? std::string("it has no extension to name a format")
                                              : "no image format is known for the extension '" +
                                                    extension + "'"));
  }
}

}  // namespace recurva::cli
