// Driving the host from the plug-in's side: the scripted test plug-in forwards each action to
// a handler the test registers, and the handlers reach the host through the suites it hands
// out, exactly as a compiled plug-in would.
#ifndef RECURVA_TESTS_HOST_SCRIPTED_FIXTURE_H
#define RECURVA_TESTS_HOST_SCRIPTED_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"
#include "scripted_plugin.h"

namespace host_test {

using namespace recurva::host;

struct ActionCall {
  std::string action;
  const void* handle;
  OfxPropertySetHandle inArgs;
  OfxPropertySetHandle outArgs;
  OfxImageEffectHandle effect() const {
    return static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  }
};
using ActionHandler = std::function<OfxStatus(const ActionCall&)>;

// The controls of the scripted plug-in. Actions without a handler answer kOfxStatReplyDefault.
class Script {
 public:
  Script();
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void on(const std::string& action, ActionHandler handler);
  bool handles(const std::string& action) const;
  std::vector<std::string> received() const;  // action names, in the order they came
  // Off for long runs, whose record of actions would grow with every call.
  void keepReceived(bool keep);
  OfxHost* hostGiven() const;

 private:
  static OfxStatus dispatch(void* script, const char* action, const void* handle,
                            OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

  void* library_;
  ScriptedInstallFunction install_;
  ScriptedHostFunction hostGiven_;
  mutable std::mutex mutex_;
  std::map<std::string, ActionHandler> handlers_;
  std::vector<std::string> received_;
  bool keepReceived_ = true;
};

// The suites a plug-in would fetch from the host.
struct Suites {
  explicit Suites(const Host& host);
  const OfxPropertySuiteV1* property;
  const OfxImageEffectSuiteV1* effect;
  const OfxParameterSuiteV1* param;
  const OfxMultiThreadSuiteV1* thread;
  const OfxMemorySuiteV1* memory;
  const OfxMessageSuiteV2* message;
};

const char* scriptedPluginPath();

// A host with the scripted plug-in loaded and described in the filter context. Tests register
// their handlers on `script` and then call start(); without a describe-in-context handler the
// plug-in defines "Source" and "Output".
class ScriptedPluginTest : public ::testing::Test {
 protected:
  void start(HostSettings settings = {});
  // Defines a parameter on the describe-in-context descriptor and returns its property set.
  OfxPropertySetHandle defineParam(const ActionCall& call, const char* type, const char* name);
  OfxPropertySetHandle defineClip(const ActionCall& call, const char* name);
  std::unique_ptr<Instance> makeInstance(InstanceOptions options = {});

  void TearDown() override;

  Script script;
  std::unique_ptr<Host> host;
  std::unique_ptr<Suites> suites;
  std::unique_ptr<Plugin> plugin;
};

}  // namespace host_test

#endif
