// Clip and parameter handles an instance's options withhold while the instance is created: the
// lookups answer the chosen status then, and only then, and only for that instance.
#include "scripted_fixture.h"

namespace host_test {
namespace {

// What one lookup by name answered, and whether a handle came back with it.
struct Lookup {
  OfxStatus status;
  bool handedOut;
  bool operator==(const Lookup& other) const {
    return status == other.status && handedOut == other.handedOut;
  }
};

void PrintTo(const Lookup& l, std::ostream* os) {
  *os << statusName(l.status) << (l.handedOut ? " with a handle" : " without a handle");
}

using Lookups = std::map<std::string, Lookup>;

const Lookup kHandedOut{kOfxStatOK, true};

class HandleRefusalTest : public ScriptedPluginTest {
 protected:
  void SetUp() override {
    script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
      defineClip(call, kOfxImageEffectSimpleSourceClipName);
      defineClip(call, kOfxImageEffectOutputClipName);
      defineParam(call, kOfxParamTypeDouble, "radius");
      defineParam(call, kOfxParamTypeInteger, "spin");
      return kOfxStatOK;
    });
    // The plug-in looks everything up at creation and again on a later action; the host's
    // answers decide nothing about the action's own status here.
    script.on(kOfxActionCreateInstance, [this](const ActionCall& call) {
      atCreate.push_back(lookUpAll(call.effect()));
      return kOfxStatOK;
    });
    script.on(kOfxActionPurgeCaches, [this](const ActionCall& call) {
      later.push_back(lookUpAll(call.effect()));
      return kOfxStatOK;
    });
    start();
  }

  Lookups lookUpAll(OfxImageEffectHandle effect) {
    Lookups seen;
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
      OfxImageClipHandle clip = nullptr;
      OfxPropertySetHandle properties = nullptr;
      const OfxStatus status = suites->effect->clipGetHandle(effect, name, &clip, &properties);
      seen[name] = {status, clip != nullptr && properties != nullptr};
    }
    OfxParamSetHandle paramSet = nullptr;
    EXPECT_EQ(suites->effect->getParamSet(effect, &paramSet), kOfxStatOK);
    for (const char* name : {"radius", "spin"}) {
      OfxParamHandle param = nullptr;
      OfxPropertySetHandle properties = nullptr;
      const OfxStatus status = suites->param->paramGetHandle(paramSet, name, &param, &properties);
      seen[name] = {status, param != nullptr && properties != nullptr};
    }
    return seen;
  }

  std::vector<Lookups> atCreate;
  std::vector<Lookups> later;
};

InstanceOptions refusing() {
  InstanceOptions options;
  options.refusedClipHandles = {{kOfxImageEffectSimpleSourceClipName, kOfxStatErrMemory}};
  options.refusedParamHandles = {{"spin", kOfxStatErrBadHandle}};
  return options;
}

TEST_F(HandleRefusalTest, RefusedNamesAnswerTheirStatusWithoutAHandleDuringCreation) {
  auto instance = makeInstance(refusing());
  ASSERT_EQ(atCreate.size(), 1u);
  EXPECT_EQ(atCreate[0], (Lookups{{"Source", {kOfxStatErrMemory, false}},
                                  {"Output", kHandedOut},
                                  {"radius", kHandedOut},
                                  {"spin", {kOfxStatErrBadHandle, false}}}));
}

// Once created, the instance gets every handle: the refusal belongs to the creation.
TEST_F(HandleRefusalTest, AfterCreationEveryHandleIsHandedOut) {
  auto instance = makeInstance(refusing());
  ASSERT_EQ(instance->runAction(kOfxActionPurgeCaches).status, kOfxStatOK);
  ASSERT_EQ(later.size(), 1u);
  for (const auto& [name, lookup] : later[0]) EXPECT_EQ(lookup, kHandedOut) << name;
}

TEST_F(HandleRefusalTest, AnotherInstanceOfThePlugInIsNotRefused) {
  auto refused = makeInstance(refusing());
  auto healthy = makeInstance();
  ASSERT_EQ(atCreate.size(), 2u);
  for (const auto& [name, lookup] : atCreate[1]) EXPECT_EQ(lookup, kHandedOut) << name;
}

}  // namespace
}  // namespace host_test
