// Registration and the action dispatch, with two factories of this test program registered
// the way a bundle registers its own, driven through their main entries over the fake host.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "fake_host.h"
#include "ofxsImageEffect.h"
#include "ofxsSuites.h"

namespace {

// What the factory and instance below saw and are told to do.
struct Script {
  // Each counter rises once per call of the matching factory override, so a zero after an action
  // proves the call was turned away before the factory saw it.
  int loads = 0, unloads = 0, describes = 0, contextDescribes = 0, creates = 0, destroyed = 0;
  OFX::ContextEnum context = OFX::eContextNone;
  OfxImageEffectHandle describedHandle = nullptr;
  // Read in the ProbeEffect constructor, so it must be set before the create action is sent.
  bool failCreate = false;
  OFX::RenderArguments render;
  // Runs inside render, and whatever it throws leaves through render into the dispatch. An empty
  // function is skipped.
  std::function<void()> onRender;
};
// Global because the main entries take no test object through which the factories could reach it.
// DispatchTest::SetUp replaces it, so no counts carry over between those tests.
Script gScript;

class ProbeEffect : public OFX::ImageEffect {
 public:
  // When fetchClip throws, the base part is already built and gets torn down, but ~ProbeEffect
  // does not run for an object whose constructor never finished. A failed construction therefore
  // leaves destroyed unchanged.
  explicit ProbeEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
    // A clip the fake host does not have: the construction fails part way.
    if (gScript.failCreate) fetchClip("NoSuchClip");
  }
  ~ProbeEffect() override { ++gScript.destroyed; }
  void render(const OFX::RenderArguments& args) override {
    // Recorded before the hook runs, so the arguments are kept even when the hook throws.
    gScript.render = args;
    if (gScript.onRender) gScript.onRender();
  }
};

// The class passes itself to the helper template, which gives each factory type its own static
// mainEntry. A host calls that entry with no plugin argument, so the function's address alone has
// to tell the plugins apart.
class FirstFactory : public OFX::PluginFactoryHelper<FirstFactory> {
 public:
  using OFX::PluginFactoryHelper<FirstFactory>::PluginFactoryHelper;
  void load() override { ++gScript.loads; }
  void unload() override { ++gScript.unloads; }
  void describe(OFX::ImageEffectDescriptor& desc) override {
    ++gScript.describes;
    gScript.describedHandle = desc.getHandle();
  }
  void describeInContext(OFX::ImageEffectDescriptor&, OFX::ContextEnum context) override {
    ++gScript.contextDescribes;
    gScript.context = context;
  }
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override {
    ++gScript.creates;
    gScript.context = context;
    // Ownership passes to the caller. The destroy action is expected to delete the instance, which
    // the destroyed counter shows.
    return new ProbeEffect(handle);
  }
};

// Fills the second slot of the plugin table and gives the suite counting a second plugin to load.
// It keeps the helper's own load and unload, and its createInstance makes nothing, so the instance
// tests go through FirstFactory.
class SecondFactory : public OFX::PluginFactoryHelper<SecondFactory> {
 public:
  using OFX::PluginFactoryHelper<SecondFactory>::PluginFactoryHelper;
  void describe(OFX::ImageEffectDescriptor&) override {}
  void describeInContext(OFX::ImageEffectDescriptor&, OFX::ContextEnum) override {}
  OFX::ImageEffect* createInstance(OfxImageEffectHandle, OFX::ContextEnum) override {
    return nullptr;
  }
};

// Globals in one source file are built from top to bottom, so both factories exist before the
// registration objects take their addresses. The order of those two objects also sets the table
// index: the tests expect gFirst at 0 and gSecond at 1.
FirstFactory gFirst("org.example.first", 1, 0);
SecondFactory gSecond("org.example.second", 2, 13);
OFX::PluginFactories gRegisterFirst(&gFirst);
OFX::PluginFactories gRegisterSecond(&gSecond);

// Sends an action to the first plugin. The null defaults let load and unload be sent by name
// alone, and let a test leave out one argument at a time.
OfxStatus call(const char* action, const void* handle = nullptr, OfxPropertySetHandle in = nullptr,
               OfxPropertySetHandle out = nullptr) {
  return FirstFactory::mainEntry(action, handle, in, out);
}

