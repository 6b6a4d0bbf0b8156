#ifndef RECURVA_CLI_OUTPUT_TARGET_H
#define RECURVA_CLI_OUTPUT_TARGET_H

#include <string>

namespace recurva::cli {

// Throws CliError naming `path` when no image could be written there, so that the fault is
// found before anything is read or rendered: the path is a folder, its folder is missing, is
// not a folder or takes no new files, or no image format is known for its extension.
void checkOutputTarget(const std::string& path, bool imageFile = true);

}  // namespace recurva::cli

#endif
