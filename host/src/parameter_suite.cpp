// "OfxParameterSuite" version 1: definition on descriptors, lookup on both sides, and values,
// keys and edits on instances. Values travel through the variadic tail: one pointer (gets) or
// one value (sets) per dimension, int for integer, boolean and choice types, double for double
// types, char* for strings.
#include <cmath>
#include <cstdarg>

#include "effect_objects.h"
#include "host_state.h"
#include "instance_state.h"
#include "suites.h"

namespace recurva::host {
namespace {

// Gate for the functions that read or change values and keys: a descriptor's parameter has a
// handle too, but it gives null here and so a bad handle status.
ParamObject* instanceParam(OfxParamHandle handle) {
  ParamObject* param = ParamObject::fromHandle(handle);
  return param != nullptr && param->isInstance() ? param : nullptr;
}

// Can be null, so callers test the result before they use it.
InstanceState* ownerOf(const ParamObject& param) { return param.paramSet.effect.instance; }

OfxStatus paramDefine(OfxParamSetHandle paramSetHandle, const char* paramType, const char* name,
                      OfxPropertySetHandle* propertySet) {
  ParamSetObject* paramSet = ParamSetObject::fromHandle(paramSetHandle);
  if (paramSet == nullptr || paramSet->paramKind != ObjectKind::ParamDescriptor) {
    return kOfxStatErrBadHandle;
  }
  if (paramType == nullptr || name == nullptr) return kOfxStatErrValue;
  if (!paramTypeInfo(paramType).known) return kOfxStatErrUnknown;
  // The host settings can refuse a definition by name with a status of their own. This comes
  // before the duplicate check, so a refused name answers that status each time and is never
  // added.
  const auto& refused = paramSet->effect.host.settings().refusedParamDefines;
  if (auto found = refused.find(name); found != refused.end()) return found->second;
  // Held over both the lookup and the push_back, so two threads that define the same name cannot
  // both find it free.
  std::lock_guard lock(paramSet->effect.defineMutex);
  if (paramSet->find(name) != nullptr) return kOfxStatErrExists;
  paramSet->params.push_back(
      std::make_unique<ParamObject>(*paramSet, name, paramType, ObjectKind::ParamDescriptor));
  // The property set is an optional result; the parameter is defined even when the caller passes
  // null.
  if (propertySet != nullptr) *propertySet = paramSet->params.back()->properties.handle();
  return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle paramSetHandle, const char* name,
                         OfxParamHandle* paramHandle, OfxPropertySetHandle* propertySet) {
  ParamSetObject* paramSet = ParamSetObject::fromHandle(paramSetHandle);
  if (paramSet == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr || paramHandle == nullptr) return kOfxStatErrValue;
  const InstanceState* instance = paramSet->effect.instance;
  // These refusals hold only while the instance is being created; later the same name goes through
  // the normal lookup.
  if (instance != nullptr && instance->creating) {
    const auto& refused = instance->options.refusedParamHandles;
    if (auto found = refused.find(name); found != refused.end()) return found->second;
  }
  ParamObject* param = paramSet->find(name);
  if (param == nullptr) return kOfxStatErrUnknown;
  *paramHandle = param->handle();
  if (propertySet != nullptr) *propertySet = param->properties.handle();
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle paramSetHandle,
                                 OfxPropertySetHandle* propHandle) {
  ParamSetObject* paramSet = ParamSetObject::fromHandle(paramSetHandle);
  if (paramSet == nullptr) return kOfxStatErrBadHandle;
  if (propHandle == nullptr) return kOfxStatErrValue;
  *propHandle = paramSet->properties.handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle paramHandle, OfxPropertySetHandle* propHandle) {
  ParamObject* param = ParamObject::fromHandle(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (propHandle == nullptr) return kOfxStatErrValue;
  *propHandle = param->properties.handle();
  return kOfxStatOK;
}

// ---- values ---------------------------------------------------------------------------------

enum class Reading { Value, Derivative, Integral };

// Writes the value (or derivative, or integral from t1 to t2) through the pointers of `tail`.
OfxStatus readInto(ParamObject& param, Reading reading, OfxTime t1, OfxTime t2, va_list tail) {
  if (!param.info.holdsValue) return kOfxStatErrUnknown;
  // NaN compares false with each key time, so it would slip past both end checks in valueAt, and
  // on an interpolated curve the search would then read beyond the last key.
  if (std::isnan(t1) || std::isnan(t2)) return kOfxStatErrValue;
  // Slope and integral make sense only where the curve is linear between keys; stepped types are
  // refused before a pointer is touched.
  if (reading != Reading::Value && !param.info.interpolates) return kOfxStatErrUnsupported;
  // Counted once the type and times are accepted but before the output pointers are looked at, so
  // a read that ends on a null pointer still counts.
  if (InstanceState* instance = ownerOf(param)) instance->countParamRead(param.name);
  // Kept to the end of the function, because the derivative and integral cases go back to the
  // curve and the text case changes returnedTexts.
  std::lock_guard lock(param.valueMutex);
  const ParamValue value = param.curve.valueAt(t1);
  const int dimension = param.info.dimension;
  switch (param.info.valueKind) {
    case ValueKind::Int:
      // One pointer is taken per dimension, in order. A null one stops the loop, but outputs
      // before it are already written. A value with fewer numbers than dimensions gives 0 for the
      // rest.
      for (int i = 0; i < dimension; ++i) {
        int* out = va_arg(tail, int*);
        if (out == nullptr) return kOfxStatErrValue;
        *out = i < int(value.numbers.size()) ? int(value.numbers[i]) : 0;
      }
      return kOfxStatOK;
    case ValueKind::Double:
      for (int i = 0; i < dimension; ++i) {
        double* out = va_arg(tail, double*);
        if (out == nullptr) return kOfxStatErrValue;
        switch (reading) {
          case Reading::Value:
            *out = i < int(value.numbers.size()) ? value.numbers[i] : 0.0;
            break;
          case Reading::Derivative:
            *out = param.curve.derivativeAt(t1, i);
            break;
          // The only reading that uses t2; the other two pass the same time twice.
          case Reading::Integral:
            *out = param.curve.integral(t1, t2, i);
            break;
        }
      }
      return kOfxStatOK;
    default: {
      // The local value dies at return, so the pointer handed out must come from a text kept in
      // the parameter. insert gives back the entry already there when the same text was returned
      // before, so repeated reads do not add copies.
      char** out = va_arg(tail, char**);
      if (out == nullptr) return kOfxStatErrValue;
      *out = const_cast<char*>(param.returnedTexts.insert(value.text).first->c_str());
      return kOfxStatOK;
    }
  }
}

// Reads one value per dimension from `tail`, as the set functions pass them.
OfxStatus valueFrom(const ParamObject& param, va_list tail, ParamValue* value) {
  // The set functions call this before they lock or touch the curve, so a refused argument leaves
  // the parameter as it was.
  if (!param.info.holdsValue) return kOfxStatErrUnknown;
  switch (param.info.valueKind) {
    case ValueKind::Int:
      // Integers go into the same numbers list as doubles; readInto casts them back on the way
      // out.
      for (int i = 0; i < param.info.dimension; ++i) value->numbers.push_back(va_arg(tail, int));
      return kOfxStatOK;
    case ValueKind::Double:
      for (int i = 0; i < param.info.dimension; ++i) {
        value->numbers.push_back(va_arg(tail, double));
      }
      return kOfxStatOK;
    default: {
      const char* text = va_arg(tail, const char*);
      // A std::string must not be built from a null pointer, so null is answered with a status.
      if (text == nullptr) return kOfxStatErrValue;
      value->text = text;
      return kOfxStatOK;
    }
  }
}

// The time that calls without a time argument work at: the instance's current time, or 0 where
// there is no instance.
OfxTime timeNow(const ParamObject& param) {
  InstanceState* instance = ownerOf(param);
  return instance != nullptr ? instance->currentTime.load() : 0.0;
}

OfxStatus paramGetValue(OfxParamHandle paramHandle, ...) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list tail;
  va_start(tail, paramHandle);
  // Read once and passed for both times, so the whole answer belongs to one moment even if the
  // instance's time moves meanwhile.
  const OfxTime now = timeNow(*param);
  OfxStatus status = readInto(*param, Reading::Value, now, now, tail);
  va_end(tail);
  return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle paramHandle, OfxTime time, ...) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list tail;
  va_start(tail, time);
  OfxStatus status = readInto(*param, Reading::Value, time, time, tail);
  va_end(tail);
  return status;
}

OfxStatus paramGetDerivative(OfxParamHandle paramHandle, OfxTime time, ...) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list tail;
  va_start(tail, time);
  OfxStatus status = readInto(*param, Reading::Derivative, time, time, tail);
  va_end(tail);
  return status;
}