TEST(Registration, RecordsAreBuiltOnceAndPairedWithTheirFactories) {
  EXPECT_EQ(OfxGetNumberOfPlugins(), 2);
  OfxPlugin* first = OfxGetPlugin(0);
  ASSERT_NE(first, nullptr);
  // Compares addresses, so a table that was rebuilt with equal contents would still fail.
  EXPECT_EQ(OfxGetPlugin(0), first) << "a new record on a second call";
  EXPECT_STREQ(first->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(first->apiVersion, 1);
  // This too compares addresses, not text: the record borrows the factory's string, so the factory
  // must outlive the record.
  EXPECT_EQ(first->pluginIdentifier, gFirst.getID().c_str()) << "not the factory's own string";
  EXPECT_EQ(first->pluginVersionMajor, 1u);
  EXPECT_EQ(first->pluginVersionMinor, 0u);
  EXPECT_EQ(first->setHost, &OFX::Private::setHost);
  EXPECT_EQ(first->mainEntry, &FirstFactory::mainEntry);

  OfxPlugin* second = OfxGetPlugin(1);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->pluginIdentifier, "org.example.second");
  EXPECT_EQ(second->pluginVersionMajor, 2u);
  EXPECT_EQ(second->pluginVersionMinor, 13u);
  EXPECT_EQ(second->mainEntry, &SecondFactory::mainEntry);
}

TEST(Registration, IndicesOutsideTheTableGiveNull) {
  // With two plugins, -1 and 2 lie just outside the valid indices 0 and 1, and the extremes of int
  // catch index arithmetic that overflows.
  for (int nth : {-1, 2, 3, INT_MAX, INT_MIN}) EXPECT_EQ(OfxGetPlugin(nth), nullptr) << nth;
}

TEST(Registration, UniqueIdIsIdentifierThenMajorThenMinor) {
  EXPECT_EQ(gFirst.getUID(), "org.example.first10");
  // The parts are joined without separators: major 2 and minor 13 become "213".
  EXPECT_EQ(gSecond.getUID(), "org.example.second213");
}

// Drives the main entry against a single fake effect, whose property set doubles as the effect
// handle.
class DispatchTest : public FakeHostTest {
 protected:
  // The base SetUp must come first, because it creates the Host that host() refers to. The
  // instance data starts as one null value, so instanceData() has an element to read before
  // anything is created. The host record is then handed over through the plugin's own setHost, the
  // way a host does it.
  void SetUp() override {
    FakeHostTest::SetUp();
    gScript = Script();
    effect.strings(kOfxImageEffectPropContext, {kOfxImageEffectContextFilter})
        .pointer(kOfxPropInstanceData, nullptr);
    OfxGetPlugin(0)->setHost(&host().record);
  }

  const void* handle() { return fake::effectHandle(effect); }

  void* instanceData() { return effect.at(kOfxPropInstanceData).pointers.at(0); }

  // A full set of render arguments except for the draft quality flag, which is left out so that a
  // test can see how an absent optional property is read. Tests erase entries from their own copy.
  fake::PropSet renderArgs() {
    fake::PropSet in;
    in.doubles(kOfxPropTime, {5.0})
        .strings(kOfxImageEffectPropFieldToRender, {kOfxImageFieldLower})
        .ints(kOfxImageEffectPropRenderWindow, {1, 2, 30, 40})
        .doubles(kOfxImageEffectPropRenderScale, {0.5, 0.25})
        .ints(kOfxImageEffectPropSequentialRenderStatus, {1})
        .ints(kOfxImageEffectPropInteractiveRenderStatus, {0});
    return in;
  }

  fake::PropSet effect;
};

TEST_F(DispatchTest, NullOrUnknownActionAnswersDefault) {
  EXPECT_EQ(call(nullptr, handle()), kOfxStatReplyDefault);
  // Even without a handle the answer is the default, not a bad handle, so the name has to be
  // recognised before the handle is checked.
  EXPECT_EQ(call("OfxActionNoSuchThing", nullptr), kOfxStatReplyDefault);
  EXPECT_EQ(call("OfxActionNoSuchThing", handle()), kOfxStatReplyDefault);
}

