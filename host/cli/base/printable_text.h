#ifndef RECURVA_CLI_PRINTABLE_TEXT_H
#define RECURVA_CLI_PRINTABLE_TEXT_H

#include <string>

// Messages quote what the user gave (file names, option values) and what files and plug-ins
// hold, any of which may carry line breaks, terminal escape sequences or bytes that are not
// UTF-8. Printed raw they would split a message, or restyle or clear the terminal.
namespace recurva::cli {

// `text` with every control character (C0, DEL, C1) and every byte outside a valid UTF-8
// sequence written as \xHH (\n, \r and \t as such). Text that holds none of them is left as it
// is.
std::string printableText(const std::string& text);

// The line the command prints for an error or a note: "recurva: " and the printable message.
std::string messageLine(const std::string& message);

}  // namespace recurva::cli

#endif
