/*
 * Plays the host's side of the OFX C interface in memory. Tables of plain functions serve as the
 * suites, and the opaque handles are pointers to the fake's own objects cast to the handle types.
 * The state behind them sits in one Host object, which tests adjust to choose answers and failures
 * and then read for what was requested. The fixture at the end makes a fresh Host for each test
 * and points the library's globals at it and at the suite tables, so code under test can run
 * without a load action.
 */
#include "fake_host.h"

#include <cstdarg>
#include <memory>

#include "ofxsSuites.h"

namespace fake {
namespace {

// Empty until the first resetHost. Each reset destroys the previous Host, so handles and pointers
// into it must not be kept from one test to the next.
std::unique_ptr<Host> gHostState;

// Looks up without creating, so asking for a missing property leaves the set unchanged.
Property* find(OfxPropertySetHandle h, const char* name) {
  if (!h) return nullptr;
  auto& props = PropSet::from(h)->props;
  auto it = props.find(name);
  return it == props.end() ? nullptr : &it->second;
}

// Writes one value; the member pointer picks the vector that fits the type. An index equal to the
// current size appends. With two values stored, index 1 overwrites, 2 appends and 3 is a bad
// index, so a list must be filled in order from 0.
template <class T>
OfxStatus setAt(OfxPropertySetHandle h, const char* name, int index, char type,
                std::vector<T> Property::*member, T value) {
  if (!h) return kOfxStatErrBadHandle;
  PropSet* set = PropSet::from(h);
  auto refused = set->refuseWrite.find(name);
  // Checked before the map access below, which would create the property, so a refused write
  // leaves no trace.
  if (refused != set->refuseWrite.end()) return refused->second;
  Property& p = set->props[name];
  // A property without values takes the type of the write. Once it holds a value its type is
  // fixed, and a write of another type is an error.
  if ((p.*member).empty() && p.dimension() == 0) p.type = type;
  if (p.type != type) return kOfxStatErrUnknown;
  auto& values = p.*member;
  if (index < 0 || index > static_cast<int>(values.size())) return kOfxStatErrBadIndex;
  if (index == static_cast<int>(values.size())) {
    values.push_back(value);
  } else {
    values[index] = value;
  }
  // Reached only on success, with one entry for each value: writing four values of one property
  // logs its name four times.
  set->writes.push_back(name);
  return kOfxStatOK;
}

// Reads one value. A missing name and a wrong type give the same status, and on failure the
// caller's variable is left untouched.
template <class T>
OfxStatus getAt(OfxPropertySetHandle h, const char* name, int index, char type,
                std::vector<T> Property::*member, T* value) {
  if (!h) return kOfxStatErrBadHandle;
  Property* p = find(h, name);
  if (!p || p->type != type) return kOfxStatErrUnknown;
  const auto& values = p->*member;
  if (index < 0 || index >= static_cast<int>(values.size())) return kOfxStatErrBadIndex;
  *value = values[index];
  return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return setAt(h, n, i, 'p', &Property::pointers, v);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // Stores a copy of the text, so the caller's buffer may go away afterwards. The pointer must not
  // be null.
  return setAt(h, n, i, 's', &Property::strings, std::string(v));
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return setAt(h, n, i, 'd', &Property::doubles, v);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return setAt(h, n, i, 'i', &Property::ints, v);
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return getAt(h, n, i, 'p', &Property::pointers, v);
}
// Written out instead of using getAt, because the store holds std::string while the caller wants a
// char pointer. That pointer refers to the stored text and is valid only until the property is
// changed or removed.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  if (!h) return kOfxStatErrBadHandle;
  Property* p = find(h, n);
  if (!p || p->type != 's') return kOfxStatErrUnknown;
  if (i < 0 || i >= static_cast<int>(p->strings.size())) return kOfxStatErrBadIndex;
  *v = const_cast<char*>(p->strings[i].c_str());
  return kOfxStatOK;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return getAt(h, n, i, 'd', &Property::doubles, v);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return getAt(h, n, i, 'i', &Property::ints, v);
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  if (!h) return kOfxStatErrBadHandle;
  Property* p = find(h, n);
  // A property that exists but is empty answers OK with 0, which is different from an unknown one.
  if (!p) return kOfxStatErrUnknown;
  *count = p->dimension();
  return kOfxStatOK;
}

// The entries are positional and must follow the member order of the suite struct. A null marks a
// function the fake does not provide, and calling through it would crash.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString, propSetDouble,  propSetInt,    nullptr,       nullptr,
    nullptr,        nullptr,       propGetPointer, propGetString, propGetDouble, propGetInt,
    nullptr,        nullptr,       nullptr,        nullptr,       nullptr,       propGetDimension,
};

