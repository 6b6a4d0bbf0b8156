// What the describe action leaves on the effect descriptor: the values a host lists the effect
// with, and nothing written beyond them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"

namespace recurva_test {
namespace {

using recurva::host::PropertySet;

class EffectDescriptor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bundle_ = new LoadedBundle(openBundle({}, Step::Describe)); }
  static void TearDownTestSuite() {
    delete bundle_;
    bundle_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(bundle_->describeStatus, kOfxStatOK); }

  static const PropertySet& descriptor() { return bundle_->plugin->effectDescriptor(); }

  static LoadedBundle* bundle_;
};

LoadedBundle* EffectDescriptor::bundle_ = nullptr;

TEST_F(EffectDescriptor, AllThreeLabelsReadRecurva) {
  for (const char* label : {"OfxPropLabel", "OfxPropShortLabel", "OfxPropLongLabel"}) {
    EXPECT_EQ(descriptor().getString(label), kPluginLabel) << label;
    EXPECT_TRUE(descriptor().wasSet(label)) << label;
  }
}

TEST_F(EffectDescriptor, GroupedUnderTheMakersName) {
  EXPECT_EQ(descriptor().getString("OfxImageEffectPluginPropGrouping"), kPluginGrouping);
}

TEST_F(EffectDescriptor, SupportsTheFilterContextOnly) {
  EXPECT_EQ(descriptor().getStrings("OfxImageEffectPropSupportedContexts"), expectedContexts());
}

// Byte, short and float in this order; half float is not rendered.
TEST_F(EffectDescriptor, SupportsThreeDepthsInOrder) {
  EXPECT_EQ(descriptor().getStrings("OfxImageEffectPropSupportedPixelDepths"),
            expectedPixelDepths());
}

TEST_F(EffectDescriptor, RenderingFlagsAreWritten) {
  for (const auto& expected : describedIntProperties()) {
    EXPECT_EQ(descriptor().dimension(expected.name), 1) << expected.name;
    EXPECT_EQ(descriptor().getInt(expected.name), expected.value) << expected.name;
    EXPECT_TRUE(descriptor().wasSet(expected.name)) << expected.name;
  }
}

TEST_F(EffectDescriptor, PropertiesLeftAloneAreNotWritten) {
  for (const char* name : propertiesDescribeLeavesAlone()) {
    EXPECT_FALSE(descriptor().has(name) && descriptor().wasSet(name)) << name;
  }
}

// Where the host holds these, they keep the OpenFX defaults the effect relies on.
TEST_F(EffectDescriptor, PropertiesLeftAloneKeepTheirDefaults) {
  EXPECT_EQ(descriptor().getString("OfxImageEffectPluginRenderThreadSafety"),
            "OfxImageEffectRenderInstanceSafe");
  EXPECT_EQ(descriptor().getInt("OfxImageEffectPropMultipleClipDepths"), 0);
  EXPECT_EQ(descriptor().getString("OfxPropPluginDescription"), "");
}

// The whole list of writes, so that a new setter call shows up here as a change of what hosts
// are told.
TEST_F(EffectDescriptor, WritesExactlyTheDescribedProperties) {
  std::set<std::string> expected = {"OfxPropLabel",
                                    "OfxPropShortLabel",
                                    "OfxPropLongLabel",
                                    "OfxImageEffectPluginPropGrouping",
                                    "OfxImageEffectPropSupportedContexts",
                                    "OfxImageEffectPropSupportedPixelDepths"};
  for (const auto& property : describedIntProperties()) expected.insert(property.name);
  const std::vector<std::string> written = writtenProperties(descriptor());
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);
}

}  // namespace
}  // namespace recurva_test
