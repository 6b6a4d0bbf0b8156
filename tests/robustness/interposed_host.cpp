/*
 * Stands between the plug-in and the host library: it hands out suite tables whose functions
 * record what the plug-in asks and, where an armed fault matches, answer in the host's place. A
 * call goes from a table entry through get, getN, set or suiteCall to onProperty or onSuiteCall,
 * and the Decision that comes back says whether the real function runs. The suite functions carry
 * no pointer to the interposer, so they reach it and the real suites through globals, which is why
 * only one may exist at a time. Set the phase before each action, since faults match on it.
 */
#include "interposed_host.h"

#include <cstdarg>
#include <limits>
#include <stdexcept>

#include "ofxImageEffect.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

namespace robust {
namespace {

// Set by the constructor and cleared by the destructor. The wrappers find their interposer here,
// through InterposedHost::current().
InterposedHost* gCurrent = nullptr;

// The host library's suites, and the interposed copies handed to the plug-in instead.
const OfxPropertySuiteV1* gRealProps = nullptr;
const OfxImageEffectSuiteV1* gRealEffect = nullptr;
const OfxParameterSuiteV1* gRealParams = nullptr;
const OfxMultiThreadSuiteV1* gRealThreads = nullptr;
// Copies of the host's tables with some entries swapped in the constructor. An entry that is not
// swapped goes straight to the host, so it is neither recorded nor open to a fault.
OfxImageEffectSuiteV1 gEffect;
OfxParameterSuiteV1 gParams;
OfxMultiThreadSuiteV1 gThreads;

// What a garbage read hands out: a name no OpenFX string has, not a number, a null pointer.
// Integers get none: a host that lies about bounds or row bytes hands out memory that is not
// there, which no plug-in can survive.
char gGarbageString[] = "OfxRecurvaNotAValue";

using Decision = InterposedHost::Decision;

// Every property wrapper comes through here, so one call from the plug-in makes one record and
// meets the faults once.
Decision decide(OfxPropertySetHandle h, const char* name, Access access, ValueType type,
                int index) {
  return InterposedHost::current().onProperty(h, name, access, type, index);
}

// --- Property suite ---------------------------------------------------------------------------

template <typename T>
T garbageOf();
template <>
char* garbageOf<char*>() {
  // The array has static storage, so the pointer stays valid after the read returns, however long
  // the plug-in keeps it.
  return gGarbageString;
}
template <>
double garbageOf<double>() {
  return std::numeric_limits<double>::quiet_NaN();
}
template <>
void* garbageOf<void*>() {
  return nullptr;
}
// get and getN name garbageOf<T> for every type they are instantiated with, so int needs a
// definition even though onProperty grants no garbage to Int reads.
template <>
int garbageOf<int>() {
  return 0;  // never used: integer reads get no garbage
}

// A replaced read: another string, or the pointer one byte on; other types keep the host's.
template <typename T>
void replace(T*, const Decision&) {}
// The string handed out belongs to the armed PropertyFault, so it lives only until the faults are
// armed anew or disarmed.
template <>
void replace<char*>(char** value, const Decision& d) {
  *value = const_cast<char*>(d.replacement);
}
// An address that was a multiple of 4 becomes odd: the pointer is still close to the host's data
// but no longer aligned for wider samples.
template <>
void replace<void*>(void** value, const Decision&) {
  *value = static_cast<char*>(*value) + 1;
}

// Reads one element. Without a fault the host's function answers directly; otherwise the value is
// altered, replaced by garbage or left as the caller had it, according to the Decision.
template <typename T, typename Real>
OfxStatus get(OfxPropertySetHandle h, const char* name, int index, T* value, ValueType type,
              Real real) {
  const Decision d = decide(h, name, Access::Read, type, index);
  if (!d.answered) return real(h, name, index, value);
  if (d.replaced) {
    // The host must answer first, because a replacement alters what it returned. If the host
    // itself fails, its status goes back and the value is not touched.
    const OfxStatus status = real(h, name, index, value);
    if (status == kOfxStatOK) replace(value, d);
    return status;
  }
  if (d.garbage) *value = garbageOf<T>();
  return d.status;
}

template <typename T, typename Real>
OfxStatus getN(OfxPropertySetHandle h, const char* name, int count, T* values, ValueType type,
               Real real) {
  // One Decision covers the whole array, made for its last index: a read of 4 values counts as
  // index 3. A property cut to one element therefore refuses the entire call, element 0 included.
  const Decision d = decide(h, name, Access::Read, type, count - 1);
  if (!d.answered) return real(h, name, count, values);
  if (d.replaced) {
    const OfxStatus status = real(h, name, count, values);
    for (int i = 0; status == kOfxStatOK && i < count; ++i) replace(&values[i], d);
    return status;
  }
  if (d.garbage) {
    for (int i = 0; i < count; ++i) values[i] = garbageOf<T>();
  }
  return d.status;
}

// Shared by all writes and the reset. The real call comes as a lambda because the value types and
// argument lists differ, and it runs only when no fault answers, so a refused write leaves the
// host's property unchanged.
template <typename Call>
OfxStatus set(OfxPropertySetHandle h, const char* name, int index, ValueType type, Call real) {
  const Decision d = decide(h, name, Access::Write, type, index);
  return d.answered ? d.status : real();
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* p, int i, void* v) {
  return set(h, p, i, ValueType::Pointer, [&] { return gRealProps->propSetPointer(h, p, i, v); });
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* p, int i, const char* v) {
  return set(h, p, i, ValueType::String, [&] { return gRealProps->propSetString(h, p, i, v); });
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* p, int i, double v) {
  return set(h, p, i, ValueType::Double, [&] { return gRealProps->propSetDouble(h, p, i, v); });
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* p, int i, int v) {
  return set(h, p, i, ValueType::Int, [&] { return gRealProps->propSetInt(h, p, i, v); });
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* p, int n, void* const* v) {
  // The array forms report their last index, as getN does: writing 3 values is recorded as index
  // 2.
  return set(h, p, n - 1, ValueType::Pointer,
             [&] { return gRealProps->propSetPointerN(h, p, n, v); });
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* p, int n, const char* const* v) {
  return set(h, p, n - 1, ValueType::String,
             [&] { return gRealProps->propSetStringN(h, p, n, v); });
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* p, int n, const double* v) {
  return set(h, p, n - 1, ValueType::Double,
             [&] { return gRealProps->propSetDoubleN(h, p, n, v); });
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* p, int n, const int* v) {
  return set(h, p, n - 1, ValueType::Int, [&] { return gRealProps->propSetIntN(h, p, n, v); });
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* p, int i, void** v) {
  return get(h, p, i, v, ValueType::Pointer, gRealProps->propGetPointer);
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* p, int i, char** v) {
  return get(h, p, i, v, ValueType::String, gRealProps->propGetString);
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* p, int i, double* v) {
  return get(h, p, i, v, ValueType::Double, gRealProps->propGetDouble);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* p, int i, int* v) {
  return get(h, p, i, v, ValueType::Int, gRealProps->propGetInt);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* p, int n, void** v) {
  return getN(h, p, n, v, ValueType::Pointer, gRealProps->propGetPointerN);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* p, int n, char** v) {
  return getN(h, p, n, v, ValueType::String, gRealProps->propGetStringN);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* p, int n, double* v) {
  return getN(h, p, n, v, ValueType::Double, gRealProps->propGetDoubleN);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* p, int n, int* v) {
  return getN(h, p, n, v, ValueType::Int, gRealProps->propGetIntN);
}
OfxStatus propReset(OfxPropertySetHandle h, const char* p) {
  // A reset counts as a write, so a Status fault armed on writes of this property refuses it too.
  return set(h, p, 0, ValueType::Reset, [&] { return gRealProps->propReset(h, p); });
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* p, int* count) {
  // Recorded as a read with its own value type, which lets onProperty treat a size query
  // differently from a typed read of the same property.
  const Decision d = decide(h, p, Access::Read, ValueType::Dimension, 0);
  if (!d.answered) return gRealProps->propGetDimension(h, p, count);
  // A ShortDimension fault carries 1 here and answers OK, so the plug-in believes the property has
  // a single element. A negative dimension leaves the caller's count alone.
  if (d.dimension >= 0) *count = d.dimension;
  return d.status;
}

// The entries are positional, so they must stay in the member order of OfxPropertySuiteV1.
const OfxPropertySuiteV1 kProps = {
    propSetPointer, propSetString,  propSetDouble,    propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,      propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN,  propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension,
};

// --- Other suites: the calls the plug-in makes, each with the name it concerns ------------------

std::string nameProperty(OfxPropertySetHandle props) {
  char* name = nullptr;
  // Asks the real suite, not the wrapper, so that looking up a name for the records is not itself
  // recorded or hit by a fault. A null set or a failed read gives an empty name.
  if (props == nullptr || gRealProps == nullptr ||
      gRealProps->propGetString(props, kOfxPropName, 0, &name) != kOfxStatOK || name == nullptr) {
    return "";
  }
  return name;
}

std::string clipName(OfxImageClipHandle clip) {
  OfxPropertySetHandle props = nullptr;
  // The status can be ignored: if the call fails without setting props, it stays null and
  // nameProperty returns an empty name.
  gRealEffect->clipGetPropertySet(clip, &props);
  return nameProperty(props);
}

std::string paramProperty(OfxParamHandle param, const char* property) {
  OfxPropertySetHandle props = nullptr;
  if (gRealParams->paramGetPropertySet(param, &props) != kOfxStatOK) return "";
  char* value = nullptr;
  if (gRealProps->propGetString(props, property, 0, &value) != kOfxStatOK || !value) return "";
  return value;
}

// The interposer answers for the host, or the host does.
template <typename Call>
OfxStatus suiteCall(const char* function, const std::string& name, Call real) {
  // The name is part of the match. Calls that concern no clip or parameter pass an empty one, and
  // a fault meant for them must carry an empty name as well.
  const Decision d = InterposedHost::current().onSuiteCall(function, name);
  return d.answered ? d.status : real();
}

OfxStatus getPropertySet(OfxImageEffectHandle e, OfxPropertySetHandle* props) {
  return suiteCall("getPropertySet", "", [&] { return gRealEffect->getPropertySet(e, props); });
}
OfxStatus getParamSet(OfxImageEffectHandle e, OfxParamSetHandle* params) {
  return suiteCall("getParamSet", "", [&] { return gRealEffect->getParamSet(e, params); });
}
OfxStatus clipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* props) {
  return suiteCall("clipDefine", name ? name : "",
                   [&] { return gRealEffect->clipDefine(e, name, props); });
}
OfxStatus clipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  return suiteCall("clipGetHandle", name ? name : "",
                   [&] { return gRealEffect->clipGetHandle(e, name, clip, props); });
}
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime t, const OfxRectD* region,
                       OfxPropertySetHandle* image) {
  // The name is looked up before the fetch because faults are told apart by clip: one may hit
  // "Source" while the output image still comes through.
  const std::string name = clipName(clip);
  const OfxStatus status = suiteCall(
      "clipGetImage", name, [&] { return gRealEffect->clipGetImage(clip, t, region, image); });
  // Remembers which clip the image came from, since the release call receives only the image
  // handle.
  if (status == kOfxStatOK && image != nullptr) InterposedHost::current().noteImage(*image, name);
  return status;
}
// Only noted in the sequence: a host cannot refuse to take an image back.
OfxStatus clipReleaseImage(OfxPropertySetHandle image) {
  // Skips onSuiteCall, so releases never appear in suiteCalls() and a table built from the
  // recorded calls has no case that makes one fail.
  InterposedHost& self = InterposedHost::current();
  self.noteInSequence("clipReleaseImage " + self.clipOfImage(image));
  return gRealEffect->clipReleaseImage(image);
}
int effectAbort(OfxImageEffectHandle e) {
  InterposedHost& self = InterposedHost::current();
  // Called for the record only. Its Decision is dropped because abort returns a yes or no, not a
  // status; aborts are driven by abortFromPoll instead.
  self.onSuiteCall("abort", "");
  const int hostAnswer = gRealEffect->abort(e);
  // abortNow runs on every call, so each one counts as a poll. When it says no, the host's own
  // answer stands.
  return self.abortNow() ? 1 : hostAnswer;
}

OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  return suiteCall("paramDefine", name ? name : "",
                   [&] { return gRealParams->paramDefine(set, type, name, props); });
}
OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  return suiteCall("paramGetHandle", name ? name : "",
                   [&] { return gRealParams->paramGetHandle(set, name, param, props); });
}

// As many value pointers as the parameter's type has dimensions.
int valueCount(const std::string& type) {
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D) return 3;
  if (type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 1;
}

OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime t, ...) {
  void* values[4] = {nullptr, nullptr, nullptr, nullptr};
  // The argument list does not say how many pointers it holds, and reading more than were passed
  // is undefined, so the host is asked for the parameter's type. An RGB parameter gives 3; an
  // unknown or unreadable type gives 1.
  const int count = valueCount(paramProperty(param, kOfxParamPropType));
  va_list args;
  va_start(args, t);
  for (int i = 0; i < count; ++i) values[i] = va_arg(args, void*);
  va_end(args);
  // Pointers past the type's count are passed as nulls, which the host does not read.
  return suiteCall("paramGetValueAtTime", paramProperty(param, kOfxPropName), [&] {
    // A variadic call cannot forward its arguments as they came, so a fixed set of four pointers
    // is passed on.
    return gRealParams->paramGetValueAtTime(param, t, values[0], values[1], values[2], values[3]);
  });
}

OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned n, void* arg) {
  // When a fault answers, func is never handed to the host, so no band runs at all.
  return suiteCall("multiThread", "", [&] { return gRealThreads->multiThread(func, n, arg); });
}
OfxStatus multiThreadNumCPUs(unsigned* n) {
  return suiteCall("multiThreadNumCPUs", "", [&] { return gRealThreads->multiThreadNumCPUs(n); });
}

// Installed in the host record, this is where the plug-in receives the interposed tables in place
// of the real ones.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  InterposedHost& self = InterposedHost::current();
  const void* real = self.realSuite(name, version);
  // A suite that the host lacks, or that a fault hides, must stay null so that the plug-in sees it
  // missing instead of receiving a table of wrappers. Versions other than 1 pass through, as the
  // wrappers follow the V1 layouts.
  if (real == nullptr || version != 1) return real;
  // The name cannot be null here, because realSuite returns null for a null name.
  const std::string suite = name;
  if (suite == kOfxPropertySuite) return &kProps;
  if (suite == kOfxImageEffectSuite) return &gEffect;
  if (suite == kOfxParameterSuite) return &gParams;
  if (suite == kOfxMultiThreadSuite) return &gThreads;
  return real;
}

}  // namespace

const char* faultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Missing:
      return "missing";
    case FaultKind::WrongType:
      return "wrong type";
    case FaultKind::ShortDimension:
      return "one element";
    case FaultKind::Garbage:
      return "garbage value";
    case FaultKind::Status:
      return "status";
    case FaultKind::Replaced:
      return "replaced value";
  }
  return "?";
}

