#ifndef OFXS_EXCEPTION_H
#define OFXS_EXCEPTION_H
// Failures below the dispatch are exceptions; the dispatch's one catch ladder turns them into
// the action's status, so none of these ever reaches the host as an exception.

#include <stdexcept>
#include <string>

#include "ofxCore.h"

namespace OFX {
namespace Exception {

// A host call answered with a failure status; carries that status to the host.
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus status);
  OfxStatus status() const { return _status; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  OfxStatus _status;
  std::string _what;
};

// The host lacks something the layer cannot do without (a suite, a required feature).
class HostInadequate : public std::runtime_error {
 public:
  explicit HostInadequate(const char* what) : std::runtime_error(what) {}
};

// The host does not know a property that was read or written (kOfxStatErrUnknown).
class PropertyUnknownToHost : public std::runtime_error {
 public:
  explicit PropertyUnknownToHost(const char* property) : std::runtime_error(property) {}
};

// The host refused a value for a property (kOfxStatErrValue).
class PropertyValueIllegalToHost : public std::runtime_error {
 public:
  explicit PropertyValueIllegalToHost(const char* property) : std::runtime_error(property) {}
};

// A parameter or descriptor was asked for with another type than the one it has.
class TypeRequest : public std::runtime_error {
 public:
  explicit TypeRequest(const char* what) : std::runtime_error(what) {}
};

}  // namespace Exception

// Returns for kOfxStatOK and the three replies (yes, no, default); raises std::bad_alloc for
// kOfxStatErrMemory and Exception::Suite carrying the status for everything else.
void throwSuiteStatusException(OfxStatus status);

}  // namespace OFX

#endif
