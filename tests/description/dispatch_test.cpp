// The action dispatch as a host meets it: the statuses of the plug-in-level actions, the
// actions answered by default that must leave their out-arguments alone, and every handle the
// dispatch must check before it reaches the effect's code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"
#include "ofxParam.h"
#include "recurva/host/instance.h"

namespace recurva_test {
namespace {

using recurva::host::ActionResult;
using recurva::host::HostSettings;
using recurva::host::Instance;

constexpr char kFilter[] = kOfxImageEffectContextFilter;

// --- Plug-in level actions -------------------------------------------------------------------

class DescribedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = openBundle({}, Step::DescribeInContext);
    ASSERT_EQ(bundle_.describeInContextStatus, kOfxStatOK);
  }
  recurva::host::Plugin& plugin() { return *bundle_.plugin; }
  const void* descriptorHandle() { return plugin().effectDescriptorHandle(); }

  LoadedBundle bundle_;
};

TEST_F(DescribedPlugin, UnknownActionNamesAnswerReplyDefault) {
  for (const char* action : {"OfxActionNoSuchAction", "", "OfxActionload", "OfxActionLoad "}) {
    EXPECT_EQ(plugin().action(action, descriptorHandle(), nullptr, nullptr), kOfxStatReplyDefault)
        << '"' << action << '"';
    EXPECT_EQ(plugin().action(action, nullptr, nullptr, nullptr), kOfxStatReplyDefault)
        << '"' << action << "\" with a null handle";
  }
}

TEST_F(DescribedPlugin, NullActionNameAnswersReplyDefault) {
  EXPECT_EQ(plugin().action(nullptr, descriptorHandle(), nullptr, nullptr), kOfxStatReplyDefault);
  EXPECT_EQ(plugin().action(nullptr, nullptr, nullptr, nullptr), kOfxStatReplyDefault);
}

TEST_F(DescribedPlugin, DescribeWithNullHandleIsABadHandle) {
  EXPECT_EQ(plugin().action(kOfxActionDescribe, nullptr, nullptr, nullptr), kOfxStatErrBadHandle);
}

TEST_F(DescribedPlugin, DescribeInContextWithNullHandleIsABadHandle) {
  EXPECT_EQ(plugin().action(kOfxImageEffectActionDescribeInContext, nullptr, nullptr, nullptr),
            kOfxStatErrBadHandle);
}

TEST_F(DescribedPlugin, UnloadAnswersOk) { EXPECT_EQ(plugin().unload(), kOfxStatOK); }

// Describe in context without its in-arguments: refused before the factory runs, so nothing is
// defined on the handle. The host's own suites show what the handle holds.
TEST(DescribeInContextWithoutInArgs, IsABadHandleAndDefinesNothing) {
  LoadedBundle bundle = openBundle({}, Step::Describe);
  ASSERT_EQ(bundle.describeStatus, kOfxStatOK);
  recurva::host::Plugin& plugin = *bundle.plugin;
  OfxImageEffectHandle handle = plugin.effectDescriptorHandle();
  EXPECT_EQ(plugin.action(kOfxImageEffectActionDescribeInContext, handle, nullptr, nullptr),
            kOfxStatErrBadHandle);

  const auto* effects =
      static_cast<const OfxImageEffectSuiteV1*>(bundle.host->fetchSuite(kOfxImageEffectSuite, 1));
  const auto* params =
      static_cast<const OfxParameterSuiteV1*>(bundle.host->fetchSuite(kOfxParameterSuite, 1));
  ASSERT_NE(effects, nullptr);
  ASSERT_NE(params, nullptr);
  OfxParamSetHandle paramSet = nullptr;
  ASSERT_EQ(effects->getParamSet(handle, &paramSet), kOfxStatOK);
  for (const auto& p : expectedParams()) {
    OfxParamHandle param = nullptr;
    EXPECT_EQ(params->paramGetHandle(paramSet, p.name, &param, nullptr), kOfxStatErrUnknown)
        << p.name << " was defined";
  }
  // Defining a clip works only when the name is still free.
  for (const auto& clip : expectedClips()) {
    OfxPropertySetHandle props = nullptr;
    EXPECT_EQ(effects->clipDefine(handle, clip.name, &props), kOfxStatOK)
        << clip.name << " was defined";
  }

  // The same probes see a properly described context, so their silence above means something.
  ASSERT_EQ(plugin.describeInContext(kFilter), kOfxStatOK);
  OfxImageEffectHandle context = plugin.contextDescriptorHandle(kFilter);
  ASSERT_EQ(effects->getParamSet(context, &paramSet), kOfxStatOK);
  OfxParamHandle layering = nullptr;
  EXPECT_EQ(params->paramGetHandle(paramSet, "layering", &layering, nullptr), kOfxStatOK);
  OfxPropertySetHandle props = nullptr;
  EXPECT_EQ(effects->clipDefine(context, "Source", &props), kOfxStatErrExists);
}