InterposedHost::InterposedHost(recurva::host::Host& host) : host_(host) {
  // A second instance would overwrite the globals the first one relies on. The throw comes before
  // anything is changed, so the first keeps working.
  if (gCurrent != nullptr) throw std::logic_error("one interposed host at a time");
  gRealProps = static_cast<const OfxPropertySuiteV1*>(host.fetchSuite(kOfxPropertySuite, 1));
  gRealEffect = static_cast<const OfxImageEffectSuiteV1*>(host.fetchSuite(kOfxImageEffectSuite, 1));
  gRealParams = static_cast<const OfxParameterSuiteV1*>(host.fetchSuite(kOfxParameterSuite, 1));
  gRealThreads =
      static_cast<const OfxMultiThreadSuiteV1*>(host.fetchSuite(kOfxMultiThreadSuite, 1));
  if (gRealEffect != nullptr) {
    // Copy first, then swap entries; the other order would overwrite the wrappers with the host's
    // functions.
    gEffect = *gRealEffect;
    gEffect.getPropertySet = getPropertySet;
    gEffect.getParamSet = getParamSet;
    gEffect.clipDefine = clipDefine;
    gEffect.clipGetHandle = clipGetHandle;
    gEffect.clipGetImage = clipGetImage;
    gEffect.clipReleaseImage = clipReleaseImage;
    gEffect.abort = effectAbort;
  }
  if (gRealParams != nullptr) {
    gParams = *gRealParams;
    gParams.paramDefine = paramDefine;
    gParams.paramGetHandle = paramGetHandle;
    gParams.paramGetValueAtTime = paramGetValueAtTime;
  }
  if (gRealThreads != nullptr) {
    gThreads = *gRealThreads;
    gThreads.multiThread = multiThread;
    gThreads.multiThreadNumCPUs = multiThreadNumCPUs;
  }
  // The plug-in gets the host's own property set, so host properties are real and only the way to
  // the suites changes.
  record_.host = host.ofxHost()->host;
  record_.fetchSuite = fetchSuite;
  gCurrent = this;
}

