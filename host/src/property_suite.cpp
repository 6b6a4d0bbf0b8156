// "OfxPropertySuite" version 1: every call looks its set up first, so a null or stale handle
// answers kOfxStatErrBadHandle; the set itself decides the rest.
#include "property_store.h"
#include "suites.h"

namespace recurva::host {
namespace {

// Exposes PropertyStore to plug-ins as a C table of function pointers. A plug-in calls an entry
// with an opaque handle; the entry wraps the matching PropertyStore call in a lambda and passes it
// to onSet, which turns the handle into a live set and runs the lambda on it. The functions keep
// no state of their own: names, indices, counts and pointers go to the set as they came, and its
// status comes back unchanged.
template <typename Operation>
OfxStatus onSet(OfxPropertySetHandle handle, Operation operation) {
  PropertyStore* set = PropertyStore::fromHandle(handle);
  if (set == nullptr) return kOfxStatErrBadHandle;
  // The operation finishes before onSet returns, so the callers can capture their arguments by
  // reference. The set is held by a plain pointer only, so its owner must keep it alive until
  // then.
  return operation(*set);
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
  return onSet(h, [&](PropertyStore& set) { return set.setPointer(name, index, value); });
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
  return onSet(h, [&](PropertyStore& set) { return set.setString(name, index, value); });
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
  return onSet(h, [&](PropertyStore& set) { return set.setDouble(name, index, value); });
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* name, int index, int value) {
  return onSet(h, [&](PropertyStore& set) { return set.setInt(name, index, value); });
}
// values must point to at least count elements; the array is passed on as it is.
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* name, int count,
                          void* const* values) {
  return onSet(h, [&](PropertyStore& set) { return set.setPointerN(name, count, values); });
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* name, int count,
                         const char* const* values) {
  return onSet(h, [&](PropertyStore& set) { return set.setStringN(name, count, values); });
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* name, int count,
                         const double* values) {
  return onSet(h, [&](PropertyStore& set) { return set.setDoubleN(name, count, values); });
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* name, int count, const int* values) {
  return onSet(h, [&](PropertyStore& set) { return set.setIntN(name, count, values); });
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* name, int index, void** value) {
  return onSet(h, [&](PropertyStore& set) { return set.getPointer(name, index, value); });
}
// The out pointer selects the overload that answers a status; the two-argument getString of the
// same class is the host's read-back and returns the value itself.
OfxStatus propGetString(OfxPropertySetHandle h, const char* name, int index, char** value) {
  return onSet(h, [&](PropertyStore& set) { return set.getString(name, index, value); });
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* name, int index, double* value) {
  return onSet(h, [&](PropertyStore& set) { return set.getDouble(name, index, value); });
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* name, int index, int* value) {
  return onSet(h, [&](PropertyStore& set) { return set.getInt(name, index, value); });
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* name, int count, void** values) {
  return onSet(h, [&](PropertyStore& set) { return set.getPointerN(name, count, values); });
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* name, int count, char** values) {
  return onSet(h, [&](PropertyStore& set) { return set.getStringN(name, count, values); });
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* name, int count, double* values) {
  return onSet(h, [&](PropertyStore& set) { return set.getDoubleN(name, count, values); });
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* name, int count, int* values) {
  return onSet(h, [&](PropertyStore& set) { return set.getIntN(name, count, values); });
}
OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
  return onSet(h, [&](PropertyStore& set) { return set.reset(name); });
}
// Some properties have no fixed dimension, so a plug-in asks here how many values there are before
// it sizes an array for the N getters.
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  return onSet(h, [&](PropertyStore& set) { return set.getDimension(name, count); });
}

// The entries are positional and must follow the member order of OfxPropertySuiteV1. The compiler
// does not catch every mix-up: propGetInt and propGetIntN have the same signature, as do the other
// getter pairs, so swapping them would turn an index into a count.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString,  propSetDouble,    propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,      propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN,  propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension,
};

}  // namespace

// The table has static storage, so the pointer stays valid while this module is loaded and nobody
// frees it.
const OfxPropertySuiteV1* propertySuite() { return &kPropertySuite; }

}  // namespace recurva::host
