/*
 * Turns suite statuses into exceptions: success and reply codes pass, a memory error becomes
 * std::bad_alloc, and anything else is thrown with its status kept for the host.
 */
#include "ofxsException.h"

#include <new>

namespace OFX {
namespace Exception {

Suite::Suite(OfxStatus status)
    : _status(status), _what("OpenFX suite call failed with status " + std::to_string(status)) {}

}  // namespace Exception

void throwSuiteStatusException(OfxStatus status) {
  switch (status) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
      return;
    case kOfxStatErrMemory:
      throw std::bad_alloc();
    default:
      throw Exception::Suite(status);
  }
}

}  // namespace OFX
