#ifndef RECURVA_CLI_PREVIEW_ACCESS_GATE_H
#define RECURVA_CLI_PREVIEW_ACCESS_GATE_H

#include <optional>
#include <string>
#include <vector>

// Which requests the preview serves: those that carry exactly one Host header, naming the
// address the server listens on (127.0.0.1:PORT; a name a web page could point elsewhere by DNS
// is not taken), and exactly one access token, the right one.
namespace recurva::cli::preview {

// What the gate reads of a request: every Host header and every "token" query parameter.
struct Credentials {
  std::vector<std::string> hosts;
  std::vector<std::string> tokens;
};

// Why the request is refused (403), or nothing when it may be served.
std::optional<std::string> accessRefusal(const Credentials& given, int port,
                                         const std::string& token);

}  // namespace recurva::cli::preview

#endif
