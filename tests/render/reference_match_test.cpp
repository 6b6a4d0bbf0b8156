// Renders through the built bundle against the reference renderer, bit for bit, over a table of
// parameter sets and render setups, in each of the six pixel types.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bundle_harness.h"
#include "comparison_cases.h"
#include "image_compare.h"
#include "pixel_formats.h"

namespace render_test {
namespace {

class ReferenceMatch : public ::testing::TestWithParam<std::tuple<ComparisonCase, PixelFormat>> {};

TEST_P(ReferenceMatch, BundleEqualsReferenceBitForBit) {
  const ComparisonCase& c = std::get<0>(GetParam());
  const PixelFormat& format = std::get<1>(GetParam());

  const BundleRender bundle = renderThroughBundle(format, c.setup, c.values);
  ASSERT_EQ(bundle.status, kOfxStatOK);
  const OwnedImage expected = renderReference(format, c.setup, c.values);

  EXPECT_TRUE(sameBytes(expected.layout(), bundle.output.layout()));
  EXPECT_TRUE(untouchedOutside(bundle.output.layout(), c.setup.window, kSentinel));
  EXPECT_TRUE(bundle.paddingUntouched);
  switch (c.content) {
    case Content::kNotAllZero:
      EXPECT_TRUE(anyNonZeroInside(bundle.output.layout(), c.setup.window))
          << "the picture is empty, so the comparison shows nothing";
      break;
    case Content::kAllZero:
      EXPECT_TRUE(allZeroInside(bundle.output.layout(), c.setup.window));
      break;
    case Content::kAnything:
      break;
  }
}

std::string caseName(const ::testing::TestParamInfo<ReferenceMatch::ParamType>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Table, ReferenceMatch,
                         ::testing::Combine(::testing::ValuesIn(comparisonCases()),
                                            ::testing::ValuesIn(kAllPixelFormats)),
                         caseName);

// The part of an image inside a window, as an image of its own.
PixelLayout windowOf(const PixelLayout& image, OfxRectI window) {
  PixelLayout view = image;
  view.origin = image.pixel(window.x1, window.y1);
  view.bounds = window;
  return view;
}

// Tiles of uneven sizes that cover the bounds, and a window inside them touching no edge.
std::vector<OfxRectI> tilesOf(OfxRectI b) {
  const int w = b.x2 - b.x1, h = b.y2 - b.y1;
  const int xs[] = {b.x1, b.x1 + w / 3, b.x1 + w * 3 / 4, b.x2};
  const int ys[] = {b.y1, b.y1 + h * 2 / 5, b.y2};
  std::vector<OfxRectI> tiles;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) tiles.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
  }
  tiles.push_back({b.x1 + w / 5, b.y1 + h / 4, b.x2 - w / 7, b.y2 - h / 3});
  return tiles;
}

class RegionOfInterest : public ReferenceMatch {};

// A host that hands over only the source region the effect asks for (or somewhat more) renders
// every tile and partial window exactly as the whole frame rendered from the whole source.
TEST_P(RegionOfInterest, TilesHandedOnlyWhatTheyAskEqualTheFullFrame) {
  const ComparisonCase& c = std::get<0>(GetParam());
  const PixelFormat& format = std::get<1>(GetParam());
  EffectRig rig;
  ASSERT_EQ(rig.createStatus(), kOfxStatOK);
  rig.setValues(c.values);
  if (c.setup.sourceConnected) {
    rig.setSource(testCardSource(format, c.setup).layout());
  } else {
    rig.disconnectSource();
  }
  RenderSetup full = c.setup;
  full.window = full.outputBounds;
  full.wholeSource = true;
  ASSERT_EQ(rig.render(format, full), kOfxStatOK);
  const OwnedImage frame = OwnedImage::copyOf(rig.output().layout());

  for (int margin : {0, 3}) {
    for (const OfxRectI& tile : tilesOf(full.outputBounds)) {
      RenderSetup part = c.setup;
      part.window = tile;
      part.sourceMargin = margin;
      ASSERT_EQ(rig.render(format, part), kOfxStatOK);
      EXPECT_TRUE(sameBytes(windowOf(frame.layout(), tile), windowOf(rig.output().layout(), tile)))
          << "tile " << tile.x1 << "," << tile.y1 << "-" << tile.x2 << "," << tile.y2 << ", margin "
          << margin;
      EXPECT_TRUE(untouchedOutside(rig.output().layout(), tile, kSentinel));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RegionOfInterest,
                         ::testing::Combine(::testing::ValuesIn(comparisonCases()),
                                            ::testing::ValuesIn(kAllPixelFormats)),
                         caseName);

}  // namespace
}  // namespace render_test