// The effect handle already is a property set, so the same pointer is handed back under the other
// type.
OfxStatus getPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* props) {
  if (!effect) return kOfxStatErrBadHandle;
  *props = reinterpret_cast<OfxPropertySetHandle>(effect);
  return kOfxStatOK;
}
// The handle only has to be non-null. The parameter functions below ignore it and use the current
// Host directly.
OfxStatus getParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* paramSet) {
  if (!effect) return kOfxStatErrBadHandle;
  *paramSet = reinterpret_cast<OfxParamSetHandle>(&host());
  return kOfxStatOK;
}
// Defining a name again returns the same property set. The has() check keeps components that were
// already written from being wiped by the second call.
OfxStatus clipDefine(OfxImageEffectHandle, const char* name, OfxPropertySetHandle* props) {
  if (host().clipDefineStatus != kOfxStatOK) return host().clipDefineStatus;
  PropSet& clip = host().clips[name];
  // A new clip descriptor carries its component list, empty.
  if (!clip.has(kOfxImageEffectPropSupportedComponents)) {
    clip.strings(kOfxImageEffectPropSupportedComponents, {});
  }
  *props = clip.handle();
  return kOfxStatOK;
}
// Finds only clips already present in the Host, and the property set is optional for the caller.
OfxStatus clipGetHandle(OfxImageEffectHandle, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  auto it = host().clips.find(name);
  if (it == host().clips.end()) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(&it->second);
  if (props) *props = it->second.handle();
  return kOfxStatOK;
}
// Counts the fetch even when it fails. With no image set it answers OK with a null image, so the
// caller has to check both the status and the handle. Clip, time and region make no difference.
OfxStatus clipGetImage(OfxImageClipHandle, OfxTime, const OfxRectD*, OfxPropertySetHandle* image) {
  ++host().imageFetches;
  if (host().imageStatus != kOfxStatOK) return host().imageStatus;
  *image = host().image ? host().image->handle() : nullptr;
  return kOfxStatOK;
}
// Frees nothing. It logs the handle so that a test can match releases against fetches.
OfxStatus clipReleaseImage(OfxPropertySetHandle image) {
  host().released.push_back(image);
  return kOfxStatOK;
}
int abortFn(OfxImageEffectHandle) { return host().abortAnswer; }

const OfxImageEffectSuiteV1 kEffectSuite = {
    getPropertySet, getParamSet, clipDefine, clipGetHandle, nullptr, clipGetImage, clipReleaseImage,
    nullptr,        abortFn,     nullptr,    nullptr,       nullptr, nullptr,
};

