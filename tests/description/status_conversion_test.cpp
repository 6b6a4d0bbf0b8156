// The dispatch turns every failure inside the bundle into the action's status. Each row provokes
// one kind of failure from the host side, through the ABI only, and checks the status the host
// receives.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "recurva/host/image.h"
#include "recurva/host/instance.h"

namespace recurva_test {
namespace {

using recurva::host::BitDepth;
using recurva::host::Components;
using recurva::host::HostSettings;
using recurva::host::Image;
using recurva::host::Instance;
using recurva::host::ObjectKind;
using recurva::host::PropertyRule;
using recurva::host::RenderRequest;

// The action whose status a row checks; every action before it must succeed.
enum class Stage { Load, Describe, DescribeInContext, CreateInstance, Render };

struct ConversionCase {
  const char* name;
  Stage stage;
  std::function<void(HostSettings&)> configure;
  OfxStatus expected;
};

OfxStatus statusAt(const ConversionCase& c) {
  HostSettings settings;
  c.configure(settings);
  const Step last = c.stage == Stage::Load       ? Step::Load
                    : c.stage == Stage::Describe ? Step::Describe
                                                 : Step::DescribeInContext;
  LoadedBundle bundle = openBundle(settings, last);
  if (c.stage == Stage::Load) return bundle.loadStatus;
  EXPECT_EQ(bundle.loadStatus, kOfxStatOK);
  if (c.stage == Stage::Describe) return bundle.describeStatus;
  EXPECT_EQ(bundle.describeStatus, kOfxStatOK);
  if (c.stage == Stage::DescribeInContext) return bundle.describeInContextStatus;
  EXPECT_EQ(bundle.describeInContextStatus, kOfxStatOK);

  Instance instance(*bundle.plugin);
  const OfxStatus created = instance.create();
  if (c.stage == Stage::CreateInstance) return created;
  EXPECT_EQ(created, kOfxStatOK);
  // A float source against the default 8-bit output: the render refuses mixed depths.
  instance.connectSource(Image(BitDepth::Float, Components::RGBA, OfxRectI{0, 0, 4, 4}));
  RenderRequest request;
  request.window = OfxRectI{0, 0, 4, 4};
  return instance.render(request);
}

std::function<void(HostSettings&)> refuseWrite(ObjectKind kind, const char* property,
                                               OfxStatus status, const char* object = "") {
  return [=](HostSettings& s) {
    s.refusedWrites.push_back(PropertyRule{kind, property, status, object});
  };
}

const std::vector<ConversionCase>& conversionCases() {
  static const std::vector<ConversionCase> cases = {
      // A suite's status is passed on as it is, not folded into a generic failure.
      {"SuiteStatusPassesThrough", Stage::DescribeInContext,
       [](HostSettings& s) { s.refusedClipDefines["Source"] = kOfxStatErrBadIndex; },
       kOfxStatErrBadIndex},
      {"SuiteUnsupportedPassesThrough", Stage::DescribeInContext,
       [](HostSettings& s) { s.refusedParamDefines["spin"] = kOfxStatErrUnsupported; },
       kOfxStatErrUnsupported},
      // A host without a suite the bundle needs is inadequate.
      {"HostInadequate", Stage::Load,
       [](HostSettings& s) { s.missingSuites = {"OfxMessageSuite"}; },
       kOfxStatErrMissingHostFeature},
      // A property the host does not know is a missing feature of the host, not a failure.
      {"PropertyUnknownToHostOnWrite", Stage::Describe,
       refuseWrite(ObjectKind::EffectDescriptor, "OfxPropLabel", kOfxStatErrUnknown),
       kOfxStatErrMissingHostFeature},
      {"PropertyAbsentFromHost", Stage::DescribeInContext,
       [](HostSettings& s) {
         s.missingProperties.push_back(PropertyRule{
             ObjectKind::ParamDescriptor, "OfxParamPropDoubleType", kOfxStatErrUnknown, ""});
       },
       kOfxStatErrMissingHostFeature},
      // Out of memory, whether the host says so on a write or on a define.
      {"BadAllocFromPropertyWrite", Stage::Describe,
       refuseWrite(ObjectKind::EffectDescriptor, "OfxImageEffectPluginPropGrouping",
                   kOfxStatErrMemory),
       kOfxStatErrMemory},
      {"BadAllocFromSuiteStatus", Stage::DescribeInContext,
       [](HostSettings& s) { s.refusedClipDefines["Output"] = kOfxStatErrMemory; },
       kOfxStatErrMemory},
      // A value the host finds illegal is a plain failure.
      {"PropertyValueIllegalToHost", Stage::Describe,
       refuseWrite(ObjectKind::EffectDescriptor, "OfxPropLabel", kOfxStatErrValue), kOfxStatFailed},
      // The instance fetches each parameter as the type it declared; another type reported by
      // the host fails the creation.
      {"TypeRequestForInteger", Stage::CreateInstance,
       [](HostSettings& s) { s.paramTypeOverrides["spin"] = "OfxParamTypeDouble"; },
       kOfxStatFailed},
      {"TypeRequestForPoint", Stage::CreateInstance,
       [](HostSettings& s) { s.paramTypeOverrides["center"] = "OfxParamTypeDouble"; },
       kOfxStatFailed},
      {"TypeRequestForChoice", Stage::CreateInstance,
       [](HostSettings& s) { s.paramTypeOverrides["layering"] = "OfxParamTypeInteger"; },
       kOfxStatFailed},
      // Something thrown that is no exception class (the render's mixed-depth refusal).
      {"NonExceptionThrown", Stage::Render, [](HostSettings&) {}, kOfxStatFailed},
  };
  return cases;
}

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class StatusConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StatusConversion, HostReceivesTheMappedStatus) {
  EXPECT_EQ(statusAt(GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Failures, StatusConversion, ::testing::ValuesIn(conversionCases()),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace recurva_test
