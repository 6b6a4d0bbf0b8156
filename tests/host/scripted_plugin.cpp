// A plug-in with no behaviour of its own: every action goes to the function a test installed.
#include "scripted_plugin.h"

#include "ofxImageEffect.h"

namespace {

// One pair per loaded binary, so the Script installed last receives every action.
ScriptedAction gAction = nullptr;
void* gScript = nullptr;
OfxHost* gHost = nullptr;

void setHost(OfxHost* host) { gHost = host; }

OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs) {
  // Holds before the first install and again once a Script's destructor has installed null.
  if (gAction == nullptr) return kOfxStatReplyDefault;
  return gAction(gScript, action, handle, inArgs, outArgs);
}

OfxPlugin gRecord = {
    kOfxImageEffectPluginApi, 1, kScriptedPluginIdentifier, 2, 7, setHost, mainEntry};

}  // namespace

extern "C" {

OfxExport void scriptedPluginInstall(ScriptedAction action, void* script) {
  // The two are set separately and without a lock, so install only while no action is running.
  gAction = action;
  gScript = script;
}

OfxExport OfxHost* scriptedPluginHost(void) { return gHost; }

OfxExport int OfxGetNumberOfPlugins(void) { return 1; }

// The count above is 1, so 0 is the sole valid index.
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &gRecord : nullptr; }
}
