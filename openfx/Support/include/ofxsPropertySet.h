#ifndef OFXS_PROPERTY_SET_H
#define OFXS_PROPERTY_SET_H
// A thin wrapper over a host property set. Every call goes through the property suite.
// A call with throwOnFailure true raises the natural failure for the host's answer:
// kOfxStatErrUnknown -> Exception::PropertyUnknownToHost, kOfxStatErrValue ->
// Exception::PropertyValueIllegalToHost, anything else but kOfxStatOK -> Exception::Suite.
// With throwOnFailure false a refusal is ignored and a getter returns its zero value.

#include <string>

#include "ofxCore.h"

namespace OFX {

class PropertySet {
 public:
  explicit PropertySet(OfxPropertySetHandle handle = nullptr) : _handle(handle) {}

  OfxPropertySetHandle propSetHandle() const { return _handle; }
  void propSetHandle(OfxPropertySetHandle handle) { _handle = handle; }

  // Whether the host has the property on this set: its dimension get succeeds. This is how
  // extension properties are probed.
  bool propExists(const char* property) const;

  // Dimension of a property; 0 when it fails and throwOnFailure is false.
  int propGetDimension(const char* property, bool throwOnFailure = true) const;

  void propSetPointer(const char* property, void* value, int index = 0,
                      bool throwOnFailure = true) const;
  void propSetString(const char* property, const std::string& value, int index = 0,
                     bool throwOnFailure = true) const;
  void propSetDouble(const char* property, double value, int index = 0,
                     bool throwOnFailure = true) const;
  void propSetInt(const char* property, int value, int index = 0, bool throwOnFailure = true) const;

  void* propGetPointer(const char* property, int index = 0, bool throwOnFailure = true) const;
  std::string propGetString(const char* property, int index = 0, bool throwOnFailure = true) const;
  double propGetDouble(const char* property, int index = 0, bool throwOnFailure = true) const;
  int propGetInt(const char* property, int index = 0, bool throwOnFailure = true) const;

  // Appends a string at the property's current length (its dimension).
  void propAppendString(const char* property, const std::string& value,
                        bool throwOnFailure = true) const;

 private:
  OfxPropertySetHandle _handle;
};

// Raises the failure that a refused property call stands for (see above); nothing for OK.
void throwPropertyFailure(OfxStatus status, const char* property);

}  // namespace OFX

#endif
