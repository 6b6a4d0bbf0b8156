// Hosts whose property sets lack something the bundle reads or writes while it registers and
// describes itself. Each gets a status, never a crash, and a lack that does not matter is no
// failure at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"
#include "recurva/host/instance.h"

namespace recurva_test {
namespace {

using recurva::host::HostSettings;
using recurva::host::Instance;
using recurva::host::ObjectKind;
using recurva::host::PropertyRule;

PropertyRule missing(ObjectKind kind, const char* property) {
  return PropertyRule{kind, property, kOfxStatErrUnknown, ""};
}

// A host without the two interact flags does not report interacts, so it needs no interact
// suite either.
TEST(MissingProperty, HostWithoutInteractFlagsLoadsWithoutInteractSuite) {
  HostSettings settings;
  settings.missingSuites = {"OfxInteractSuite"};
  settings.missingProperties = {
      missing(ObjectKind::Host, "OfxImageEffectPropSupportsOverlays"),
      missing(ObjectKind::Host, "OfxParamHostPropSupportsCustomInteract")};
  LoadedBundle bundle = openBundle(settings, Step::Load);
  EXPECT_EQ(bundle.loadStatus, kOfxStatOK);
}

// Without the context there is nothing to describe in.
TEST(MissingProperty, DescribeInContextWithoutContextFails) {
  HostSettings settings;
  settings.missingProperties = {missing(ObjectKind::ActionInArgs, "OfxImageEffectPropContext")};
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeStatus, kOfxStatOK);
  EXPECT_NE(bundle.describeInContextStatus, kOfxStatOK);
}

// The option count is read from the options property before the first option is appended.
TEST(MissingProperty, ChoiceWithoutOptionsIsAMissingHostFeature) {
  HostSettings settings;
  settings.missingProperties = {missing(ObjectKind::ParamDescriptor, "OfxParamPropChoiceOption")};
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeStatus, kOfxStatOK);
  EXPECT_EQ(bundle.describeInContextStatus, kOfxStatErrMissingHostFeature);
  EXPECT_EQ(paramNames(*bundle.plugin, kOfxImageEffectContextFilter),
            std::vector<std::string>{"layering"});
}

// Create instance reads the context from the instance itself; without it no instance is made,
// and the handle stays without one.
TEST(MissingProperty, InstanceWithoutContextIsNotCreated) {
  HostSettings settings;
  settings.missingProperties = {missing(ObjectKind::EffectInstance, "OfxImageEffectPropContext")};
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeInContextStatus, kOfxStatOK);
  Instance instance(*bundle.plugin);
  EXPECT_NE(instance.create(), kOfxStatOK);
  EXPECT_EQ(instance.runAction(kOfxActionPurgeCaches).status, kOfxStatErrBadHandle);
}

// Option labels and enumeration names are extensions: a host may lack both and the description
// still completes.
TEST(MissingProperty, ChoiceWithoutExtensionsStillDescribes) {
  HostSettings settings;
  settings.missingProperties = {
      missing(ObjectKind::ParamDescriptor, "OfxParamPropChoiceLabelOption"),
      missing(ObjectKind::ParamDescriptor, "OfxParamPropChoiceEnum")};
  LoadedBundle bundle = openBundle(settings, Step::DescribeInContext);
  EXPECT_EQ(bundle.describeInContextStatus, kOfxStatOK);
  EXPECT_EQ(paramNames(*bundle.plugin, kOfxImageEffectContextFilter).size(), 11u);
  EXPECT_EQ(paramDescriptor(*bundle.plugin, kOfxImageEffectContextFilter, "layering")
                .getString("OfxParamPropHint"),
            layeringHintWithoutLabelOption());
}

}  // namespace
}  // namespace recurva_test