// Another interposer may be created from now on. A suite wrapper that asks for the current one
// before then gets a logic_error.
InterposedHost::~InterposedHost() { gCurrent = nullptr; }

InterposedHost& InterposedHost::current() {
  if (gCurrent == nullptr) throw std::logic_error("no interposed host");
  return *gCurrent;
}

const void* InterposedHost::realSuite(const char* name, int version) const {
  if (name == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  for (const SuiteCallFault& fault : callFaults_) {
    // Matched by function and suite name only, so unlike other call faults this one holds in every
    // phase.
    if (fault.call.function == "fetchSuite" && fault.call.name == name) return nullptr;
  }
  return host_.fetchSuite(name, version);
}

// The phase is stored with every record and compared with every fault, so it must be set before
// the action it names starts.
void InterposedHost::setPhase(const std::string& phase) {
  std::lock_guard lock(mutex_);
  phase_ = phase;
}

// Replaces both fault lists instead of adding to them and restarts the count at zero. An abort set
// through abortFromPoll is left as it was.
void InterposedHost::arm(std::vector<PropertyFault> propertyFaults,
                         std::vector<SuiteCallFault> callFaults) {
  std::lock_guard lock(mutex_);
  propertyFaults_ = std::move(propertyFaults);
  callFaults_ = std::move(callFaults);
  applied_ = 0;
}

void InterposedHost::disarm() {
  // No lock is taken here because both calls take it themselves. The count of applied faults is
  // reset as well, so read faultsApplied() first.
  arm({}, {});
  abortFromPoll(-1);
}

// Polls are counted from 0 starting at this call, and a negative n turns aborting off.
void InterposedHost::abortFromPoll(long n) {
  std::lock_guard lock(mutex_);
  abortFrom_ = n;
  abortPolls_ = 0;
}

bool InterposedHost::abortNow() {
  std::lock_guard lock(mutex_);
  // The count is taken before it is raised. With abortFromPoll(2), polls 0 and 1 get the host's
  // answer, and poll 2 and all later ones abort. Threads rendering together share the one count.
  const long poll = abortPolls_++;
  return abortFrom_ >= 0 && poll >= abortFrom_;
}

long InterposedHost::faultsApplied() const {
  std::lock_guard lock(mutex_);
  return applied_;
}

std::set<PropertyUse> InterposedHost::propertyUses() const {
  std::lock_guard lock(mutex_);
  return propertyUses_;
}

std::set<SuiteCall> InterposedHost::suiteCalls() const {
  std::lock_guard lock(mutex_);
  return suiteCalls_;
}

// Starts a fresh recording of uses; armed faults, the phase and the sequence are kept.
void InterposedHost::forgetUses() {
  std::lock_guard lock(mutex_);
  propertyUses_.clear();
  suiteCalls_.clear();
}

void InterposedHost::recordSequence(bool on) {
  std::lock_guard lock(mutex_);
  recordingSequence_ = on;
  // Cleared when recording is switched off as well as on, so take sequence() before switching it
  // off.
  sequence_.clear();
}

std::vector<std::string> InterposedHost::sequence() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

void InterposedHost::noteInSequence(const std::string& entry) {
  std::lock_guard lock(mutex_);
  if (recordingSequence_) sequence_.push_back(entry);
}

void InterposedHost::noteImage(OfxPropertySetHandle image, const std::string& clip) {
  std::lock_guard lock(mutex_);
  // Assignment overwrites an earlier entry, which matters when the host uses the same handle again
  // for an image of another clip.
  imageClips_[image] = clip;
}

std::string InterposedHost::clipOfImage(OfxPropertySetHandle image) const {
  std::lock_guard lock(mutex_);
  const auto found = imageClips_.find(image);
  return found == imageClips_.end() ? "" : found->second;
}

// Reads the type through the real suite so that the lookup leaves no record. Sets without a type,
// such as the one holding the render window, give an empty string, and faults on them must use the
// same.
std::string InterposedHost::setTypeOf(OfxPropertySetHandle set) const {
  char* type = nullptr;
  if (gRealProps == nullptr ||
      gRealProps->propGetString(set, kOfxPropType, 0, &type) != kOfxStatOK || type == nullptr) {
    return "";
  }
  return type;
}

InterposedHost::Decision InterposedHost::onProperty(OfxPropertySetHandle set, const char* property,
                                                    Access access, ValueType type, int index) {
  // Done before the lock is taken, so this call into the host does not run under the mutex.
  const std::string setType = setTypeOf(set);
  const std::string name = property ? property : "";
  std::lock_guard lock(mutex_);
  if (recordingSequence_ && access == Access::Read) {
    sequence_.push_back("read " + name + " " + setType);
  }
  PropertyUse use{phase_, setType, name, access, type, index};
  auto [found, inserted] = propertyUses_.insert(use);
  // An equal use already in the set may have a smaller maxIndex, so the ordering does not tell
  // uses apart by it. Set elements cannot be changed in place, hence the erase and insert: after
  // reads at index 0 and then 3, one entry with maxIndex 3 remains.
  if (!inserted && found->maxIndex < index) {
    propertyUses_.erase(found);
    propertyUses_.insert(use);
  }
  Decision d;
  for (const PropertyFault& f : propertyFaults_) {
    if (f.phase != phase_ || f.setType != setType || f.property != name || f.access != access) {
      continue;
    }
    switch (f.kind) {
      case FaultKind::Missing:
        d = {true, kOfxStatErrUnknown};
        break;
      case FaultKind::WrongType:
        // A property of another type still exists, so its size query goes to the host. That is
        // what separates this kind from Missing, which refuses the query too.
        if (type != ValueType::Dimension) d = {true, kOfxStatErrUnknown};
        break;
      case FaultKind::ShortDimension:
        if (type == ValueType::Dimension) {
          d = {true, kOfxStatOK, false, 1};
        } else if (index >= 1) {
          // Index 0 gets no answer here and reaches the host, because the one remaining element is
          // still readable.
          d = {true, kOfxStatErrBadIndex};
        }
        break;
      case FaultKind::Garbage:
        if (access == Access::Read && type != ValueType::Int && type != ValueType::Dimension) {
          // Status OK with garbage set: the plug-in is told that the read worked.
          d = {true, kOfxStatOK, true};
        }
        break;
      case FaultKind::Status:
        d = {true, f.status};
        break;
      case FaultKind::Replaced:
        if (access == Access::Read && (type == ValueType::String || type == ValueType::Pointer)) {
          // Here the status only fills the field, as get and getN return the host's own for a
          // replaced read.
          d = {true, kOfxStatOK};
          d.replaced = true;
          // Points into the armed fault and is used after the lock is released, so the faults must
          // not be changed while the plug-in is reading.
          d.replacement = f.replacement.c_str();
        }
        break;
    }
    // The first fault that answers wins and is counted once. One that matches but does not apply
    // to this kind of access lets the next be tried.
    if (d.answered) {
      ++applied_;
      break;
    }
  }
  return d;
}

InterposedHost::Decision InterposedHost::onSuiteCall(const char* function,
                                                     const std::string& name) {
  std::lock_guard lock(mutex_);
  if (recordingSequence_) sequence_.push_back(std::string(function) + " " + name);
  // Recorded before the faults are tried, so a call that is made to fail still shows up as one the
  // plug-in made.
  suiteCalls_.insert(SuiteCall{phase_, function, name});
  for (const SuiteCallFault& f : callFaults_) {
    if (f.call.phase == phase_ && f.call.function == function && f.call.name == name) {
      ++applied_;
      return {true, f.status};
    }
  }
  return {};
}

namespace {

const char* valueTypeName(ValueType type) {
  switch (type) {
    case ValueType::String:
      return "string";
    case ValueType::Int:
      return "int";
    case ValueType::Double:
      return "double";
    case ValueType::Pointer:
      return "pointer";
    case ValueType::Dimension:
      return "dimension";
    case ValueType::Reset:
      return "reset";
  }
  return "?";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const PropertyUse& use) {
  // Gives the left part of a test case's line: phase, access, value type, property and set type.
  return os << use.phase << " " << (use.access == Access::Read ? "reads " : "writes ")
            << valueTypeName(use.valueType) << " " << use.property << " on "
            << (use.setType.empty() ? "(untyped set)" : use.setType);
}

std::ostream& operator<<(std::ostream& os, const SuiteCall& call) {
  os << call.phase << " calls " << call.function;
  // A call that concerns a name prints as clipGetImage(Source), one without a name as plain abort.
  if (!call.name.empty()) os << "(" << call.name << ")";
  return os;
}

}  // namespace robust
