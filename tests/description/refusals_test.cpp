// Hosts that refuse what the description asks of them: a write, a clip or a parameter. Labels
// other than the main one and hints are optional to a host; everything else must succeed, and a
// refusal ends the action with a status derived from how the host refused.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"

namespace recurva_test {
namespace {

using recurva::host::HostSettings;
using recurva::host::ObjectKind;
using recurva::host::PropertyRule;

constexpr char kFilter[] = kOfxImageEffectContextFilter;

// The parameter names in definition order, up to and including `last` (none for null).
std::vector<std::string> paramsThrough(const char* last) {
  std::vector<std::string> names;
  if (last == nullptr) return names;
  for (const auto& p : expectedParams()) {
    names.push_back(p.name);
    if (std::string(p.name) == last) break;
  }
  return names;
}

std::vector<std::string> allParams() { return paramsThrough("maxDepth"); }
std::vector<std::string> bothClips() { return {"Source", "Output"}; }

struct RefusalCase {
  const char* name;
  std::function<void(HostSettings&)> configure;
  Step action;  // Describe or DescribeInContext: the action whose status is checked
  OfxStatus expected;
  // Describe in context only: what the host holds afterwards.
  std::vector<std::string> clips;
  std::vector<std::string> params;
};

PropertyRule refuse(ObjectKind kind, const char* property, OfxStatus status,
                    const char* object = "") {
  return PropertyRule{kind, property, status, object};
}

std::function<void(HostSettings&)> refuseWrite(PropertyRule rule) {
  return [rule](HostSettings& s) { s.refusedWrites.push_back(rule); };
}

std::function<void(HostSettings&)> refuseClip(const char* clip, OfxStatus status) {
  return [=](HostSettings& s) { s.refusedClipDefines[clip] = status; };
}

std::function<void(HostSettings&)> refuseParam(const char* param, OfxStatus status) {
  return [=](HostSettings& s) { s.refusedParamDefines[param] = status; };
}

constexpr ObjectKind kEffect = ObjectKind::EffectDescriptor;
constexpr ObjectKind kClip = ObjectKind::ClipDescriptor;
constexpr ObjectKind kParam = ObjectKind::ParamDescriptor;

const std::vector<RefusalCase>& refusalCases() {
  static const std::vector<RefusalCase> cases = {
      // Short and long labels are optional to a host: describe goes on.
      {"ShortLabelRefused",
       refuseWrite(refuse(kEffect, "OfxPropShortLabel", kOfxStatErrUnknown)),
       Step::Describe,
       kOfxStatOK,
       {},
       {}},
      {"LongLabelRefused",
       refuseWrite(refuse(kEffect, "OfxPropLongLabel", kOfxStatErrUnknown)),
       Step::Describe,
       kOfxStatOK,
       {},
       {}},
      {"ShortLabelIllegal",
       refuseWrite(refuse(kEffect, "OfxPropShortLabel", kOfxStatErrValue)),
       Step::Describe,
       kOfxStatOK,
       {},
       {}},
      {"ShortLabelMissing",
       [](HostSettings& s) {
         s.missingProperties.push_back(refuse(kEffect, "OfxPropShortLabel", kOfxStatErrUnknown));
         s.missingProperties.push_back(refuse(kEffect, "OfxPropLongLabel", kOfxStatErrUnknown));
       },
       Step::Describe,
       kOfxStatOK,
       {},
       {}},
      // The label must be written; the status says how the host refused it.
      {"LabelUnknownToHost",
       refuseWrite(refuse(kEffect, "OfxPropLabel", kOfxStatErrUnknown)),
       Step::Describe,
       kOfxStatErrMissingHostFeature,
       {},
       {}},
      {"LabelIllegalToHost",
       refuseWrite(refuse(kEffect, "OfxPropLabel", kOfxStatErrValue)),
       Step::Describe,
       kOfxStatFailed,
       {},
       {}},
      {"LabelBadIndex",
       refuseWrite(refuse(kEffect, "OfxPropLabel", kOfxStatErrBadIndex)),
       Step::Describe,
       kOfxStatErrBadIndex,
       {},
       {}},
      {"LabelOutOfMemory",
       refuseWrite(refuse(kEffect, "OfxPropLabel", kOfxStatErrMemory)),
       Step::Describe,
       kOfxStatErrMemory,
       {},
       {}},
      // The other descriptor writes, first and last of them among others.
      {"GroupingRefused",
       refuseWrite(refuse(kEffect, "OfxImageEffectPluginPropGrouping", kOfxStatErrUnknown)),
       Step::Describe,
       kOfxStatErrMissingHostFeature,
       {},
       {}},
      {"GroupingMissing",
       [](HostSettings& s) {
         s.missingProperties.push_back(
             refuse(kEffect, "OfxImageEffectPluginPropGrouping", kOfxStatErrUnknown));
       },
       Step::Describe,
       kOfxStatErrMissingHostFeature,
       {},
       {}},
      {"ContextsRefused",
       refuseWrite(refuse(kEffect, "OfxImageEffectPropSupportedContexts", kOfxStatErrValue)),
       Step::Describe,
       kOfxStatFailed,
       {},
       {}},
      {"DepthsRefused",
       refuseWrite(refuse(kEffect, "OfxImageEffectPropSupportedPixelDepths", kOfxStatErrBadIndex)),
       Step::Describe,
       kOfxStatErrBadIndex,
       {},
       {}},
      {"MultipleClipParsRefused",
       refuseWrite(
           refuse(kEffect, "OfxImageEffectPropSupportsMultipleClipPARs", kOfxStatErrUnknown)),
       Step::Describe,
       kOfxStatErrMissingHostFeature,
       {},
       {}},

      // A refused clip define passes the host's own status on and stops before any parameter.
      {"SourceDefineRefused",
       refuseClip("Source", kOfxStatErrUnknown),
       Step::DescribeInContext,
       kOfxStatErrUnknown,
       {},
       {}},
      {"OutputDefineRefused",
       refuseClip("Output", kOfxStatErrValue),
       Step::DescribeInContext,
       kOfxStatErrValue,
       {"Source"},
       {}},
      {"SourceDefineOutOfMemory",
       refuseClip("Source", kOfxStatErrMemory),
       Step::DescribeInContext,
       kOfxStatErrMemory,
       {},
       {}},
      {"OutputComponentsRefused",
       refuseWrite(
           refuse(kClip, "OfxImageEffectPropSupportedComponents", kOfxStatErrUnknown, "Output")),
       Step::DescribeInContext,
       kOfxStatErrMissingHostFeature,
       bothClips(),
       {}},
      {"SourceIsMaskRefused",
       refuseWrite(refuse(kClip, "OfxImageClipPropIsMask", kOfxStatErrValue, "Source")),
       Step::DescribeInContext,
       kOfxStatFailed,
       {"Source"},
       {}},
      {"OutputTilesRefused",
       refuseWrite(refuse(kClip, "OfxImageEffectPropSupportsTiles", kOfxStatErrBadIndex, "Output")),
       Step::DescribeInContext,
       kOfxStatErrBadIndex,
       bothClips(),
       {}},

      // A refused parameter define ends the action there: earlier ones stay, later ones never
      // come.
      {"FirstParamDefineRefused",
       refuseParam("layering", kOfxStatFailed),
       Step::DescribeInContext,
       kOfxStatFailed,
       bothClips(),
       {}},
      {"MiddleParamDefineRefused", refuseParam("radius", kOfxStatErrExists),
       Step::DescribeInContext, kOfxStatErrExists, bothClips(), paramsThrough("spin")},
      {"LastParamDefineRefused", refuseParam("maxDepth", kOfxStatErrUnsupported),
       Step::DescribeInContext, kOfxStatErrUnsupported, bothClips(), paramsThrough("minDepth")},
      {"ParamDefineOutOfMemory", refuseParam("center", kOfxStatErrMemory), Step::DescribeInContext,
       kOfxStatErrMemory, bothClips(), paramsThrough("ratio")},

      // The writes on a parameter after its define: the parameter exists, nothing after it.
      {"ParamLabelRefused", refuseWrite(refuse(kParam, "OfxPropLabel", kOfxStatErrUnknown, "zoom")),
       Step::DescribeInContext, kOfxStatErrMissingHostFeature, bothClips(), paramsThrough("zoom")},
      {"ParamDefaultRefused",
       refuseWrite(refuse(kParam, "OfxParamPropDefault", kOfxStatErrValue, "spin")),
       Step::DescribeInContext, kOfxStatFailed, bothClips(), paramsThrough("spin")},
      {"ParamDisplayMaxRefused",
       refuseWrite(refuse(kParam, "OfxParamPropDisplayMax", kOfxStatErrBadIndex, "ratio")),
       Step::DescribeInContext, kOfxStatErrBadIndex, bothClips(), paramsThrough("ratio")},
      {"ParamDoubleTypeRefused",
       refuseWrite(refuse(kParam, "OfxParamPropDoubleType", kOfxStatErrUnknown, "center")),
       Step::DescribeInContext, kOfxStatErrMissingHostFeature, bothClips(),
       paramsThrough("center")},
      {"ChoiceOptionRefused",
       refuseWrite(refuse(kParam, "OfxParamPropChoiceOption", kOfxStatErrValue, "layering")),
       Step::DescribeInContext, kOfxStatFailed, bothClips(), paramsThrough("layering")},
      {"ChoiceLabelOptionRefused",
       refuseWrite(refuse(kParam, "OfxParamPropChoiceLabelOption", kOfxStatErrValue, "layering")),
       Step::DescribeInContext, kOfxStatFailed, bothClips(), paramsThrough("layering")},

      // Hints are optional to a host: every parameter is still defined.
      {"HintsRefused", refuseWrite(refuse(kParam, "OfxParamPropHint", kOfxStatErrUnknown)),
       Step::DescribeInContext, kOfxStatOK, bothClips(), allParams()},
      {"HintsIllegal", refuseWrite(refuse(kParam, "OfxParamPropHint", kOfxStatErrValue)),
       Step::DescribeInContext, kOfxStatOK, bothClips(), allParams()},
  };
  return cases;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, EndsWithTheDerivedStatus) {
  const RefusalCase& c = GetParam();
  HostSettings settings;
  c.configure(settings);
  LoadedBundle bundle = openBundle(settings, c.action);
  ASSERT_EQ(bundle.loadStatus, kOfxStatOK);
  if (c.action == Step::Describe) {
    EXPECT_EQ(bundle.describeStatus, c.expected);
    if (c.expected == kOfxStatOK) {
      EXPECT_EQ(bundle.plugin->effectDescriptor().getString("OfxPropLabel"), kPluginLabel);
    }
    return;
  }
  ASSERT_EQ(bundle.describeStatus, kOfxStatOK);
  EXPECT_EQ(bundle.describeInContextStatus, c.expected);
  EXPECT_EQ(clipNames(*bundle.plugin, kFilter), c.clips);
  EXPECT_EQ(paramNames(*bundle.plugin, kFilter), c.params);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Refusal, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// With the optional labels refused, the host still lists the effect under its label.
TEST(RefusedOptionalLabels, LeaveTheLabelSetAndTheRestDescribed) {
  HostSettings settings;
  settings.refusedWrites = {refuse(kEffect, "OfxPropShortLabel", kOfxStatErrUnknown),
                            refuse(kEffect, "OfxPropLongLabel", kOfxStatErrUnknown)};
  LoadedBundle bundle = openBundle(settings, Step::Describe);
  ASSERT_EQ(bundle.describeStatus, kOfxStatOK);
  const auto& descriptor = bundle.plugin->effectDescriptor();
  EXPECT_EQ(descriptor.getString("OfxPropLabel"), kPluginLabel);
  EXPECT_FALSE(descriptor.wasSet("OfxPropShortLabel"));
  EXPECT_FALSE(descriptor.wasSet("OfxPropLongLabel"));
  // The writes after the labels still happened.
  EXPECT_EQ(descriptor.getString("OfxImageEffectPluginPropGrouping"), kPluginGrouping);
  EXPECT_EQ(descriptor.getStrings("OfxImageEffectPropSupportedPixelDepths"), expectedPixelDepths());
  EXPECT_EQ(descriptor.getInt("OfxImageEffectPropSupportsMultipleClipPARs"), 0);
  EXPECT_TRUE(descriptor.wasSet("OfxImageEffectPropSupportsMultipleClipPARs"));
}

// With hints refused, the parameters are complete apart from the hint.
TEST(RefusedHints, LeaveEveryParameterDeclared) {
  HostSettings settings;
  settings.refusedWrites = {refuse(kParam, "OfxParamPropHint", kOfxStatErrUnknown)};
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeInContextStatus, kOfxStatOK);
  for (const auto& p : expectedParams()) {
    const auto& param = paramDescriptor(*bundle.plugin, kFilter, p.name);
    EXPECT_FALSE(param.wasSet("OfxParamPropHint")) << p.name;
    EXPECT_EQ(param.getString("OfxPropLabel"), p.label) << p.name;
  }
  EXPECT_EQ(paramDescriptor(*bundle.plugin, kFilter, "maxDepth").getInt("OfxParamPropDefault"), 2);
}

}  // namespace
}  // namespace recurva_test
