// A host that renders for days: a plug-in that writes properties, fetches images and asks for
// threads on every call must not make the host grow with the number of renders.
#include <malloc.h>

#include "scripted_fixture.h"

namespace host_test {
namespace {

// Bytes the process holds from malloc, over every arena.
std::size_t heapInUse() { return mallinfo2().uordblks; }

class LongRunTest : public ScriptedPluginTest {
 protected:
  const OfxPropertySuiteV1& props() { return *suites->property; }

  // What a busy plug-in does in every render: writes its instance data, tries a property the
  // instance lacks and one on a clip, fetches and releases both images and runs its threads.
  OfxStatus busyRender(const ActionCall& call) {
    OfxPropertySetHandle instance = nullptr;
    suites->effect->getPropertySet(call.effect(), &instance);
    props().propSetPointer(instance, kOfxPropInstanceData, 0, this);
    props().propSetInt(instance, "test.recurva.noSuchProperty", 0, 1);
    props().propSetPointer(instance, kOfxPropInstanceData, 7, nullptr);  // past its dimension
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
      OfxImageClipHandle clip = nullptr;
      suites->effect->clipGetHandle(call.effect(), name, &clip, nullptr);
      OfxPropertySetHandle clipProperties = nullptr;
      suites->effect->clipGetPropertySet(clip, &clipProperties);
      props().propSetString(clipProperties, kOfxImageEffectPropPixelDepth, 0, kOfxBitDepthFloat);
      OfxPropertySetHandle image = nullptr;
      if (suites->effect->clipGetImage(clip, 0.0, nullptr, &image) == kOfxStatOK) {
        suites->effect->clipReleaseImage(image);
      }
    }
    return suites->thread->multiThread([](unsigned int, unsigned int, void*) {}, 2, nullptr);
  }
};

TEST_F(LongRunTest, TwentyThousandBusyRendersKeepTheHeapFlat) {
  script.keepReceived(false);
  script.on(kOfxImageEffectActionRender,
            [this](const ActionCall& call) { return busyRender(call); });
  script.on(kOfxImageEffectActionGetRegionOfDefinition, [this](const ActionCall& call) {
    const double region[4] = {0.0, 0.0, 8.0, 4.0};
    return props().propSetDoubleN(call.outArgs, kOfxImageEffectPropRegionOfDefinition, 4, region);
  });
  start();
  auto instance = makeInstance();
  instance->connectSource(Image(BitDepth::Byte, Components::RGBA, OfxRectI{0, 0, 8, 4}));
  RenderRequest request;
  request.window = {0, 0, 8, 4};
  const auto renderFrames = [&](int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      request.time = frame;
      ASSERT_EQ(instance->render(request), kOfxStatOK);
      ASSERT_EQ(instance->runAction(kOfxImageEffectActionGetRegionOfDefinition).status, kOfxStatOK);
    }
  };

  renderFrames(2000);  // warm-up: the record of writes reaches its bound
  const std::size_t before = heapInUse();
  renderFrames(20000);
  const std::size_t after = heapInUse();
  // Each render attempts five writes; kept, they would hold well over a megabyte.
  EXPECT_LT(after, before + 16 * 1024) << "before " << before << ", after " << after;

  // What the tests read stays: every write counted, the latest ones in order.
  const PropertySet& properties = instance->properties();
  EXPECT_EQ(properties.writeCount(kOfxPropInstanceData), 2u * 22000u);
  EXPECT_EQ(properties.writeCount(), 3u * 22000u);
  const std::vector<WriteAttempt> latest = properties.attemptedWrites();
  ASSERT_GE(latest.size(), 3u);
  EXPECT_EQ(latest.back(), (WriteAttempt{kOfxPropInstanceData, kOfxStatErrBadIndex}));
  EXPECT_EQ(latest[latest.size() - 2].property, "test.recurva.noSuchProperty");
  EXPECT_EQ(latest[latest.size() - 2].status, kOfxStatErrUnknown);
  EXPECT_EQ(properties.writeCount("test.recurva.noSuchProperty"), 22000u);
  EXPECT_EQ(instance->counters().unreleasedImages, 0);
}

// A plug-in that makes up a new property name for every write: the per-name counts the host
// keeps for names a set lacks are bounded too, so the host does not grow with the names.
TEST_F(LongRunTest, WritesUnderEverNewUnknownNamesKeepTheHeapFlat) {
  script.keepReceived(false);
  start();
  auto instance = makeInstance();
  OfxPropertySetHandle properties = instance->properties().handle();
  // Names of one length, longer than a string holds without allocating.
  int next = 0;
  const auto writeNewNames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "test.recurva.madeUp." + std::to_string(1000000 + next++);
      ASSERT_EQ(props().propSetInt(properties, name.c_str(), 0, 1), kOfxStatErrUnknown);
    }
  };
  writeNewNames(2000);  // warm-up: the record of writes and the counted names reach their bounds
  const std::size_t before = heapInUse();
  writeNewNames(20000);
  const std::size_t after = heapInUse();
  // Each name counted would hold a map node and its string: over a megabyte for these.
  EXPECT_LT(after, before + 16 * 1024) << "before " << before << ", after " << after;
  EXPECT_EQ(instance->properties().writeCount(), 22000u);
  EXPECT_EQ(instance->properties().writeCount("test.recurva.madeUp.1000000"), 1u);
}

}  // namespace
}  // namespace host_test
