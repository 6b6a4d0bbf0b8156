#include "ofxsSuites.h"

#include "ofxsException.h"
#include "ofxsPropertySet.h"

namespace OFX {
namespace Private {

OfxHost* gHost = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const void* gInteractSuite = nullptr;

namespace {

// Loads not yet matched by an unload; the suites go with the last unload.
int gLoadCount = 0;

const void* fetchSuite(const char* name) {
  if (!gHost->fetchSuite) return nullptr;
  return gHost->fetchSuite(gHost->host, name, 1);
}

template <class SuiteT>
const SuiteT* fetchRequired(const char* name) {
  const void* suite = fetchSuite(name);
  if (!suite) throw Exception::HostInadequate(name);
  return static_cast<const SuiteT*>(suite);
}

// A host property that reads 1; a host that does not know it does not have the feature.
bool hostHasFeature(const char* property) {
  return PropertySet(gHost->host).propGetInt(property, 0, false) == 1;
}

void forgetSuites() {
  gEffectSuite = nullptr;
  gPropSuite = nullptr;
  gParamSuite = nullptr;
  gMemorySuite = nullptr;
  gThreadSuite = nullptr;
  gMessageSuite = nullptr;
  gInteractSuite = nullptr;
}

}  // namespace

void setHost(OfxHost* host) { gHost = host; }

void loadSuites() {
  if (!gHost) throw Exception::Suite(kOfxStatErrBadHandle);
  try {
    gEffectSuite = fetchRequired<OfxImageEffectSuiteV1>(kOfxImageEffectSuite);
    gPropSuite = fetchRequired<OfxPropertySuiteV1>(kOfxPropertySuite);
    gParamSuite = fetchRequired<OfxParameterSuiteV1>(kOfxParameterSuite);
    gMemorySuite = fetchRequired<OfxMemorySuiteV1>(kOfxMemorySuite);
    gThreadSuite = fetchRequired<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
    gMessageSuite = fetchRequired<OfxMessageSuiteV1>(kOfxMessageSuite);
    if (hostHasFeature(kOfxImageEffectPropSupportsOverlays) ||
        hostHasFeature(kOfxParamHostPropSupportsCustomInteract)) {
      gInteractSuite = fetchRequired<void>(kOfxInteractSuite);
    }
  } catch (...) {
    // A failed load must not leave half a set of suites for a later one to trust.
    if (gLoadCount == 0) forgetSuites();
    throw;
  }
  ++gLoadCount;
}

void unloadSuites() {
  if (gLoadCount > 0 && --gLoadCount == 0) forgetSuites();
}

const OfxPropertySuiteV1& propSuite() {
  if (!gPropSuite) throw Exception::HostInadequate(kOfxPropertySuite);
  return *gPropSuite;
}

const OfxImageEffectSuiteV1& effectSuite() {
  if (!gEffectSuite) throw Exception::HostInadequate(kOfxImageEffectSuite);
  return *gEffectSuite;
}

const OfxParameterSuiteV1& paramSuite() {
  if (!gParamSuite) throw Exception::HostInadequate(kOfxParameterSuite);
  return *gParamSuite;
}

}  // namespace Private
}  // namespace OFX
