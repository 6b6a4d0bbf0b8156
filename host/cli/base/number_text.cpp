#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace recurva::cli {

std::string formatNumber(double value) {
  char text[32];
  // Whole numbers of ordinary size in full: the shortest form of 1000000 is "1e+06".
  const bool whole = std::fabs(value) < 1e15 && std::floor(value) == value;
  const std::to_chars_result end =
      whole ? std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(value))
            : std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace recurva::cli