TEST_F(DispatchTest, LoadTakesTheSuitesThenCallsTheFactory) {
  // The fixture has already filled this pointer. Clearing it means that the value seen afterwards
  // can only come from the load.
  OFX::Private::gPropSuite = nullptr;
  EXPECT_EQ(call(kOfxActionLoad), kOfxStatOK);
  EXPECT_EQ(gScript.loads, 1);
  EXPECT_EQ(OFX::Private::gPropSuite, fake::propertySuite());
  EXPECT_EQ(OFX::Private::gInteractSuite, nullptr);
  // Each successful load in these tests is paired with an unload, because the suites are only
  // forgotten at the last one.
  EXPECT_EQ(call(kOfxActionUnload), kOfxStatOK);
  EXPECT_EQ(gScript.unloads, 1);
}

TEST_F(DispatchTest, LoadBeforeSetHostIsABadHandle) {
  // Undoes the setHost call made in SetUp.
  OFX::Private::gHost = nullptr;
  EXPECT_EQ(call(kOfxActionLoad), kOfxStatErrBadHandle);
  EXPECT_EQ(gScript.loads, 0);
}

TEST_F(DispatchTest, EachRequiredSuiteMissingFailsTheLoad) {
  for (const char* suite : {kOfxImageEffectSuite, kOfxPropertySuite, kOfxParameterSuite,
                            kOfxMemorySuite, kOfxMultiThreadSuite, kOfxMessageSuite}) {
    // The full set is saved and put back on every pass, so exactly one suite is missing each time.
    const auto offered = host().suitesOffered;
    host().suitesOffered.erase(suite);
    EXPECT_EQ(call(kOfxActionLoad), kOfxStatErrMissingHostFeature) << suite;
    host().suitesOffered = offered;
  }
  EXPECT_EQ(gScript.loads, 0) << "the factory's load ran on a failed load";
}

TEST_F(DispatchTest, OverlaysOrCustomInteractsRequireTheInteractSuite) {
  for (const char* feature :
       {kOfxImageEffectPropSupportsOverlays, kOfxParamHostPropSupportsCustomInteract}) {
    // Drops the feature set by the previous pass, so each feature has to require the suite by
    // itself.
    host().hostProps.props.clear();
    host().hostProps.ints(feature, {1});
    EXPECT_EQ(call(kOfxActionLoad), kOfxStatErrMissingHostFeature) << feature;
    host().suitesOffered.insert(kOfxInteractSuite);
    EXPECT_EQ(call(kOfxActionLoad), kOfxStatOK) << feature;
    EXPECT_NE(OFX::Private::gInteractSuite, nullptr);
    EXPECT_EQ(call(kOfxActionUnload), kOfxStatOK);
    // Withdrawn again so that the next feature also starts without the suite.
    host().suitesOffered.erase(kOfxInteractSuite);
  }
  // Reading 0 asks for nothing more.
  host().hostProps.props.clear();
  host()
      .hostProps.ints(kOfxImageEffectPropSupportsOverlays, {0})
      .ints(kOfxParamHostPropSupportsCustomInteract, {0});
  EXPECT_EQ(call(kOfxActionLoad), kOfxStatOK);
  EXPECT_EQ(call(kOfxActionUnload), kOfxStatOK);
}

// The suite pointers are shared by all plugins in the binary. With two loads outstanding, the
// second plugin's unload must leave them in place for the first, and only the unload that brings
// the count to zero may clear them.
TEST_F(DispatchTest, OnlyTheLastUnloadForgetsTheSuites) {
  ASSERT_EQ(call(kOfxActionLoad), kOfxStatOK);
  ASSERT_EQ(SecondFactory::mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatOK);
  EXPECT_EQ(SecondFactory::mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr), kOfxStatOK);
  EXPECT_NE(OFX::Private::gPropSuite, nullptr);
  EXPECT_EQ(call(kOfxActionUnload), kOfxStatOK);
  EXPECT_EQ(OFX::Private::gPropSuite, nullptr);
  EXPECT_EQ(OFX::Private::gEffectSuite, nullptr);
}

