// Read-back of a property set the host keeps: what the plug-in declared on a descriptor, what
// the host handed over on an instance, clip or image.
//
// Conventions: the accessors throw std::out_of_range when the set has no property of that name,
// when the index is outside its dimension, or when the property holds another type ("enum" is
// read as a string, "bool" as an int). has() never throws. wasSet() tells a value the plug-in
// wrote through the property suite from one the host left at its default or filled in itself.
// attemptedWrites() also keeps the writes that did not land, so a refused or unknown write the
// plug-in ignored still shows; it keeps the latest kKeptWriteAttempts of them, so that a
// plug-in writing on every render does not make a long-running host grow, and writeCount()
// counts all of them.
// The set belongs to the object it describes; references stay valid as long as that object.
#ifndef RECURVA_HOST_PROPERTY_SET_H
#define RECURVA_HOST_PROPERTY_SET_H

#include <cstddef>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "recurva/host/settings.h"

namespace recurva::host {

// One write the plug-in asked for through the property suite, and the host's answer.
struct WriteAttempt {
  std::string property;  // empty when the plug-in passed a null name
  OfxStatus status = kOfxStatOK;

  bool operator==(const WriteAttempt& other) const {
    return property == other.property && status == other.status;
  }
};

// How many of the latest write attempts a set keeps in order.
constexpr std::size_t kKeptWriteAttempts = 1024;

class PropertySet {
 public:
  virtual ~PropertySet() = default;

  virtual ObjectKind kind() const = 0;
  // The clip, parameter or action this set belongs to; empty for the others.
  virtual const std::string& objectName() const = 0;
  // The handle the plug-in sees for this set.
  virtual OfxPropertySetHandle handle() const = 0;

  virtual bool has(const std::string& name) const = 0;
  virtual int dimension(const std::string& name) const = 0;
  virtual bool wasSet(const std::string& name) const = 0;
  // Every propSet* and propReset call on this set, in the order they came, whatever the
  // answer: names the set lacks, wrong types, bad indices, illegal values and refusals too.
  // Gets are not writes. Unlike wasSet(), nothing is carried over when the host builds a set
  // from another one (a context descriptor from the description, an instance's clips and
  // parameters from their descriptors): the record holds what was tried on this set alone.
  // The latest kKeptWriteAttempts, oldest first.
  virtual std::vector<WriteAttempt> attemptedWrites() const = 0;
  // Every attempt since the set was made, and those naming `name` (a null name counts as "").
  virtual std::size_t writeCount() const = 0;
  virtual std::size_t writeCount(const std::string& name) const = 0;
  virtual std::vector<std::string> names() const = 0;

  virtual std::string getString(const std::string& name, int index = 0) const = 0;
  virtual int getInt(const std::string& name, int index = 0) const = 0;
  virtual double getDouble(const std::string& name, int index = 0) const = 0;
  virtual void* getPointer(const std::string& name, int index = 0) const = 0;

  // Every element at once.
  virtual std::vector<std::string> getStrings(const std::string& name) const = 0;
  virtual std::vector<int> getInts(const std::string& name) const = 0;
  virtual std::vector<double> getDoubles(const std::string& name) const = 0;
};

}  // namespace recurva::host

#endif
