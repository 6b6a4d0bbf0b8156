/*
 * Turns a refusal's reason into printable text, then adds the newline.
 */
#include "reason_line.h"

#include "base/printable_text.h"

namespace recurva::cli::preview {

std::string reasonLine(const std::string& reason) { return printableText(reason) + '\n'; }

}  // namespace recurva::cli::preview
