#ifndef OFXS_SUITES_H
#define OFXS_SUITES_H
// The host pointer and the suites taken from it by the load step. They are plain globals so
// that every wrapper reaches the host the same way (and a test can put its own tables here).
// Null until the first successful load, null again after the last unload.

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

namespace OFX {
namespace Private {

extern OfxHost* gHost;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxMessageSuiteV1* gMessageSuite;
extern const void* gInteractSuite;

// The record's setHost: keeps the pointer for the load step.
void setHost(OfxHost* host);

// The load step: fetches the six required suites (version 1), and the interact suite when the
// host says it supports overlays or custom interacts. Throws Exception::Suite with
// kOfxStatErrBadHandle before setHost, Exception::HostInadequate when a suite is missing.
void loadSuites();

// The unload step's share: the last unload forgets the suites.
void unloadSuites();

// The suites the wrappers need; each throws Exception::HostInadequate while it is missing,
// so a host that skips the load action gets a status instead of a crash.
const OfxPropertySuiteV1& propSuite();
const OfxImageEffectSuiteV1& effectSuite();
const OfxParameterSuiteV1& paramSuite();

}  // namespace Private
}  // namespace OFX

#endif
