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

// The parameter names in definition order, up to and including `last`.
std::vector<std::string> paramsThrough(const char* last) {
  std::vector<std::string> names;
  for (const auto& p : expectedParams()) {
    names.push_back(p.name);
    if (std::string(p.name) == last) break;
  }
  return names;
}

std::vector<std::string> allParams() { return paramsThrough("maxDepth"); }
std::vector<std::string> none() { return {}; }
std::vector<std::string> sourceOnly() { return {"Source"}; }
std::vector<std::string> bothClips() { return {"Source", "Output"}; }

using Configure = std::function<void(HostSettings&)>;

PropertyRule refuse(ObjectKind kind, const char* property, OfxStatus status,
                    const char* object = "") {
  return PropertyRule{kind, property, status, object};
}

Configure refuseWrite(ObjectKind kind, const char* property, OfxStatus status,
                      const char* object = "") {
  return
      [=](HostSettings& s) { s.refusedWrites.push_back(refuse(kind, property, status, object)); };
}

Configure lack(ObjectKind kind, const char* property) {
  return [=](HostSettings& s) {
    s.missingProperties.push_back(refuse(kind, property, kOfxStatErrUnknown));
  };
}

Configure both(Configure first, Configure second) {
  return [=](HostSettings& s) {
    first(s);
    second(s);
  };
}

Configure refuseClip(const char* clip, OfxStatus status) {
  return [=](HostSettings& s) { s.refusedClipDefines[clip] = status; };
}

Configure refuseParam(const char* param, OfxStatus status) {
  return [=](HostSettings& s) { s.refusedParamDefines[param] = status; };
}

constexpr ObjectKind kEffect = ObjectKind::EffectDescriptor;
constexpr ObjectKind kClip = ObjectKind::ClipDescriptor;
constexpr ObjectKind kParam = ObjectKind::ParamDescriptor;

// --- Describe ----------------------------------------------------------------------------------

struct DescribeCase {
  const char* name;
  Configure configure;
  OfxStatus expected;
};

void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<DescribeCase>& describeCases() {
  static const std::vector<DescribeCase> cases = {
      // Short and long labels are optional to a host: describe goes on.
      {"ShortLabelRefused", refuseWrite(kEffect, "OfxPropShortLabel", kOfxStatErrUnknown),
       kOfxStatOK},
      {"LongLabelRefused", refuseWrite(kEffect, "OfxPropLongLabel", kOfxStatErrUnknown),
       kOfxStatOK},
      {"ShortLabelIllegal", refuseWrite(kEffect, "OfxPropShortLabel", kOfxStatErrValue),
       kOfxStatOK},
      {"LabelsMissing", both(lack(kEffect, "OfxPropShortLabel"), lack(kEffect, "OfxPropLongLabel")),
       kOfxStatOK},
      // The label must be written; the status says how the host refused it.
      {"LabelUnknownToHost", refuseWrite(kEffect, "OfxPropLabel", kOfxStatErrUnknown),
       kOfxStatErrMissingHostFeature},
      {"LabelIllegalToHost", refuseWrite(kEffect, "OfxPropLabel", kOfxStatErrValue),
       kOfxStatFailed},
      {"LabelBadIndex", refuseWrite(kEffect, "OfxPropLabel", kOfxStatErrBadIndex),
       kOfxStatErrBadIndex},
      {"LabelOutOfMemory", refuseWrite(kEffect, "OfxPropLabel", kOfxStatErrMemory),
       kOfxStatErrMemory},
      // The other writes must succeed too, the first and the last of them among others.
      {"GroupingRefused",
       refuseWrite(kEffect, "OfxImageEffectPluginPropGrouping", kOfxStatErrUnknown),
       kOfxStatErrMissingHostFeature},
      {"GroupingMissing", lack(kEffect, "OfxImageEffectPluginPropGrouping"),
       kOfxStatErrMissingHostFeature},
      {"ContextsRefused",
       refuseWrite(kEffect, "OfxImageEffectPropSupportedContexts", kOfxStatErrValue),
       kOfxStatFailed},
      {"DepthsRefused",
       refuseWrite(kEffect, "OfxImageEffectPropSupportedPixelDepths", kOfxStatErrBadIndex),
       kOfxStatErrBadIndex},
      {"MultipleClipParsRefused",
       refuseWrite(kEffect, "OfxImageEffectPropSupportsMultipleClipPARs", kOfxStatErrUnknown),
       kOfxStatErrMissingHostFeature},
  };
  return cases;
}

