// The C interface between the scripted test plug-in and the tests that drive it. The plug-in
// forwards every action to the function a test installed, so each test writes the plug-in's
// side of the conversation itself, through the suites, as a real plug-in would.
#ifndef RECURVA_TESTS_HOST_SCRIPTED_PLUGIN_H
#define RECURVA_TESTS_HOST_SCRIPTED_PLUGIN_H

#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kScriptedPluginIdentifier "test.recurva.scripted"

typedef OfxStatus (*ScriptedAction)(void* script, const char* action, const void* handle,
                                    OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// Null answers every action with kOfxStatReplyDefault.
typedef void (*ScriptedInstallFunction)(ScriptedAction action, void* script);
// The record setHost last received, or null.
typedef OfxHost* (*ScriptedHostFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
