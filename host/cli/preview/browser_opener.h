#ifndef RECURVA_CLI_PREVIEW_BROWSER_OPENER_H
#define RECURVA_CLI_PREVIEW_BROWSER_OPENER_H

#include <string>

namespace recurva::cli::preview {

// Starts the desktop's browser on `address` with xdg-open when the PATH has one, run directly
// (no shell reads the address) with its outputs on /dev/null; does not wait for it. Returns
// false when there is no xdg-open or it cannot be started.
bool openInBrowser(const std::string& address);

}  // namespace recurva::cli::preview

#endif
