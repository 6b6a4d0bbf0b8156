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

// A write the host refuses, or of a property it does not know, leaves nothing to read back; the
// record of attempts shows one all the same. On a host that refuses nothing, describe tries
// exactly the writes that landed, so it tries none of the properties it leaves alone.
TEST_F(EffectDescriptor, AttemptsNoWriteBeyondTheDescribedProperties) {
  EXPECT_EQ(failedWriteAttempts(descriptor()), std::vector<std::string>());
  const std::vector<std::string> attempted = attemptedProperties(descriptor());
  const std::vector<std::string> written = writtenProperties(descriptor());
  EXPECT_EQ(std::set<std::string>(attempted.begin(), attempted.end()),
            std::set<std::string>(written.begin(), written.end()));
  for (const char* name : propertiesDescribeLeavesAlone()) {
    EXPECT_EQ(std::count(attempted.begin(), attempted.end(), name), 0) << name;
  }
}

// The describe calls in their order, one write each; the depths are appended one at a time.
TEST_F(EffectDescriptor, WritesInTheDescribedOrder) {
  std::vector<std::string> expected = {"OfxPropLabel", "OfxPropShortLabel", "OfxPropLongLabel",
                                       "OfxImageEffectPluginPropGrouping",
                                       "OfxImageEffectPropSupportedContexts"};
  expected.insert(expected.end(), expectedPixelDepths().size(),
                  "OfxImageEffectPropSupportedPixelDepths");
  for (const auto& property : describedIntProperties()) expected.push_back(property.name);
  EXPECT_EQ(attemptedProperties(descriptor()), expected);
}

// Describe in context declares clips and parameters only: it tries no write on the effect.
TEST(EffectDescriptorInContext, AttemptsNoWrite) {
  LoadedBundle bundle = openBundle({}, Step::DescribeInContext);
  ASSERT_EQ(bundle.describeInContextStatus, kOfxStatOK);
  EXPECT_EQ(attemptedProperties(bundle.plugin->contextDescriptor(kOfxImageEffectContextFilter)),
            std::vector<std::string>());
}

}  // namespace
}  // namespace recurva_test
