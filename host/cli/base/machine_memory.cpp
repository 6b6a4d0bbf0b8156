#include "machine_memory.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace recurva::cli {

std::optional<std::uint64_t> physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

namespace {

// A limit file holds a number of bytes, or "max" (v2) or a huge number (v1) for none.
std::optional<std::uint64_t> readLimit(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text == "max") return std::nullopt;
  std::uint64_t value = 0;
  std::istringstream number(text);
  if (!(number >> value) || value == 0) return std::nullopt;
  // v1 says "no limit" with the largest page-aligned long.
  if (value >= (std::uint64_t(1) << 62)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> controlGroupMemoryLimit(const std::string& groupsFile,
                                                     const std::string& mountRoot) {
  // Lines of /proc/self/cgroup: "0::/path" (v2), "N:memory:/path" (v1). Inside a container the
  // group's own folder may not be visible; the root of the mount is the container's group then.
  std::ifstream groups(groupsFile);
  std::string line;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      if (auto limit = readLimit(mountRoot + path + "/memory.max")) return limit;
      if (auto limit = readLimit(mountRoot + "/memory.max")) return limit;
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      if (auto limit = readLimit(mountRoot + "/memory" + path + "/memory.limit_in_bytes")) {
        return limit;
      }
      if (auto limit = readLimit(mountRoot + "/memory/memory.limit_in_bytes")) return limit;
    }
  }
  return std::nullopt;
}

}  // namespace recurva::cli
