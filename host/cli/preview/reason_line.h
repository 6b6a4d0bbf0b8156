#ifndef RECURVA_CLI_PREVIEW_REASON_LINE_H
#define RECURVA_CLI_PREVIEW_REASON_LINE_H

#include <string>

// The body of a refusal: the reason as one line of UTF-8 text. Reasons quote what the request
// gave, which may hold any byte once its %-escapes are decoded: line breaks, terminal escape
// sequences, bytes that are not UTF-8.
namespace recurva::cli::preview {

// `reason` with every control character (C0, DEL, C1) and every byte outside a valid UTF-8
// sequence written as \xHH (\n, \r and \t as such), and one newline at the end. Text that
// holds none of them is left as it is.
std::string reasonLine(const std::string& reason);

}  // namespace recurva::cli::preview

#endif
