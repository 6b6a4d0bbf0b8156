// Binaries that are not valid plug-ins, one fault each, chosen by RECORD_FAULT when the
// target is built. A host must refuse every one of them with an error naming the step.
#include "ofxImageEffect.h"

#define FAULT_NO_EXPORTS 1
#define FAULT_NO_GET_PLUGIN 2
#define FAULT_NULL_RECORD 3
#define FAULT_WRONG_API 4
#define FAULT_WRONG_VERSION 5
#define FAULT_NO_MAIN_ENTRY 6
#define FAULT_ZERO_PLUGINS 7

namespace {

void setHost(OfxHost*) {}

OfxStatus mainEntry(const char*, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
  return kOfxStatOK;
}

[[maybe_unused]] OfxPlugin gRecord = {
    RECORD_FAULT == FAULT_WRONG_API ? "OfxSomeOtherPluginAPI" : kOfxImageEffectPluginApi,
    RECORD_FAULT == FAULT_WRONG_VERSION ? 2 : 1,
    "test.recurva.bad",
    1,
    0,
    setHost,
    RECORD_FAULT == FAULT_NO_MAIN_ENTRY ? nullptr : mainEntry};

}  // namespace

extern "C" {

#if RECORD_FAULT == FAULT_NO_EXPORTS
OfxExport int notAnOpenFXEntryPoint(void) { return 0; }
#else
OfxExport int OfxGetNumberOfPlugins(void) { return RECORD_FAULT == FAULT_ZERO_PLUGINS ? 0 : 1; }
#endif

#if RECORD_FAULT != FAULT_NO_EXPORTS && RECORD_FAULT != FAULT_NO_GET_PLUGIN
OfxExport OfxPlugin* OfxGetPlugin(int) {
  return RECORD_FAULT == FAULT_NULL_RECORD ? nullptr : &gRecord;
}
#endif
}
