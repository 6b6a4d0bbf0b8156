// The two clips the describe-in-context action declares, and exactly what it writes on each.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"

namespace recurva_test {
namespace {

using recurva::host::PropertySet;

constexpr char kFilter[] = kOfxImageEffectContextFilter;

class ClipDescriptors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bundle_ = new LoadedBundle(openBundle({}, Step::DescribeInContext));
  }
  static void TearDownTestSuite() {
    delete bundle_;
    bundle_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(bundle_->describeInContextStatus, kOfxStatOK); }

  static const PropertySet& clip(const std::string& name) {
    return clipDescriptor(*bundle_->plugin, kFilter, name);
  }

  static LoadedBundle* bundle_;
};

LoadedBundle* ClipDescriptors::bundle_ = nullptr;

// The instance fetches its clips by these names, so they must match byte for byte.
TEST_F(ClipDescriptors, SourceThenOutput) {
  std::vector<std::string> expected;
  for (const auto& c : expectedClips()) expected.push_back(c.name);
  EXPECT_EQ(clipNames(*bundle_->plugin, kFilter), expected);
}

TEST_F(ClipDescriptors, BothTakeRgbaThenAlpha) {
  for (const auto& c : expectedClips()) {
    EXPECT_EQ(clip(c.name).getStrings("OfxImageEffectPropSupportedComponents"),
              expectedClipComponents())
        << c.name;
  }
}

TEST_F(ClipDescriptors, BothSupportTiles) {
  for (const auto& c : expectedClips()) {
    EXPECT_EQ(clip(c.name).getInt("OfxImageEffectPropSupportsTiles"), 1) << c.name;
    EXPECT_TRUE(clip(c.name).wasSet("OfxImageEffectPropSupportsTiles")) << c.name;
  }
}

TEST_F(ClipDescriptors, SourceDeclaresNoTemporalAccessAndNoMask) {
  for (const char* property : {"OfxImageEffectPropTemporalClipAccess", "OfxImageClipPropIsMask"}) {
    EXPECT_EQ(clip("Source").getInt(property), 0) << property;
    EXPECT_TRUE(clip("Source").wasSet(property)) << property;
  }
}

TEST_F(ClipDescriptors, OutputCarriesNoTemporalAccessOrMaskWrite) {
  for (const char* property : {"OfxImageEffectPropTemporalClipAccess", "OfxImageClipPropIsMask"}) {
    EXPECT_FALSE(clip("Output").wasSet(property)) << property;
  }
}

// "Source" is a mandatory input: optional stays at its default on both clips.
TEST_F(ClipDescriptors, NeitherIsOptional) {
  for (const auto& c : expectedClips()) {
    EXPECT_EQ(clip(c.name).getInt("OfxImageClipPropOptional"), 0) << c.name;
    EXPECT_FALSE(clip(c.name).wasSet("OfxImageClipPropOptional")) << c.name;
  }
}

// Labels, hints, field extraction and the rest keep the host's defaults.
TEST_F(ClipDescriptors, WriteExactlyTheDeclaredProperties) {
  for (const auto& c : expectedClips()) {
    std::set<std::string> expected = {"OfxImageEffectPropSupportedComponents",
                                      "OfxImageEffectPropSupportsTiles"};
    if (c.writesTemporalAccessAndIsMask) {
      expected.insert("OfxImageEffectPropTemporalClipAccess");
      expected.insert("OfxImageClipPropIsMask");
    }
    const std::vector<std::string> written = writtenProperties(clip(c.name));
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected) << c.name;
  }
}

// Every write tried on a clip landed: none of a property outside the clip table, none the host
// refused. The order is that of the clip calls, the components appended one at a time.
TEST_F(ClipDescriptors, AttemptExactlyTheDeclaredWritesInOrder) {
  for (const auto& c : expectedClips()) {
    EXPECT_EQ(failedWriteAttempts(clip(c.name)), std::vector<std::string>()) << c.name;
    std::vector<std::string> expected(expectedClipComponents().size(),
                                      "OfxImageEffectPropSupportedComponents");
    if (c.writesTemporalAccessAndIsMask) {
      expected.push_back("OfxImageEffectPropTemporalClipAccess");
    }
    expected.push_back("OfxImageEffectPropSupportsTiles");
    if (c.writesTemporalAccessAndIsMask) expected.push_back("OfxImageClipPropIsMask");
    EXPECT_EQ(attemptedProperties(clip(c.name)), expected) << c.name;
  }
}

}  // namespace
}  // namespace recurva_test
