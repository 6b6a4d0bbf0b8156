/*
 * Wraps the host's property suite so that a failed call becomes either an exception or a neutral
 * value. Setters and getters pass the host's status to one check, which throws only if the caller
 * set throwOnFailure; otherwise getters fall back to zero, null or an empty string. The suite is
 * looked up on each call, and that lookup throws HostInadequate while no suites are loaded, even
 * with throwOnFailure false.
 */
#include "ofxsPropertySet.h"

#include "ofxsException.h"
#include "ofxsSuites.h"

namespace OFX {

// Only kOfxStatOK passes, unlike in throwSuiteStatusException: a reply such as
// kOfxStatReplyDefault reaches the default branch and is thrown as Suite.
void throwPropertyFailure(OfxStatus status, const char* property) {
  switch (status) {
    case kOfxStatOK:
      return;
    case kOfxStatErrUnknown:
      throw Exception::PropertyUnknownToHost(property);
    case kOfxStatErrValue:
      throw Exception::PropertyValueIllegalToHost(property);
    default:
      throw Exception::Suite(status);
  }
}

namespace {

void check(OfxStatus status, const char* property, bool throwOnFailure) {
  if (throwOnFailure) throwPropertyFailure(status, property);
}

}  // namespace

// Any failure status counts as absent, not just an unknown property; a known property with no
// values, dimension 0, still exists.
bool PropertySet::propExists(const char* property) const {
  int count = 0;
  return Private::propSuite().propGetDimension(_handle, property, &count) == kOfxStatOK;
}

int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
  int count = 0;
  const OfxStatus status = Private::propSuite().propGetDimension(_handle, property, &count);
  check(status, property, throwOnFailure);
  // Tested again because check returns on failure when throwOnFailure is false; whatever the host
  // left in count is then ignored.
  return status == kOfxStatOK ? count : 0;
}

void PropertySet::propSetPointer(const char* property, void* value, int index,
                                 bool throwOnFailure) const {
  // The suite takes the index before the value, the reverse of this method's parameters.
  check(Private::propSuite().propSetPointer(_handle, property, index, value), property,
        throwOnFailure);
}

void PropertySet::propSetString(const char* property, const std::string& value, int index,
                                bool throwOnFailure) const {
  check(Private::propSuite().propSetString(_handle, property, index, value.c_str()), property,
        throwOnFailure);
}

void PropertySet::propSetDouble(const char* property, double value, int index,
                                bool throwOnFailure) const {
  check(Private::propSuite().propSetDouble(_handle, property, index, value), property,
        throwOnFailure);
}

void PropertySet::propSetInt(const char* property, int value, int index,
                             bool throwOnFailure) const {
  check(Private::propSuite().propSetInt(_handle, property, index, value), property, throwOnFailure);
}

void* PropertySet::propGetPointer(const char* property, int index, bool throwOnFailure) const {
  void* value = nullptr;
  const OfxStatus status = Private::propSuite().propGetPointer(_handle, property, index, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? value : nullptr;
}

std::string PropertySet::propGetString(const char* property, int index, bool throwOnFailure) const {
  char* value = nullptr;
  const OfxStatus status = Private::propSuite().propGetString(_handle, property, index, &value);
  check(status, property, throwOnFailure);
  // The host's string lives only until its next call: copy it now.
  return status == kOfxStatOK && value ? std::string(value) : std::string();
}

double PropertySet::propGetDouble(const char* property, int index, bool throwOnFailure) const {
  double value = 0.0;
  const OfxStatus status = Private::propSuite().propGetDouble(_handle, property, index, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? value : 0.0;
}

int PropertySet::propGetInt(const char* property, int index, bool throwOnFailure) const {
  int value = 0;
  const OfxStatus status = Private::propSuite().propGetInt(_handle, property, index, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? value : 0;
}

void PropertySet::propAppendString(const char* property, const std::string& value,
                                   bool throwOnFailure) const {
  // The dimension is one past the last index: with two strings present, the new one goes to index
  // 2. With throwOnFailure false, a failed query gives 0 and the write goes to index 0.
  const int n = propGetDimension(property, throwOnFailure);
  propSetString(property, value, n, throwOnFailure);
}

}  // namespace OFX
