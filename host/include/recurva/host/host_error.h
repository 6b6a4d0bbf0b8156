// Failures of the host's own steps: loading a bundle, reading its record, an action the
// plug-in failed where the step cannot go on. The message is "<bundle path>: <step>: <reason>".
#ifndef RECURVA_HOST_HOST_ERROR_H
#define RECURVA_HOST_HOST_ERROR_H

#include <stdexcept>
#include <string>

#include "ofxCore.h"

namespace recurva::host {

class HostError : public std::runtime_error {
 public:
  HostError(std::string path, std::string step, std::string reason);

  const std::string& path() const { return path_; }
  const std::string& step() const { return step_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_, step_, reason_;
};

// "kOfxStatFailed", "kOfxStatErrUnsupported", ...; "status 42" for a value with no name.
std::string statusName(OfxStatus status);

}  // namespace recurva::host

#endif
