/*
 * Builds the exception text for host failures and turns OFX status codes into their constant names
 * for messages. The two are independent and share no state.
 */
#include "recurva/host/host_error.h"

namespace recurva::host {

// The base class is initialised first and copies the strings into the joined text, so moving them
// into the members afterwards is fine. Path "p", step "s" and reason "r" read "p: s: r".
HostError::HostError(std::string path, std::string step, std::string reason)
    : std::runtime_error(path + ": " + step + ": " + reason),
      path_(std::move(path)),
      step_(std::move(step)),
      reason_(std::move(reason)) {}

std::string statusName(OfxStatus status) {
  switch (status) {
    case kOfxStatOK:
      return "kOfxStatOK";
    case kOfxStatFailed:
      return "kOfxStatFailed";
    case kOfxStatErrFatal:
      return "kOfxStatErrFatal";
    case kOfxStatErrUnknown:
      return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature:
      return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported:
      return "kOfxStatErrUnsupported";
    case kOfxStatErrExists:
      return "kOfxStatErrExists";
    case kOfxStatErrFormat:
      return "kOfxStatErrFormat";
    case kOfxStatErrMemory:
      return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle:
      return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex:
      return "kOfxStatErrBadIndex";
    case kOfxStatErrValue:
      return "kOfxStatErrValue";
    case kOfxStatReplyYes:
      return "kOfxStatReplyYes";
    case kOfxStatReplyNo:
      return "kOfxStatReplyNo";
    case kOfxStatReplyDefault:
      return "kOfxStatReplyDefault";
    case kOfxStatErrImageFormat:
      return "kOfxStatErrImageFormat";
  }
  // A code with no case above still gets readable text: 1000 would become "status 1000".
  return "status " + std::to_string(status);
}

}  // namespace recurva::host