TEST_F(DispatchTest, DescribeActionsGetADescriptorOnTheirHandle) {
  EXPECT_EQ(call(kOfxActionDescribe, handle()), kOfxStatOK);
  EXPECT_EQ(gScript.describes, 1);
  EXPECT_EQ(gScript.describedHandle, handle());

  fake::PropSet in;
  // The effect itself says filter, so a recorded general context proves that the value came from
  // the action's arguments.
  in.strings(kOfxImageEffectPropContext, {kOfxImageEffectContextGeneral});
  EXPECT_EQ(call(kOfxImageEffectActionDescribeInContext, handle(), in.handle()), kOfxStatOK);
  EXPECT_EQ(gScript.contextDescribes, 1);
  EXPECT_EQ(gScript.context, OFX::eContextGeneral);
}

TEST_F(DispatchTest, NullHandlesAreRefusedBeforeAnythingRuns) {
  fake::PropSet in;
  in.strings(kOfxImageEffectPropContext, {kOfxImageEffectContextFilter});
  EXPECT_EQ(call(kOfxActionDescribe, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxImageEffectActionDescribeInContext, nullptr, in.handle()),
            kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxImageEffectActionDescribeInContext, handle(), nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxActionCreateInstance, nullptr), kOfxStatErrBadHandle);
  // The counters only go up, so a sum of zero means that each of them is zero.
  EXPECT_EQ(gScript.describes + gScript.contextDescribes + gScript.creates, 0);

  // From here on an instance exists, so the refusals below come from the missing handle or
  // argument set and not from a missing instance.
  ASSERT_EQ(call(kOfxActionCreateInstance, handle()), kOfxStatOK);
  fake::PropSet args = renderArgs();
  fake::PropSet out;
  EXPECT_EQ(call(kOfxImageEffectActionRender, nullptr, args.handle()), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxImageEffectActionGetRegionOfDefinition, handle(), args.handle(), nullptr),
            kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxImageEffectActionGetClipPreferences, handle(), nullptr, nullptr),
            kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxImageEffectActionGetTimeDomain, handle(), nullptr, nullptr),
            kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxActionPurgeCaches, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxActionDestroyInstance, nullptr), kOfxStatErrBadHandle);
  // Succeeds only if none of the refused calls removed or damaged the instance.
  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatOK);
}

TEST_F(DispatchTest, InstanceLivesOnItsHandleFromCreateToDestroy) {
  ASSERT_EQ(call(kOfxActionCreateInstance, handle()), kOfxStatOK);
  // The create action is sent without arguments, so the context has to be read from the effect's
  // own properties.
  EXPECT_EQ(gScript.context, OFX::eContextFilter);
  EXPECT_NE(instanceData(), nullptr);

  fake::PropSet in = renderArgs();
  EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), in.handle()), kOfxStatOK);
  // Exact comparison of doubles is fine here: the values are passed through without arithmetic,
  // and 5.0, 0.5 and 0.25 have exact binary forms.
  EXPECT_EQ(gScript.render.time, 5.0);
  EXPECT_EQ(gScript.render.renderWindow.x1, 1);
  EXPECT_EQ(gScript.render.renderWindow.y1, 2);
  EXPECT_EQ(gScript.render.renderWindow.x2, 30);
  EXPECT_EQ(gScript.render.renderWindow.y2, 40);
  EXPECT_EQ(gScript.render.renderScale.x, 0.5);
  EXPECT_EQ(gScript.render.renderScale.y, 0.25);
  EXPECT_EQ(gScript.render.fieldToRender, OFX::eFieldLower);
  EXPECT_TRUE(gScript.render.sequentialRenderStatus);
  EXPECT_FALSE(gScript.render.interactiveRenderStatus);
  EXPECT_FALSE(gScript.render.renderQualityDraft) << "a property the host lacks";

  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatOK);
  EXPECT_EQ(gScript.destroyed, 1);
  // Clearing the instance data is what lets the next two calls be refused instead of reaching a
  // deleted object.
  EXPECT_EQ(instanceData(), nullptr);
  EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), in.handle()), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatErrBadHandle);
}

TEST_F(DispatchTest, RenderWithoutItsTimeFailsWithTheMissingProperty) {
  ASSERT_EQ(call(kOfxActionCreateInstance, handle()), kOfxStatOK);
  fake::PropSet in = renderArgs();
  // Unlike the draft flag, time is required. The property suite answers that it is unknown, and
  // the action must report a missing host feature instead of rendering at a made-up time.
  in.props.erase(kOfxPropTime);
  EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), in.handle()),
            kOfxStatErrMissingHostFeature);
  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatOK);
}

