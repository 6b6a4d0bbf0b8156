// The instance actions of the effect, as a host sees them: create and destroy, the actions the
// effect leaves to the host's defaults, and an instance whose creation failed.
#include <gtest/gtest.h>

#include <string>

#include "bundle_harness.h"
#include "image_compare.h"

namespace render_test {
namespace {

TEST(InstanceLifecycle, CreateRenderAndDestroySucceed) {
  EffectRig rig;
  EXPECT_EQ(rig.createStatus(), kOfxStatOK);
  RenderSetup setup;
  rig.disconnectSource();
  EXPECT_EQ(rig.render(kAllPixelFormats[0], setup), kOfxStatOK);
  EXPECT_EQ(rig.destroy(), kOfxStatOK);
}

// Instances of one bundle are independent: destroying one leaves the other rendering.
TEST(InstanceLifecycle, DestroyingOneInstanceLeavesAnotherWorking) {
  EffectRig first;
  std::unique_ptr<EffectRig> second = first.sibling();
  ASSERT_EQ(second->createStatus(), kOfxStatOK);
  EXPECT_EQ(first.destroy(), kOfxStatOK);
  RenderSetup setup;
  const OwnedImage source = testCardSource(kAllPixelFormats[5], setup);
  second->setSource(source.layout());
  EXPECT_EQ(second->render(kAllPixelFormats[5], setup), kOfxStatOK);
  EXPECT_TRUE(sameBytes(
      renderReference(kAllPixelFormats[5], setup, EffectValues{}, &source.layout()).layout(),
      second->output().layout()));
}

class DefaultReply : public ::testing::TestWithParam<const char*> {};

// The effect answers these itself with "use your default"; where the action has out-arguments
// it must not have written any, or the host would take them for the effect's answer.
TEST_P(DefaultReply, AnswersReplyDefaultWithOutArgsUntouched) {
  EffectRig rig;
  ASSERT_EQ(rig.createStatus(), kOfxStatOK);
  const ActionReply reply = rig.sendInstanceAction(GetParam());
  EXPECT_EQ(reply.status, kOfxStatReplyDefault);
  EXPECT_TRUE(reply.outArgsUntouched);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, DefaultReply,
    ::testing::Values(
        // with out-arguments
        "OfxImageEffectActionIsIdentity", "OfxImageEffectActionGetRegionOfDefinition",
        "OfxImageEffectActionGetFramesNeeded", "OfxImageEffectActionGetClipPreferences",
        "OfxImageEffectActionGetTimeDomain",
        // without: the sequence render pair answers default too, not OK
        "OfxImageEffectActionBeginSequenceRender", "OfxImageEffectActionEndSequenceRender",
        "OfxActionPurgeCaches", "OfxActionSyncPrivateData", "OfxActionBeginInstanceChanged",
        "OfxActionInstanceChanged", "OfxActionEndInstanceChanged", "OfxActionBeginInstanceEdit",
        "OfxActionEndInstanceEdit"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      return std::string(info.param).substr(std::string(info.param).find("Action") + 6);
    });

struct TypeOverride {
  const char* parameter;
  const char* reportedType;
};

void PrintTo(const TypeOverride& t, std::ostream* os) {
  *os << t.parameter << " as " << t.reportedType;
}

class FailedCreate : public ::testing::TestWithParam<TypeOverride> {};

// A parameter the host reports with another type cannot be fetched: creation fails, nothing is
// left on the handle, and every later instance action on it answers a bad handle.
TEST_P(FailedCreate, LeavesAHandleWithoutInstance) {
  HostBehaviour behaviour;
  behaviour.paramTypeOverrides[GetParam().parameter] = GetParam().reportedType;
  EffectRig rig(behaviour);
  EXPECT_EQ(rig.createStatus(), kOfxStatFailed);
  RenderSetup setup;
  rig.disconnectSource();
  EXPECT_EQ(rig.render(kAllPixelFormats[0], setup), kOfxStatErrBadHandle);
  EXPECT_EQ(rig.imageFetches("Output"), 0);
  EXPECT_EQ(rig.sendInstanceAction("OfxImageEffectActionIsIdentity").status, kOfxStatErrBadHandle);
  EXPECT_EQ(rig.destroy(), kOfxStatErrBadHandle);
}

INSTANTIATE_TEST_SUITE_P(Parameters, FailedCreate,
                         ::testing::Values(TypeOverride{"layering", "OfxParamTypeInteger"},
                                           TypeOverride{"spin", "OfxParamTypeDouble"},
                                           TypeOverride{"radius", "OfxParamTypeInteger"},
                                           TypeOverride{"ratio", "OfxParamTypeDouble2D"},
                                           TypeOverride{"center", "OfxParamTypeDouble"},
                                           TypeOverride{"position", "OfxParamTypeInteger2D"},
                                           TypeOverride{"zoom", "OfxParamTypeChoice"},
                                           TypeOverride{"rotation", "OfxParamTypeBoolean"},
                                           TypeOverride{"evolution", "OfxParamTypeInteger"},
                                           TypeOverride{"minDepth", "OfxParamTypeDouble"},
                                           TypeOverride{"maxDepth", "OfxParamTypeChoice"}),
                         [](const ::testing::TestParamInfo<TypeOverride>& info) {
                           return info.param.parameter;
                         });

}  // namespace
}  // namespace render_test
