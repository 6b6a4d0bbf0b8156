#ifndef RECURVA_CLI_MACHINE_MEMORY_H
#define RECURVA_CLI_MACHINE_MEMORY_H

#include <cstdint>
#include <optional>
#include <string>

// What the system says about its memory (Linux: sysconf and the control group's files).
namespace recurva::cli {

// The machine's physical memory in bytes; nothing when it cannot be told.
std::optional<std::uint64_t> physicalMemory();

// The memory limit of the control group this process runs in (cgroup v2's memory.max, v1's
// memory.limit_in_bytes); nothing when there is none or it cannot be read. The groups are read
// from `groupsFile` and the limits under `mountRoot` (the system's own by default).
std::optional<std::uint64_t> controlGroupMemoryLimit(
    const std::string& groupsFile = "/proc/self/cgroup",
    const std::string& mountRoot = "/sys/fs/cgroup");

}  // namespace recurva::cli

#endif
