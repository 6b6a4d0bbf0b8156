#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace recurva::cli {

std::string formatNumber(double value) {
  char text[32];
  // Whole numbers of ordinary size in full: %g would write 500 as 5e+02.
  if (std::fabs(value) < 1e15 && std::floor(value) == value) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace recurva::cli