// --- Instance actions --------------------------------------------------------------------------

class DescribedInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = openBundle({}, Step::DescribeInContext);
    ASSERT_EQ(bundle_.describeInContextStatus, kOfxStatOK);
    instance_ = std::make_unique<Instance>(*bundle_.plugin);
    ASSERT_EQ(instance_->create(), kOfxStatOK);
  }
  void TearDown() override { instance_.reset(); }

  LoadedBundle bundle_;
  std::unique_ptr<Instance> instance_;
};

// The host applies the OpenFX defaults only when the out-arguments come back as it filled them.
TEST_F(DescribedInstance, DefaultReplyActionsLeaveOutArgsUntouched) {
  for (const char* action :
       {kOfxImageEffectActionIsIdentity, kOfxImageEffectActionGetRegionOfDefinition,
        kOfxImageEffectActionGetFramesNeeded, kOfxImageEffectActionGetClipPreferences,
        kOfxImageEffectActionGetTimeDomain}) {
    const ActionResult result = instance_->runAction(action);
    EXPECT_EQ(result.status, kOfxStatReplyDefault) << action;
    ASSERT_NE(result.outArgs, nullptr) << action << " was sent without out-arguments";
    EXPECT_EQ(writtenProperties(*result.outArgs), std::vector<std::string>()) << action;
  }
}

// Whatever window is asked, the spiral may read the whole source: the answer is the source's
// region of definition (canonical: pixels over the scale, x times the ratio), and only that.
TEST_F(DescribedInstance, RegionsOfInterestAreTheWholeSource) {
  recurva::host::Image source(recurva::host::BitDepth::Byte, recurva::host::Components::RGBA,
                              {-6, 4, 50, 30});
  source.renderScale = {0.5, 0.25};
  source.pixelAspectRatio = 2.0;
  instance_->connectSource(std::move(source));
  recurva::host::ActionArguments arguments;
  arguments.renderScale = {0.5, 0.25};
  arguments.regionOfInterest = {10.0, 10.0, 12.0, 14.0};
  const ActionResult result =
      instance_->runAction(kOfxImageEffectActionGetRegionsOfInterest, arguments);
  ASSERT_EQ(result.status, kOfxStatOK);
  EXPECT_EQ(writtenProperties(*result.outArgs),
            std::vector<std::string>{"OfxImageClipPropRoI_Source"});
  EXPECT_EQ(result.outArgs->getDoubles("OfxImageClipPropRoI_Source"),
            (std::vector<double>{-24.0, 16.0, 200.0, 120.0}));

  // Unconnected, there is nothing to ask for: the host's default stands, and nothing of the
  // region the host may or may not report for such a clip is read.
  instance_->disconnectClip("Source");
  const ActionResult unconnected =
      instance_->runAction(kOfxImageEffectActionGetRegionsOfInterest, arguments);
  EXPECT_EQ(unconnected.status, kOfxStatReplyDefault);
  EXPECT_EQ(writtenProperties(*unconnected.outArgs), std::vector<std::string>());
}

// Begin and end of a sequence render answer the default too, not kOfxStatOK.
TEST_F(DescribedInstance, ActionsTheEffectDoesNotHandleAnswerReplyDefault) {
  for (const char* action :
       {kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionEndSequenceRender,
        kOfxActionPurgeCaches, kOfxActionSyncPrivateData, kOfxActionBeginInstanceChanged,
        kOfxActionInstanceChanged, kOfxActionEndInstanceChanged, kOfxActionBeginInstanceEdit,
        kOfxActionEndInstanceEdit, "OfxActionNoSuchAction"}) {
    EXPECT_EQ(instance_->runAction(action).status, kOfxStatReplyDefault) << action;
  }
}