OfxStatus paramGetIntegral(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list tail;
  va_start(tail, time2);
  OfxStatus status = readInto(*param, Reading::Integral, time1, time2, tail);
  va_end(tail);
  return status;
}

OfxStatus paramSetValue(OfxParamHandle paramHandle, ...) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list tail;
  va_start(tail, paramHandle);
  ParamValue value;
  OfxStatus status = valueFrom(*param, tail, &value);
  // Comes before the status test so that the early return does not skip it: each va_start needs
  // its va_end in the same function.
  va_end(tail);
  if (status != kOfxStatOK) return status;
  std::lock_guard lock(param->valueMutex);
  // With keys, the value lands on a key at the current time, as a host's auto-keying does.
  if (param->curve.keyCount() > 0) {
    // With keys at 0 and 10 and a current time of 5, this adds a third key at 5; at a current time
    // of 10 it replaces the value of the key there. The other keys stay.
    param->curve.setKey(timeNow(*param), std::move(value));
  } else {
    param->curve.setConstant(std::move(value));
  }
  return kOfxStatOK;
}

OfxStatus paramSetValueAtTime(OfxParamHandle paramHandle, OfxTime time, ...) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  // A key at NaN could not be ordered among the others, and the searches in the curve rely on
  // sorted times.
  if (std::isnan(time)) return kOfxStatErrValue;
  va_list tail;
  va_start(tail, time);
  ParamValue value;
  OfxStatus status = valueFrom(*param, tail, &value);
  va_end(tail);
  if (status != kOfxStatOK) return status;
  std::lock_guard lock(param->valueMutex);
  // Adds a key even to a curve that had none; as the single key, its value then holds at all times
  // in place of the constant.
  param->curve.setKey(time, std::move(value));
  return kOfxStatOK;
}