// The status chosen by the test comes first and leaves nothing defined. Unlike a clip, a parameter
// name that is defined twice is an error.
OfxStatus paramDefine(OfxParamSetHandle, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  if (host().paramDefineStatus != kOfxStatOK) return host().paramDefineStatus;
  if (host().params.count(name)) return kOfxStatErrExists;
  Param& p = host().params[name];
  p.type = type;
  *props = p.props.handle();
  return kOfxStatOK;
}
OfxStatus paramGetHandle(OfxParamSetHandle, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  auto it = host().params.find(name);
  if (it == host().params.end()) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(&it->second);
  if (props) *props = it->second.props.handle();
  return kOfxStatOK;
}
// The parameter's type decides how many pointers are taken from the variable arguments and of what
// kind: one int for integer and choice, one double for double, two for double 2D. The compiler
// cannot check this, so the caller must pass exactly those. Values are stored as numbers and cut
// to int where needed, so 2.7 reads as 2. Other types write nothing and still answer OK. The time
// does not affect the value.
OfxStatus paramGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
  Param* p = reinterpret_cast<Param*>(handle);
  ++p->valueCalls;
  va_list ap;
  va_start(ap, time);
  if (p->type == kOfxParamTypeInteger || p->type == kOfxParamTypeChoice) {
    *va_arg(ap, int*) = static_cast<int>(p->value.at(0));
  } else if (p->type == kOfxParamTypeDouble) {
    *va_arg(ap, double*) = p->value.at(0);
  } else if (p->type == kOfxParamTypeDouble2D) {
    *va_arg(ap, double*) = p->value.at(0);
    *va_arg(ap, double*) = p->value.at(1);
  }
  va_end(ap);
  return kOfxStatOK;
}

const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine, paramGetHandle, nullptr, nullptr, nullptr, paramGetValueAtTime,
    nullptr,     nullptr,        nullptr, nullptr, nullptr, nullptr,
    nullptr,     nullptr,        nullptr, nullptr, nullptr, nullptr,
};

// Runs the slices one after another on the calling thread, with indices 0 to nThreads - 1, which
// keeps results repeatable. The request is logged even when the chosen status stops the work from
// running.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int nThreads, void* arg) {
  host().multiThreadRequests.push_back(nThreads);
  if (host().multiThreadStatus != kOfxStatOK) return host().multiThreadStatus;
  for (unsigned int i = 0; i < nThreads; ++i) func(i, nThreads, arg);
  return kOfxStatOK;
}
// Writes the count even when the status reports failure, so a caller must look at the status
// before using it.
OfxStatus multiThreadNumCPUs(unsigned int* n) {
  *n = host().nCPUs;
  return host().numCPUsStatus;
}

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    multiThread, multiThreadNumCPUs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// These two have no working functions. They exist so that fetching them gives a non-null pointer.
const OfxMemorySuiteV1 kMemorySuite = {nullptr, nullptr};
const OfxMessageSuiteV1 kMessageSuite = {nullptr};
// Only its address matters, as a non-null answer. Nothing may be called through it.
const int kInteractSuite = 0;

// Answers null for any version but 1 and for names not in suitesOffered, so a test takes a suite
// away by erasing its name. The copy into a string makes the comparisons below go by text, not by
// address.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  if (version != 1 || !host().suitesOffered.count(name)) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite) return &kPropertySuite;
  if (n == kOfxImageEffectSuite) return &kEffectSuite;
  if (n == kOfxParameterSuite) return &kParameterSuite;
  if (n == kOfxMultiThreadSuite) return &kMultiThreadSuite;
  if (n == kOfxMemorySuite) return &kMemorySuite;
  if (n == kOfxMessageSuite) return &kMessageSuite;
  if (n == kOfxInteractSuite) return &kInteractSuite;
  return nullptr;
}

}  // namespace

// Counts only the vector that matches the type tag; any tag other than i, d or s counts the
// pointers.
int Property::dimension() const {
  switch (type) {
    case 'i':
      return static_cast<int>(ints.size());
    case 'd':
      return static_cast<int>(doubles.size());
    case 's':
      return static_cast<int>(strings.size());
    default:
      return static_cast<int>(pointers.size());
  }
}

