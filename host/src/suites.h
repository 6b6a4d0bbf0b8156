// The function tables the host hands out through fetchSuite, one file per suite. Suites whose
// functions take no handle that leads back to a host (multithread, message, fetchSuite itself)
// come in one table per host slot, so each host's tables know their host without any ambient
// state.
#ifndef RECURVA_HOST_SRC_SUITES_H
#define RECURVA_HOST_SRC_SUITES_H

#include "ofxImageEffect.h"

namespace recurva::host {

constexpr int kMaxHosts = 32;  // hosts alive at the same time in one process

using FetchSuiteFunction = const void* (*)(OfxPropertySetHandle host, const char* suiteName,
                                           int suiteVersion);

const OfxPropertySuiteV1* propertySuite();
const OfxImageEffectSuiteV1* imageEffectSuite();
const OfxParameterSuiteV1* parameterSuite();
const OfxMemorySuiteV1* memorySuite();
const OfxMultiThreadSuiteV1* multiThreadSuite(int hostSlot);
const OfxMessageSuiteV1* messageSuiteV1(int hostSlot);
const OfxMessageSuiteV2* messageSuiteV2(int hostSlot);
const void* interactSuite();
FetchSuiteFunction fetchSuiteFunction(int hostSlot);

}  // namespace recurva::host

#endif
