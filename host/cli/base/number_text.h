#ifndef RECURVA_CLI_NUMBER_TEXT_H
#define RECURVA_CLI_NUMBER_TEXT_H

#include <string>

namespace recurva::cli {

// The shortest decimal text that reads back as the same double ("0.5", "500", "-2", "1e+100"),
// whole numbers below 1e15 written out in full.
std::string formatNumber(double value);

}  // namespace recurva::cli

#endif
