/*
 * Sets up throwaway file systems through mount system calls and, for FAT, shell commands, with an
 * empty string meaning success. The namespace must be entered before anything is mounted, or the
 * mounts land in the one the process started in.
 */
#include "private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace robust {

std::string enterPrivateMountNamespace() {
  // Runs once per process; later calls get the first result, a failure included, rather than
  // unsharing again.
  static const std::string result = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Nothing mounted from here on may reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making mounts private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return result;
}

std::string mountTmpfs(const std::string& folder, int kilobytes, bool readOnly) {
  // 64 gives "size=64k".
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

std::string mountFat(const std::string& image, const std::string& folder, int kilobytes) {
  const auto run = [](const std::string& command) {
    // A program that is not installed makes the shell exit with 127, so it counts as a plain
    // failure.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  };
  // With -C mkfs.vfat creates the image itself and refuses one that already exists.
  if (!run("mkfs.vfat -C '" + image + "' " + std::to_string(kilobytes))) {
    return "mkfs.vfat could not make a FAT file system (dosfstools)";
  }
  if (run("mount -t vfat -o loop '" + image + "' '" + folder + "'")) return "";
  // The FUSE file system's daemon, started in this namespace, serves the mount until unmounted.
  if (run("fusefat -o rw+ '" + image + "' '" + folder + "'")) return "";
  return "neither the kernel's vfat through a loop device nor fusefat could mount it";
}

// MNT_DETACH unhooks the folder at once, even while files on it are open.
void unmount(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

}  // namespace robust
