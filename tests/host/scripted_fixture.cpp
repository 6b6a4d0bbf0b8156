/*
 * Loads the scripted plug-in's binary and installs a dispatch function in it, so that an action
 * reaching the plug-in comes back to a handler looked up by action name. The fixture builds the
 * host, then the suites the handlers call, then opens and describes the plug-in, which may already
 * run those handlers. Handlers and the record of received actions share one mutex.
 */
#include "scripted_fixture.h"

#include <dlfcn.h>

#include <stdexcept>

namespace host_test {

const char* scriptedPluginPath() { return SCRIPTED_PLUGIN_PATH; }

Script::Script() {
  // The test holds the binary open itself, so its controls outlive every Plugin made on it.
  library_ = ::dlopen(scriptedPluginPath(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(::dlerror());
  install_ = reinterpret_cast<ScriptedInstallFunction>(::dlsym(library_, "scriptedPluginInstall"));
  hostGiven_ = reinterpret_cast<ScriptedHostFunction>(::dlsym(library_, "scriptedPluginHost"));
  // The plug-in keeps this raw address until the destructor clears it, so a Script must stay where
  // it was built.
  install_(&Script::dispatch, this);
}

Script::~Script() {
  // Cleared before closing: if something else still holds the binary open, it stays mapped, and a
  // later action would otherwise reach a destroyed Script.
  install_(nullptr, nullptr);
  ::dlclose(library_);
}

void Script::on(const std::string& action, ActionHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[action] = std::move(handler);
}

bool Script::handles(const std::string& action) const {
  std::lock_guard lock(mutex_);
  return handlers_.count(action) != 0;
}

std::vector<std::string> Script::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void Script::keepReceived(bool keep) {
  std::lock_guard lock(mutex_);
  keepReceived_ = keep;
}

OfxHost* Script::hostGiven() const { return hostGiven_(); }

OfxStatus Script::dispatch(void* script, const char* action, const void* handle,
                           OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  auto* self = static_cast<Script*>(script);
  ActionHandler handler;
  {
    std::lock_guard lock(self->mutex_);
    // Recorded before the lookup, so actions without a handler appear in received() too.
    if (self->keepReceived_) self->received_.push_back(action != nullptr ? action : "(null)");
    // A null action skips the lookup, because a std::string key can't be built from null.
    auto found = action != nullptr ? self->handlers_.find(action) : self->handlers_.end();
    if (found == self->handlers_.end()) return kOfxStatReplyDefault;
    // Copied so that the handler runs with the mutex released: it may then call on() or
    // received(), or cause a nested action, without deadlocking.
    handler = found->second;
  }
  return handler({action, handle, inArgs, outArgs});
}

Suites::Suites(const Host& host)
    : property(static_cast<const OfxPropertySuiteV1*>(host.fetchSuite(kOfxPropertySuite, 1))),
      effect(static_cast<const OfxImageEffectSuiteV1*>(host.fetchSuite(kOfxImageEffectSuite, 1))),
      param(static_cast<const OfxParameterSuiteV1*>(host.fetchSuite(kOfxParameterSuite, 1))),
      thread(static_cast<const OfxMultiThreadSuiteV1*>(host.fetchSuite(kOfxMultiThreadSuite, 1))),
      memory(static_cast<const OfxMemorySuiteV1*>(host.fetchSuite(kOfxMemorySuite, 1))),
      message(static_cast<const OfxMessageSuiteV2*>(host.fetchSuite(kOfxMessageSuite, 2))) {}

void ScriptedPluginTest::start(HostSettings settings) {
  host = std::make_unique<Host>(std::move(settings));
  suites = std::make_unique<Suites>(*host);
  // A handler registered before start() wins; the default only fills the gap.
  if (!script.handles(kOfxImageEffectActionDescribeInContext)) {
    script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
      defineClip(call, kOfxImageEffectSimpleSourceClipName);
      defineClip(call, kOfxImageEffectOutputClipName);
      return kOfxStatOK;
    });
  }
  // Host and suites must exist by now, since describing runs handlers that use `suites`.
  plugin = Plugin::open(*host, scriptedPluginPath());
  plugin->loadAndDescribe();
}

OfxPropertySetHandle ScriptedPluginTest::defineParam(const ActionCall& call, const char* type,
                                                     const char* name) {
  OfxParamSetHandle paramSet = nullptr;
  // EXPECT rather than ASSERT, which can only be used in functions returning void; after a failure
  // the test goes on.
  EXPECT_EQ(suites->effect->getParamSet(call.effect(), &paramSet), kOfxStatOK);
  OfxPropertySetHandle properties = nullptr;
  EXPECT_EQ(suites->param->paramDefine(paramSet, type, name, &properties), kOfxStatOK) << name;
  return properties;
}

OfxPropertySetHandle ScriptedPluginTest::defineClip(const ActionCall& call, const char* name) {
  OfxPropertySetHandle properties = nullptr;
  EXPECT_EQ(suites->effect->clipDefine(call.effect(), name, &properties), kOfxStatOK) << name;
  return properties;
}

std::unique_ptr<Instance> ScriptedPluginTest::makeInstance(InstanceOptions options) {
  auto instance = std::make_unique<Instance>(*plugin, std::move(options));
  instance->create();
  EXPECT_TRUE(instance->created());
  return instance;
}

void ScriptedPluginTest::TearDown() {
  // Reverse of start(): the plug-in goes first, while the host, the suites and `script` still
  // exist to serve its last actions.
  plugin.reset();
  suites.reset();
  host.reset();
}

}  // namespace host_test
