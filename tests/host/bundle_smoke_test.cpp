// The real bundle through the whole host: loaded from its path, described, instanced and
// rendered once. The thorough checks of its description and pixels live with their own tests;
// this one shows the host can drive a real plug-in end to end.
#include <gtest/gtest.h>

#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"

namespace host_test {
namespace {

using namespace recurva::host;

TEST(BundleSmoke, LoadsDescribesAndRendersOneRgbaByteFrame) {
  Host host;
  auto plugin = Plugin::open(host, RECURVA_BUNDLE_BINARY);
  ASSERT_NO_THROW(plugin->loadAndDescribe());
  ASSERT_EQ(plugin->clipDescriptors(kOfxImageEffectContextFilter).size(), 2u);

  Instance instance(*plugin);
  ASSERT_EQ(instance.create(), kOfxStatOK);
  instance.setOutputFormat(BitDepth::Byte, Components::RGBA);
  Image source(BitDepth::Byte, Components::RGBA, {0, 0, 32, 24});
  source.fill({200, 100, 50, 255});
  instance.connectSource(source);

  RenderRequest request;
  request.window = {0, 0, 32, 24};
  request.outputFill = 0xA7;
  ASSERT_EQ(instance.render(request), kOfxStatOK);

  const InstanceCounters counters = instance.counters();
  EXPECT_EQ(counters.unreleasedImages, 0);
  EXPECT_EQ(counters.imageFetches.at("Output"), 1);
  EXPECT_EQ(counters.imageFetches.at("Source"), 1);
  // Every pixel of the window was written: none is left as the fill.
  int untouched = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const unsigned char* p = instance.outputImage().pixel<unsigned char>(x, y);
      if (p[0] == 0xA7 && p[1] == 0xA7 && p[2] == 0xA7 && p[3] == 0xA7) ++untouched;
    }
  }
  EXPECT_EQ(untouched, 0);
}

}  // namespace
}  // namespace host_test