// Every instance action refuses a null effect handle before it looks for the instance.
TEST_F(DescribedInstance, NullEffectHandleIsABadHandle) {
  for (const char* action :
       {kOfxActionCreateInstance, kOfxActionDestroyInstance, kOfxImageEffectActionRender,
        kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionEndSequenceRender,
        kOfxImageEffectActionIsIdentity, kOfxImageEffectActionGetRegionOfDefinition,
        kOfxImageEffectActionGetRegionsOfInterest, kOfxImageEffectActionGetFramesNeeded,
        kOfxImageEffectActionGetClipPreferences, kOfxImageEffectActionGetTimeDomain,
        kOfxActionPurgeCaches, kOfxActionSyncPrivateData, kOfxActionBeginInstanceChanged,
        kOfxActionInstanceChanged, kOfxActionEndInstanceChanged, kOfxActionBeginInstanceEdit,
        kOfxActionEndInstanceEdit}) {
    EXPECT_EQ(bundle_.plugin->action(action, nullptr, nullptr, nullptr), kOfxStatErrBadHandle)
        << action;
  }
}

TEST_F(DescribedInstance, NullInArgsIsABadHandle) {
  for (const char* action :
       {kOfxImageEffectActionRender, kOfxImageEffectActionBeginSequenceRender,
        kOfxImageEffectActionEndSequenceRender, kOfxImageEffectActionIsIdentity,
        kOfxImageEffectActionGetRegionOfDefinition, kOfxImageEffectActionGetRegionsOfInterest,
        kOfxImageEffectActionGetFramesNeeded, kOfxActionBeginInstanceChanged,
        kOfxActionInstanceChanged, kOfxActionEndInstanceChanged}) {
    // Real out-arguments where the action has them, so the missing in-arguments are the fault.
    const ActionResult proper = instance_->runAction(action);
    OfxPropertySetHandle outArgs = proper.outArgs ? proper.outArgs->handle() : nullptr;
    EXPECT_EQ(bundle_.plugin->action(action, instance_->handle(), nullptr, outArgs),
              kOfxStatErrBadHandle)
        << action;
  }
}

TEST_F(DescribedInstance, NullOutArgsIsABadHandle) {
  for (const char* action :
       {kOfxImageEffectActionIsIdentity, kOfxImageEffectActionGetRegionOfDefinition,
        kOfxImageEffectActionGetRegionsOfInterest, kOfxImageEffectActionGetFramesNeeded,
        kOfxImageEffectActionGetClipPreferences, kOfxImageEffectActionGetTimeDomain}) {
    const ActionResult proper = instance_->runAction(action);
    OfxPropertySetHandle inArgs = proper.inArgs ? proper.inArgs->handle() : nullptr;
    EXPECT_EQ(bundle_.plugin->action(action, instance_->handle(), inArgs, nullptr),
              kOfxStatErrBadHandle)
        << action;
  }
}

// A create that failed leaves no instance on the handle: later actions find none.
TEST(FailedCreateInstance, LaterInstanceActionsAreBadHandles) {
  HostSettings settings;
  settings.paramTypeOverrides["radius"] = "OfxParamTypeInteger";
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeInContextStatus, kOfxStatOK);
  Instance instance(*bundle.plugin);
  ASSERT_EQ(instance.create(), kOfxStatFailed);
  for (const char* action : {kOfxActionPurgeCaches, kOfxImageEffectActionGetRegionOfDefinition,
                             kOfxImageEffectActionBeginSequenceRender}) {
    EXPECT_EQ(instance.runAction(action).status, kOfxStatErrBadHandle) << action;
  }
  recurva::host::ActionArguments render;
  render.renderWindow = OfxRectI{0, 0, 2, 2};
  EXPECT_EQ(instance.runAction(kOfxImageEffectActionRender, render).status, kOfxStatErrBadHandle);
  EXPECT_EQ(bundle.plugin->action(kOfxActionDestroyInstance, instance.handle(), nullptr, nullptr),
            kOfxStatErrBadHandle);
}

}  // namespace
}  // namespace recurva_test
