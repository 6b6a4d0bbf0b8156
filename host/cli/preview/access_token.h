#ifndef RECURVA_CLI_PREVIEW_ACCESS_TOKEN_H
#define RECURVA_CLI_PREVIEW_ACCESS_TOKEN_H

#include <string>

// The preview's secret: anyone who can reach the loopback port but was not given the address
// (another user of the machine, a web page the browser runs) cannot use the server.
namespace recurva::cli::preview {

// 128 random bits from the kernel's generator, as 32 lowercase hex digits. Throws CliError when
// the system has no randomness to give.
std::string newAccessToken();

// Whether `given` is `token`, compared in time that does not depend on where they differ.
bool tokenMatches(const std::string& given, const std::string& token);

}  // namespace recurva::cli::preview

#endif