// This setter and the three after it replace the whole property, whatever its earlier type. They
// bypass refuseWrite and the write log, so a test's own preparation is never mistaken for a write
// by the library.
PropSet& PropSet::ints(const std::string& name, std::vector<int> v) {
  Property& p = props[name];
  p = Property();
  p.type = 'i';
  p.ints = std::move(v);
  return *this;
}
PropSet& PropSet::doubles(const std::string& name, std::vector<double> v) {
  Property& p = props[name];
  p = Property();
  p.type = 'd';
  p.doubles = std::move(v);
  return *this;
}
PropSet& PropSet::strings(const std::string& name, std::vector<std::string> v) {
  Property& p = props[name];
  p = Property();
  p.type = 's';
  p.strings = std::move(v);
  return *this;
}
// Stores one element even for null, so the property exists with dimension 1.
PropSet& PropSet::pointer(const std::string& name, void* v) {
  Property& p = props[name];
  p = Property();
  p.type = 'p';
  p.pointers = {v};
  return *this;
}

// Valid only after resetHost has run, as it dereferences the pointer unchecked.
Host& host() { return *gHostState; }

// Bounds are stored in the order x1, y1, x2, y2. Only the data pointer is kept, so the caller owns
// the pixels and must keep them alive while the set is in use.
PropSet imageProps(const char* components, const char* depth, OfxRectI bounds, int rowBytes,
                   void* data, OfxPointD renderScale, double par) {
  PropSet p;
  p.strings(kOfxImageEffectPropComponents, {components})
      .strings(kOfxImageEffectPropPixelDepth, {depth})
      .ints(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2})
      .ints(kOfxImagePropRowBytes, {rowBytes})
      .pointer(kOfxImagePropData, data)
      .doubles(kOfxImageEffectPropRenderScale, {renderScale.x, renderScale.y})
      .doubles(kOfxImagePropPixelAspectRatio, {par});
  return p;
}

const OfxPropertySuiteV1* propertySuite() { return &kPropertySuite; }
const OfxImageEffectSuiteV1* effectSuite() { return &kEffectSuite; }
const OfxParameterSuiteV1* parameterSuite() { return &kParameterSuite; }
const OfxMultiThreadSuiteV1* multiThreadSuite() { return &kMultiThreadSuite; }
const OfxMemorySuiteV1* memorySuite() { return &kMemorySuite; }
const OfxMessageSuiteV1* messageSuite() { return &kMessageSuite; }

void resetHost() {
  gHostState = std::make_unique<Host>();
  Host& h = *gHostState;
  // The interact suite is left out, so a test that needs it has to add it.
  h.suitesOffered = {kOfxImageEffectSuite, kOfxPropertySuite,    kOfxParameterSuite,
                     kOfxMemorySuite,      kOfxMultiThreadSuite, kOfxMessageSuite};
  // The record points at properties inside this Host, so it has to be filled in again for every
  // new one.
  h.record.host = h.hostProps.handle();
  h.record.fetchSuite = &fetchSuite;
}

}  // namespace fake

// The reset must come first, because gHost takes the address of a record inside the new Host.
void FakeHostTest::SetUp() {
  fake::resetHost();
  namespace P = OFX::Private;
  P::gHost = &fake::host().record;
  P::gPropSuite = fake::propertySuite();
  P::gEffectSuite = fake::effectSuite();
  P::gParamSuite = fake::parameterSuite();
  P::gThreadSuite = fake::multiThreadSuite();
  P::gMemorySuite = fake::memorySuite();
  P::gMessageSuite = fake::messageSuite();
}

void FakeHostTest::TearDown() {
  namespace P = OFX::Private;
  P::gHost = nullptr;
  P::gPropSuite = nullptr;
  P::gEffectSuite = nullptr;
  P::gParamSuite = nullptr;
  P::gThreadSuite = nullptr;
  P::gMemorySuite = nullptr;
  P::gMessageSuite = nullptr;
  // SetUp does not set this one, but a load action can, so it is cleared here to keep it from
  // reaching the next test.
  P::gInteractSuite = nullptr;
}