// ---- keys -----------------------------------------------------------------------------------

OfxStatus paramGetNumKeys(OfxParamHandle paramHandle, unsigned int* numberOfKeys) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (numberOfKeys == nullptr) return kOfxStatErrValue;
  std::lock_guard lock(param->valueMutex);
  *numberOfKeys = unsigned(param->curve.keyCount());
  return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (time == nullptr) return kOfxStatErrValue;
  std::lock_guard lock(param->valueMutex);
  // Checked under the same lock as the read below, so no other suite call can delete the key in
  // between. Valid indices run from 0 to the key count - 1.
  if (nthKey >= param->curve.keyCount()) return kOfxStatErrBadIndex;
  *time = param->curve.keyTime(nthKey);
  return kOfxStatOK;
}

OfxStatus paramGetKeyIndex(OfxParamHandle paramHandle, OfxTime time, int direction, int* index) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (index == nullptr) return kOfxStatErrValue;
  std::lock_guard lock(param->valueMutex);
  std::optional<std::size_t> found = param->curve.keyIndex(time, direction);
  // No key in that direction is a plain failure, and the index is left untouched.
  if (!found) return kOfxStatFailed;
  *index = int(*found);
  return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle paramHandle, OfxTime time) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard lock(param->valueMutex);
  // The time must equal a key's time exactly; a near miss deletes nothing.
  return param->curve.deleteKey(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle paramHandle) {
  ParamObject* param = instanceParam(paramHandle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard lock(param->valueMutex);
  param->curve.deleteAllKeys();
  return kOfxStatOK;
}

// Makes the target's animation a copy of the source's, limited to frameRange if one is given and
// moved by dstOffset. The target's old keys are replaced, not merged.
OfxStatus paramCopy(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                    const OfxRangeD* frameRange) {
  ParamObject* to = instanceParam(paramTo);
  ParamObject* from = instanceParam(paramFrom);
  if (to == nullptr || from == nullptr) return kOfxStatErrBadHandle;
  if (to->type != from->type) return kOfxStatErrValue;
  // Must come before the lock: scoped_lock would otherwise be given the same mutex twice.
  if (to == from) return kOfxStatOK;
  // Takes both mutexes with deadlock avoidance, so a copy from A to B and one from B to A can run
  // at the same time.
  std::scoped_lock lock(to->valueMutex, from->valueMutex);
  if (from->curve.keyCount() == 0) {
    // Without keys valueAt gives the constant for any time, so the 0.0 has no meaning; offset and
    // range play no part here.
    to->curve.setConstant(from->curve.valueAt(0.0));
    return kOfxStatOK;
  }
  std::vector<Keyframe> keys;
  for (const Keyframe& key : from->curve.keys()) {
    // The range is tested on the source time, before the offset, with both ends included. For 10
    // to 20 and an offset of 5, the key at 20 lands at 25 and a key at 21 is left out.
    if (frameRange == nullptr || (key.time >= frameRange->min && key.time <= frameRange->max)) {
      keys.push_back({key.time + dstOffset, key.value});
    }
  }
  to->curve.setKeys(std::move(keys));
  return kOfxStatOK;
}

// Only the arguments are checked. No edit state is opened, so paramEditEnd does not depend on an
// earlier begin.
OfxStatus paramEditBegin(OfxParamSetHandle paramSet, const char* name) {
  if (ParamSetObject::fromHandle(paramSet) == nullptr) return kOfxStatErrBadHandle;
  return name == nullptr ? kOfxStatErrValue : kOfxStatOK;
}

OfxStatus paramEditEnd(OfxParamSetHandle paramSet) {
  return ParamSetObject::fromHandle(paramSet) == nullptr ? kOfxStatErrBadHandle : kOfxStatOK;
}

// Filled by position, so the order must match the fields of the suite struct. The compiler would
// not notice a swap of entries with the same signature, such as paramGetValue and paramSetValue.
const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
    paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd,
};

}  // namespace

const OfxParameterSuiteV1* parameterSuite() { return &kParameterSuite; }

}  // namespace recurva::host
