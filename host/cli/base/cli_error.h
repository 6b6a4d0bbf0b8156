#ifndef RECURVA_CLI_CLI_ERROR_H
#define RECURVA_CLI_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace recurva::cli {

// Every failure the command line reports is one of these: a one-line message that names the
// file or the option at fault, and the exit status. Usage faults (an unknown option, a value
// that does not parse) exit with 2, everything else with 1.
class CliError : public std::runtime_error {
 public:
  enum class Kind { kUsage, kFailure };

  CliError(Kind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}

  Kind kind() const { return _kind; }
  int exitStatus() const { return _kind == Kind::kUsage ? 2 : 1; }

 private:
  Kind _kind;
};

inline CliError usageError(const std::string& message) {
  return CliError(CliError::Kind::kUsage, message);
}

inline CliError failure(const std::string& message) {
  return CliError(CliError::Kind::kFailure, message);
}

}  // namespace recurva::cli

#endif
