// The load action against hosts that lack a suite: the bundle must refuse to run with a status,
// never start half-equipped and never crash.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bundle_under_test.h"

namespace recurva_test {
namespace {

using recurva::host::HostSettings;

// Every suite the bundle calls during description or rendering.
class LoadWithoutSuite : public ::testing::TestWithParam<const char*> {};

TEST_P(LoadWithoutSuite, AnswersMissingHostFeature) {
  HostSettings settings;
  settings.missingSuites = {GetParam()};
  LoadedBundle bundle = openBundle(settings, Step::Load);
  EXPECT_EQ(bundle.loadStatus, kOfxStatErrMissingHostFeature);
}

INSTANTIATE_TEST_SUITE_P(RequiredSuites, LoadWithoutSuite,
                         ::testing::Values("OfxImageEffectSuite", "OfxPropertySuite",
                                           "OfxParameterSuite", "OfxMemorySuite",
                                           "OfxMultiThreadSuite", "OfxMessageSuite"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(Load, FullHostLoads) {
  LoadedBundle bundle = openBundle({}, Step::Load);
  EXPECT_EQ(bundle.loadStatus, kOfxStatOK);
}

// The interact suite is needed only by a host that says it can show overlays or custom
// interacts: then the bundle must have it to answer the host's interact calls.
struct InteractCase {
  const char* name;
  bool supportsOverlays;
  bool supportsCustomInteract;
  bool hasInteractSuite;
  OfxStatus expected;
};

void PrintTo(const InteractCase& c, std::ostream* os) { *os << c.name; }

class LoadInteractRule : public ::testing::TestWithParam<InteractCase> {};

TEST_P(LoadInteractRule, AnswersAsTheHostFlagsRequire) {
  const InteractCase& c = GetParam();
  HostSettings settings;
  settings.supportsOverlays = c.supportsOverlays;
  settings.supportsCustomInteract = c.supportsCustomInteract;
  if (!c.hasInteractSuite) settings.missingSuites = {"OfxInteractSuite"};
  LoadedBundle bundle = openBundle(settings, Step::Load);
  EXPECT_EQ(bundle.loadStatus, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, LoadInteractRule,
    ::testing::Values(
        // Either flag alone is enough to need the suite.
        InteractCase{"OverlaysWithoutSuite", true, false, false, kOfxStatErrMissingHostFeature},
        InteractCase{"CustomInteractWithoutSuite", false, true, false,
                     kOfxStatErrMissingHostFeature},
        InteractCase{"BothWithoutSuite", true, true, false, kOfxStatErrMissingHostFeature},
        // With the suite, the flags are fine.
        InteractCase{"OverlaysWithSuite", true, false, true, kOfxStatOK},
        InteractCase{"CustomInteractWithSuite", false, true, true, kOfxStatOK},
        InteractCase{"BothWithSuite", true, true, true, kOfxStatOK},
        // Guards against demanding the suite from a host that never draws interacts.
        InteractCase{"NeitherWithoutSuite", false, false, false, kOfxStatOK},
        InteractCase{"NeitherWithSuite", false, false, true, kOfxStatOK}),
    [](const ::testing::TestParamInfo<InteractCase>& info) {
      return std::string(info.param.name);
    });

// A host lacking everything at once still gets an answer.
TEST(Load, HostWithoutAnySuiteAnswersMissingHostFeature) {
  HostSettings settings;
  settings.missingSuites = {"OfxImageEffectSuite", "OfxPropertySuite",    "OfxParameterSuite",
                            "OfxMemorySuite",      "OfxMultiThreadSuite", "OfxMessageSuite",
                            "OfxInteractSuite"};
  LoadedBundle bundle = openBundle(settings, Step::Load);
  EXPECT_EQ(bundle.loadStatus, kOfxStatErrMissingHostFeature);
}

}  // namespace
}  // namespace recurva_test
