#ifndef RECURVA_CLI_MEMORY_BUDGET_H
#define RECURVA_CLI_MEMORY_BUDGET_H

#include <cstdint>
#include <optional>
#include <string>

// The memory a command may take. A file of a few kilobytes can claim a picture of gigabytes, so
// what a render of it would hold is worked out from its header and refused when it is more than
// the budget, before anything is allocated for it.
//
// Conventions: sizes are bytes in 64 bits; the units K, M, G and T are powers of 1024, as `ulimit`
// and Slurm's --mem count them. Sums and products of sizes saturate at the largest value instead
// of wrapping, so a header's absurd numbers give an absurd need, never a small one.
namespace recurva::cli {

std::uint64_t addBytes(std::uint64_t a, std::uint64_t b);
std::uint64_t multiplyBytes(std::uint64_t a, std::uint64_t b);

// "4G", "512M", "1.5G", "64k", "2T", or bytes without a unit ("1048576"); an optional "B" or
// "iB" may follow the unit ("4GB", "4GiB"). Nothing for anything else, zero, or a size past 64
// bits.
std::optional<std::uint64_t> parseMemorySize(const std::string& text);

// A size for messages, in the largest unit that gives at least 1, one decimal when it is not
// whole: "9.6G", "512M", "100 bytes".
std::string memoryText(std::uint64_t bytes);

// What a command takes beside its pictures: the plug-in, OpenImageIO and its format libraries,
// the threads' stacks (about 140M measured for a render on 15 CPUs).
constexpr std::uint64_t kLibraryBytes = std::uint64_t(256) << 20;

struct MemoryBudget {
  std::uint64_t bytes = 0;
  std::string origin;  // how it was chosen, said after the size in a refusal
};

// Half of the machine's memory, or of the limit of the control group the process runs in (a
// Slurm task's, a container's) when that is lower. The other half is left to the system and the
// programs beside the render; the estimate of a render counts its pictures, not every byte of
// the libraries, so it should not be allowed to reach the whole.
MemoryBudget defaultMemoryBudget();

// The budget `text` gives for `option` (--max-memory), the default when `text` is unset.
// Throws a usage error naming the option when the size cannot be read.
MemoryBudget memoryBudget(const std::optional<std::string>& text,
                          const std::string& option = "--max-memory");

}  // namespace recurva::cli

#endif
