// What a host sees of a render: the order of the calls it answers, and the images the plug-in
// refuses although the host hands them over with a valid status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle_session.h"
#include "ofxImageEffect.h"

namespace robust {
namespace {

using render_test::kAllPixelFormats;
using render_test::PixelFormat;

// Loads, describes and creates the instance; the render is left to the test.
void prepare(BundleSession& session) {
  ASSERT_EQ(session.load(), kOfxStatOK);
  ASSERT_EQ(session.describe(), kOfxStatOK);
  ASSERT_EQ(session.describeInContext(), kOfxStatOK);
  ASSERT_EQ(session.createInstance(), kOfxStatOK);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The entries that begin with one of the prefixes, in their order.
std::vector<std::string> only(const std::vector<std::string>& sequence,
                              const std::vector<std::string>& prefixes) {
  std::vector<std::string> kept;
  for (const std::string& entry : sequence) {
    for (const std::string& prefix : prefixes) {
      if (startsWith(entry, prefix)) {
        kept.push_back(entry);
        break;
      }
    }
  }
  return kept;
}

std::ptrdiff_t firstIndex(const std::vector<std::string>& sequence, const std::string& entry) {
  const auto found = std::find(sequence.begin(), sequence.end(), entry);
  return found == sequence.end() ? -1 : found - sequence.begin();
}

TEST(RenderOrder, ImagesAndParametersAsTheHostSeesThem) {
  BundleSession session;
  prepare(session);
  session.interposer().recordSequence(true);
  ASSERT_EQ(session.render(), kOfxStatOK);
  EXPECT_TRUE(session.renderedAsReference());
  const std::vector<std::string> sequence = session.interposer().sequence();

  // The output first, both before any parameter, the parameters in the order of the
  // description, and the source given back before the output.
  const std::vector<std::string> expected = {
      "clipGetImage Output",           "clipGetImage Source",
      "paramGetValueAtTime layering",  "paramGetValueAtTime spin",
      "paramGetValueAtTime radius",    "paramGetValueAtTime ratio",
      "paramGetValueAtTime center",    "paramGetValueAtTime position",
      "paramGetValueAtTime zoom",      "paramGetValueAtTime rotation",
      "paramGetValueAtTime evolution", "paramGetValueAtTime minDepth",
      "paramGetValueAtTime maxDepth",  "clipReleaseImage Source",
      "clipReleaseImage Output"};
  EXPECT_EQ(only(sequence, {"clipGetImage", "paramGetValueAtTime", "clipReleaseImage"}), expected);

  // The processor is chosen from the output clip: its depth asked first, then its components,
  // both before any image is fetched.
  const std::ptrdiff_t depth =
      firstIndex(sequence, "read " kOfxImageEffectPropPixelDepth " " kOfxTypeClip);
  const std::ptrdiff_t components =
      firstIndex(sequence, "read " kOfxImageEffectPropComponents " " kOfxTypeClip);
  const std::ptrdiff_t fetch = firstIndex(sequence, "clipGetImage Output");
  ASSERT_GE(depth, 0);
  EXPECT_LT(depth, components);
  EXPECT_LT(components, fetch);
}

// A host that hands over images whose own properties say something else than the clip's or
// than their samples allow.
struct DepartureCase {
  const char* name;
  PixelFormat format;  // of the clips and the images' storage
  const char* property;
  std::string replacement;  // empty: the image's data pointer one byte on
  OfxStatus expected;
};

void PrintTo(const DepartureCase& c, std::ostream* os) { *os << c.name; }

class ImageDeparture : public ::testing::TestWithParam<DepartureCase> {};

TEST_P(ImageDeparture, IsRefusedWithoutWritingAndTheNextRenderIsWhole) {
  const DepartureCase& c = GetParam();
  BundleSession session(BundleSession::hostSettings(), c.format);
  prepare(session);
  // Both images say the same, so only the comparison with the clip (or the alignment) can
  // tell that they are not what the processor was chosen for.
  session.interposer().arm({{kOfxImageEffectActionRender, kOfxTypeImage, c.property, Access::Read,
                             FaultKind::Replaced, kOfxStatOK, c.replacement}});
  session.interposer().recordSequence(true);
  EXPECT_EQ(session.render(), c.expected);
  EXPECT_GT(session.interposer().faultsApplied(), 0);
  EXPECT_TRUE(session.outputUntouched());
  EXPECT_EQ(session.unreleasedImages(), 0);
  // Refused on the output image, before the source is fetched: the output is given back.
  const std::vector<std::string> images =
      only(session.interposer().sequence(), {"clipGetImage", "clipReleaseImage"});
  const std::vector<std::string> expected = {"clipGetImage Output", "clipReleaseImage Output"};
  EXPECT_EQ(images, expected);

  session.interposer().disarm();
  ASSERT_EQ(session.render(), kOfxStatOK);
  EXPECT_TRUE(session.renderedAsReference());
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageDeparture,
    ::testing::Values(
        // An alpha image on an RGBA clip.
        DepartureCase{"ComponentsOtherThanTheClip", kAllPixelFormats[0],
                      kOfxImageEffectPropComponents, kOfxImageComponentAlpha, kOfxStatFailed},
        // An 8-bit image on a 16-bit clip.
        DepartureCase{"DepthOtherThanTheClip", kAllPixelFormats[1], kOfxImageEffectPropPixelDepth,
                      kOfxBitDepthByte, kOfxStatFailed},
        // 16-bit and float samples off their alignment.
        DepartureCase{"ShortDataMisaligned", kAllPixelFormats[1], kOfxImagePropData, "",
                      kOfxStatErrFormat},
        DepartureCase{"FloatDataMisaligned", kAllPixelFormats[5], kOfxImagePropData, "",
                      kOfxStatErrFormat}),
    [](const ::testing::TestParamInfo<DepartureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace robust