class DescribeRefusal : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeRefusal, EndsWithTheDerivedStatus) {
  HostSettings settings;
  GetParam().configure(settings);
  LoadedBundle bundle = openBundle(settings, Step::Describe);
  ASSERT_EQ(bundle.loadStatus, kOfxStatOK);
  EXPECT_EQ(bundle.describeStatus, GetParam().expected);
  if (GetParam().expected == kOfxStatOK) {
    EXPECT_EQ(bundle.plugin->effectDescriptor().getString("OfxPropLabel"), kPluginLabel);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, DescribeRefusal, ::testing::ValuesIn(describeCases()),
                         [](const ::testing::TestParamInfo<DescribeCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Describe in context -----------------------------------------------------------------------

struct ContextCase {
  const char* name;
  Configure configure;
  OfxStatus expected;
  std::vector<std::string> clips;  // what the host holds afterwards, in order
  std::vector<std::string> params;
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ContextCase>& contextCases() {
  static const std::vector<ContextCase> cases = {
      // A refused clip define passes the host's own status on and stops before any parameter.
      // "Source" is declared completely before "Output" is defined.
      {"SourceDefineRefused", refuseClip("Source", kOfxStatErrUnknown), kOfxStatErrUnknown, none(),
       none()},
      {"OutputDefineRefused", refuseClip("Output", kOfxStatErrValue), kOfxStatErrValue,
       sourceOnly(), none()},
      {"SourceDefineOutOfMemory", refuseClip("Source", kOfxStatErrMemory), kOfxStatErrMemory,
       none(), none()},
      // The clip writes must succeed.
      {"SourceIsMaskRefused",
       refuseWrite(kClip, "OfxImageClipPropIsMask", kOfxStatErrValue, "Source"), kOfxStatFailed,
       sourceOnly(), none()},
      {"OutputComponentsRefused",
       refuseWrite(kClip, "OfxImageEffectPropSupportedComponents", kOfxStatErrUnknown, "Output"),
       kOfxStatErrMissingHostFeature, bothClips(), none()},
      {"OutputTilesRefused",
       refuseWrite(kClip, "OfxImageEffectPropSupportsTiles", kOfxStatErrBadIndex, "Output"),
       kOfxStatErrBadIndex, bothClips(), none()},
      // A refused parameter define ends the action there: earlier ones stay, later ones never come.
      {"FirstParamDefineRefused", refuseParam("layering", kOfxStatFailed), kOfxStatFailed,
       bothClips(), none()},
      {"MiddleParamDefineRefused", refuseParam("radius", kOfxStatErrExists), kOfxStatErrExists,
       bothClips(), paramsThrough("spin")},
      {"LastParamDefineRefused", refuseParam("maxDepth", kOfxStatErrUnsupported),
       kOfxStatErrUnsupported, bothClips(), paramsThrough("minDepth")},
      {"ParamDefineOutOfMemory", refuseParam("center", kOfxStatErrMemory), kOfxStatErrMemory,
       bothClips(), paramsThrough("ratio")},
      // A write after a parameter's define: that parameter exists, nothing after it.
      {"ParamLabelRefused", refuseWrite(kParam, "OfxPropLabel", kOfxStatErrUnknown, "zoom"),
       kOfxStatErrMissingHostFeature, bothClips(), paramsThrough("zoom")},
      {"ParamDefaultRefused", refuseWrite(kParam, "OfxParamPropDefault", kOfxStatErrValue, "spin"),
       kOfxStatFailed, bothClips(), paramsThrough("spin")},
      {"ParamDisplayMaxRefused",
       refuseWrite(kParam, "OfxParamPropDisplayMax", kOfxStatErrBadIndex, "ratio"),
       kOfxStatErrBadIndex, bothClips(), paramsThrough("ratio")},
      {"ParamDoubleTypeRefused",
       refuseWrite(kParam, "OfxParamPropDoubleType", kOfxStatErrUnknown, "center"),
       kOfxStatErrMissingHostFeature, bothClips(), paramsThrough("center")},
      {"ChoiceOptionRefused",
       refuseWrite(kParam, "OfxParamPropChoiceOption", kOfxStatErrValue, "layering"),
       kOfxStatFailed, bothClips(), paramsThrough("layering")},
      {"ChoiceLabelOptionRefused",
       refuseWrite(kParam, "OfxParamPropChoiceLabelOption", kOfxStatErrValue, "layering"),
       kOfxStatFailed, bothClips(), paramsThrough("layering")},
      // Hints are optional to a host: every parameter is still defined.
      {"HintsRefused", refuseWrite(kParam, "OfxParamPropHint", kOfxStatErrUnknown), kOfxStatOK,
       bothClips(), allParams()},
      {"HintsIllegal", refuseWrite(kParam, "OfxParamPropHint", kOfxStatErrValue), kOfxStatOK,
       bothClips(), allParams()},
  };
  return cases;
}

class DescribeInContextRefusal : public ::testing::TestWithParam<ContextCase> {};

TEST_P(DescribeInContextRefusal, EndsWithTheDerivedStatus) {
  const ContextCase& c = GetParam();
  HostSettings settings;
  c.configure(settings);
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeStatus, kOfxStatOK);
  EXPECT_EQ(bundle.describeInContextStatus, c.expected);
  EXPECT_EQ(clipNames(*bundle.plugin, kFilter), c.clips);
  EXPECT_EQ(paramNames(*bundle.plugin, kFilter), c.params);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DescribeInContextRefusal, ::testing::ValuesIn(contextCases()),
                         [](const ::testing::TestParamInfo<ContextCase>& info) {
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
  // Each was tried once, and not again after the refusal.
  EXPECT_EQ(failedWriteAttempts(descriptor),
            (std::vector<std::string>{"OfxPropShortLabel: kOfxStatErrUnknown",
                                      "OfxPropLongLabel: kOfxStatErrUnknown"}));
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
    EXPECT_EQ(failedWriteAttempts(param),
              std::vector<std::string>{"OfxParamPropHint: kOfxStatErrUnknown"})
        << p.name;
    EXPECT_EQ(param.getString("OfxPropLabel"), p.label) << p.name;
  }
  EXPECT_EQ(paramDescriptor(*bundle.plugin, kFilter, "maxDepth").getInt("OfxParamPropDefault"), 2);
}

}  // namespace
}  // namespace recurva_test
