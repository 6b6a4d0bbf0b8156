// Small file systems for the command-line tests, in a mount namespace of this test process
// alone: a tmpfs of a few kilobytes that fills, or one mounted read only, which stops writes
// even for root (permissions do not). The namespace, and every mount in it, goes with the
// process. Needs the right to unshare and mount (root, or a user namespace); without it the
// tests skip.
#ifndef RECURVA_TESTS_ROBUSTNESS_PRIVATE_MOUNTS_H
#define RECURVA_TESTS_ROBUSTNESS_PRIVATE_MOUNTS_H

#include <string>

namespace robust {

// Empty when this process now has a private mount namespace; else why not.
std::string enterPrivateMountNamespace();

// Mounts a tmpfs of `kilobytes` at `folder` (which must exist); read only when asked. Empty
// on success, else the reason.
std::string mountTmpfs(const std::string& folder, int kilobytes, bool readOnly);

// Makes a FAT file system of `kilobytes` in the file `image` (mkfs.vfat) and mounts it at
// `folder`: by the kernel's vfat through a loop device where it has one, else by fusefat. Empty
// on success, else the reason (no mkfs.vfat, no vfat and no fusefat, not permitted).
std::string mountFat(const std::string& image, const std::string& folder, int kilobytes);

// Detaches whatever is mounted at `folder`.
void unmount(const std::string& folder);

}  // namespace robust

#endif
