#ifndef RECURVA_CLI_PREVIEW_REASON_LINE_H
#define RECURVA_CLI_PREVIEW_REASON_LINE_H

#include <string>

// The body of a refusal: the reason as one line of UTF-8 text. Reasons quote what the request
// gave, which may hold any byte once its %-escapes are decoded: line breaks, terminal escape
// sequences, bytes that are not UTF-8.
namespace recurva::cli::preview {

// `reason` as printableText (base/printable_text.h) writes it, and one newline at the end.
std::string reasonLine(const std::string& reason);

}  // namespace recurva::cli::preview

#endif