TEST_F(DispatchTest, CreateInstanceThatFailsPartWayLeavesNoInstance) {
  gScript.failCreate = true;
  // The status is the one the fake clipGetHandle gives for a name it does not know, carried out of
  // the constructor by the exception.
  EXPECT_EQ(call(kOfxActionCreateInstance, handle()), kOfxStatErrUnknown);
  EXPECT_EQ(instanceData(), nullptr) << "the handle points at freed storage";
  fake::PropSet in = renderArgs();
  EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), in.handle()), kOfxStatErrBadHandle);
  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatErrBadHandle);
}

// Each case throws from inside render and names the status the host must get, since no exception
// may cross the C entry point. Suite errors keep their own status. std::bad_alloc derives from
// std::exception, so it must be told apart before the general case, and the plain integer needs a
// handler for types outside that hierarchy.
TEST_F(DispatchTest, ExceptionsBecomeStatusesInOneLadder) {
  ASSERT_EQ(call(kOfxActionCreateInstance, handle()), kOfxStatOK);
  const struct {
    const char* what;
    std::function<void()> raise;
    OfxStatus expected;
  } cases[] = {
      {"suite status", [] { throw OFX::Exception::Suite(kOfxStatErrUnsupported); },
       kOfxStatErrUnsupported},
      {"suite status outside the usual range",
       [] { throw OFX::Exception::Suite(kOfxStatErrImageFormat); }, kOfxStatErrImageFormat},
      {"host inadequate", [] { throw OFX::Exception::HostInadequate("x"); },
       kOfxStatErrMissingHostFeature},
      {"unknown property", [] { throw OFX::Exception::PropertyUnknownToHost("x"); },
       kOfxStatErrMissingHostFeature},
      {"out of memory", [] { throw std::bad_alloc(); }, kOfxStatErrMemory},
      {"illegal value", [] { throw OFX::Exception::PropertyValueIllegalToHost("x"); },
       kOfxStatFailed},
      {"type request", [] { throw OFX::Exception::TypeRequest("x"); }, kOfxStatFailed},
      {"standard exception", [] { throw std::runtime_error("x"); }, kOfxStatFailed},
      {"plain integer", [] { throw 1; }, kOfxStatFailed},
  };
  fake::PropSet in = renderArgs();
  // One instance serves all the cases, so a failure must not spoil the render that follows it.
  for (const auto& c : cases) {
    gScript.onRender = c.raise;
    EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), in.handle()), c.expected) << c.what;
  }
  // With the hook removed, the same instance has to render normally again.
  gScript.onRender = nullptr;
  EXPECT_EQ(call(kOfxImageEffectActionRender, handle(), in.handle()), kOfxStatOK)
      << "a failed render left the instance broken";
  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatOK);
}

// ProbeEffect overrides render alone, so these actions end in the base class defaults. Their
// answer tells the host to apply its own default behaviour, which holds only if nothing was put
// into the out arguments.
TEST_F(DispatchTest, DefaultOperationsAnswerDefaultAndWriteNothing) {
  ASSERT_EQ(call(kOfxActionCreateInstance, handle()), kOfxStatOK);
  fake::PropSet in = renderArgs();
  fake::PropSet out;
  for (const char* action :
       {kOfxImageEffectActionIsIdentity, kOfxImageEffectActionGetRegionOfDefinition,
        kOfxImageEffectActionGetRegionsOfInterest, kOfxImageEffectActionGetFramesNeeded,
        kOfxImageEffectActionGetClipPreferences, kOfxImageEffectActionGetTimeDomain,
        kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionEndSequenceRender,
        kOfxActionPurgeCaches, kOfxActionSyncPrivateData, kOfxActionBeginInstanceChanged,
        kOfxActionInstanceChanged, kOfxActionEndInstanceChanged, kOfxActionBeginInstanceEdit,
        kOfxActionEndInstanceEdit}) {
    EXPECT_EQ(call(action, handle(), in.handle(), out.handle()), kOfxStatReplyDefault) << action;
  }
  // The fake logs every successful property write by name, so an empty log rules out even a write
  // that repeats a default.
  EXPECT_TRUE(out.writes.empty());
  EXPECT_EQ(call(kOfxActionDestroyInstance, handle()), kOfxStatOK);
}

}  // namespace
