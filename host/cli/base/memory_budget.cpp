/*
 * Turns a size given as text, or the memory the system reports, into a budget in bytes, with the
 * words that tell where it came from. memoryBudget chooses the route: a given text goes through
 * parseMemorySize, an unset one falls to defaultMemoryBudget. Parsing and printing share one table
 * of units, and no state is kept between calls.
 */
#include "memory_budget.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "cli_error.h"
#include "machine_memory.h"

namespace recurva::cli {

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

struct Unit {
  char letter;
  std::uint64_t bytes;
};

// Largest unit first, because memoryText stops at the first one that fits: with K in front, 8G
// would print as 8388608K.
constexpr Unit kUnits[] = {{'T', std::uint64_t(1) << 40},
                           {'G', std::uint64_t(1) << 30},
                           {'M', std::uint64_t(1) << 20},
                           {'K', std::uint64_t(1) << 10}};

// When neither the machine nor its control group tells its memory: as much as a small machine.
constexpr std::uint64_t kUnknownMachineMemory = std::uint64_t(8) << 30;

}  // namespace

// Compares with the room left above b, since a + b could already have wrapped by the time it was
// tested.
std::uint64_t addBytes(std::uint64_t a, std::uint64_t b) { return a > kMost - b ? kMost : a + b; }

std::uint64_t multiplyBytes(std::uint64_t a, std::uint64_t b) {
  // Zero is settled first because the next test divides by b.
  if (a == 0 || b == 0) return 0;
  return a > kMost / b ? kMost : a * b;
}

std::optional<std::uint64_t> parseMemorySize(const std::string& text) {
  std::size_t end = 0;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
    ++end;
  }
  const std::string number = text.substr(0, end);
  // strtod would stop at a second point and read 1.2.3 as 1.2, so such text is refused here.
  if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return std::nullopt;
  std::string unit = text.substr(end);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::uint64_t scale = 1;
  if (!unit.empty()) {
    for (const Unit& each : kUnits) {
      if (unit[0] == each.letter) scale = each.bytes;
    }
    // Every unit is larger than 1, so a scale still at 1 means no letter matched; "4B" is refused
    // this way.
    if (scale == 1) return std::nullopt;
    const std::string rest = unit.substr(1);
    if (!(rest.empty() || rest == "B" || rest == "IB")) return std::nullopt;
  }
  // Digits and one point only, so strtod reads all of it and nothing else (no signs, no
  // exponents, no "inf").
  const double value = std::strtod(number.c_str(), nullptr) * static_cast<double>(scale);
  // The upper bound is 2 to the 64th, from where the cast below would be undefined. Fractions of a
  // byte are dropped: 0.5K gives 512 and 1.5 gives 1, while 0.5 alone is refused.
  if (!(value >= 1.0) || value >= 18446744073709551616.0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::string memoryText(std::uint64_t bytes) {
  for (const Unit& unit : kUnits) {
    if (bytes < unit.bytes) continue;
    const double value = static_cast<double>(bytes) / static_cast<double>(unit.bytes);
    char text[64];
    // One decimal, dropped when it is zero: "9.6G", "8G".
    const double tenths = std::round(value * 10.0);
    // The unit was chosen before rounding, so one byte less than 1G prints as 1024M.
    if (std::fmod(tenths, 10.0) == 0.0) {
      std::snprintf(text, sizeof text, "%.0f%c", tenths / 10.0, unit.letter);
    } else {
      std::snprintf(text, sizeof text, "%.1f%c", tenths / 10.0, unit.letter);
    }
    return text;
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

MemoryBudget defaultMemoryBudget() {
  const std::optional<std::uint64_t> machine = physicalMemory();
  const std::optional<std::uint64_t> group = controlGroupMemoryLimit();
  MemoryBudget budget;
  // A group's limit counts when it is below the machine's memory, or when that memory is unknown.
  // A 6G limit on a 16G machine gives 3G.
  if (group && (!machine || *group < *machine)) {
    budget.bytes = *group / 2;
    budget.origin =
        "half of the control group's limit of " + memoryText(*group) + "; --max-memory sets it";
  } else if (machine) {
    budget.bytes = *machine / 2;
    budget.origin = "half of the machine's " + memoryText(*machine) + "; --max-memory sets it";
  } else {
    budget.bytes = kUnknownMachineMemory / 2;
    budget.origin = "the machine's memory is unknown; --max-memory sets it";
  }
  return budget;
}

MemoryBudget memoryBudget(const std::optional<std::string>& text, const std::string& option) {
  if (!text) return defaultMemoryBudget();
  const std::optional<std::uint64_t> bytes = parseMemorySize(*text);
  if (!bytes) {
    throw usageError(option + ": cannot read '" + *text +
                     "' as a size of memory: expected a number and K, M, G or T (powers of "
                     "1024), e.g. 4G or 512M");
  }
  return {*bytes, option + " " + *text};
}

}  // namespace recurva::cli
