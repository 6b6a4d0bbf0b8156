#include "access_gate.h"

#include "access_token.h"

namespace recurva::cli::preview {

std::optional<std::string> accessRefusal(const Credentials& given, int port,
                                         const std::string& token) {
  // A Host header other than the address itself is a page of another site reaching the port
  // through a name it controls (DNS rebinding).
  const std::string host = "127.0.0.1:" + std::to_string(port);
  if (given.hosts.size() != 1 || given.hosts.front() != host) {
    return "forbidden: the Host header must be " + host;
  }
  if (given.tokens.size() != 1 || !tokenMatches(given.tokens.front(), token)) {
    return std::string("forbidden: a missing or wrong access token (the query's token=)");
  }
  return std::nullopt;
}

}  // namespace recurva::cli::preview
