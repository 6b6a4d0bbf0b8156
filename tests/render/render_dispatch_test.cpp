// The render action end to end: which processor a pixel type reaches, what the render does with
// images that do not fit, with no source, with windows it cannot render, with an abort, and how
// every failure on the way reaches the host as a status.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bundle_harness.h"
#include "image_compare.h"
#include "recurva/host/instance.h"

namespace render_test {
namespace {

std::string formatName(const ::testing::TestParamInfo<PixelFormat>& info) {
  return info.param.name;
}

class EachPixelType : public ::testing::TestWithParam<PixelFormat> {};

// Each output type reaches the processor of its own sample type and component count: any other
// would read or write with the wrong step or factor and miss the reference in that type.
TEST_P(EachPixelType, ReachesItsOwnProcessor) {
  const PixelFormat format = GetParam();
  RenderSetup setup;
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig;
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(sameBytes(renderReference(format, setup, framedValues(), &source.layout()).layout(),
                        rig.output().layout()));
  EXPECT_TRUE(anyNonZeroInside(rig.output().layout(), setup.window));
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

// An unconnected source is no failure: every sample is zero, so the window is transparent black.
TEST_P(EachPixelType, UnconnectedSourceRendersZeros) {
  const PixelFormat format = GetParam();
  RenderSetup setup;
  setup.window = {4, 3, 70, 51};
  EffectRig rig;
  rig.setValues(framedValues());
  rig.disconnectSource();
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(allZeroInside(rig.output().layout(), setup.window));
  EXPECT_TRUE(untouchedOutside(rig.output().layout(), setup.window, kSentinel));
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, EachPixelType, ::testing::ValuesIn(kAllPixelFormats), formatName);

class UnsupportedDepth : public ::testing::TestWithParam<const char*> {};

// A depth the effect does not render is refused before any image is fetched or any parameter
// read: there is no processor to hand them to.
TEST_P(UnsupportedDepth, IsRefusedBeforeAnythingIsFetched) {
  EffectRig rig;
  RenderSetup setup;
  const OwnedImage source = testCardSource(kAllPixelFormats[2], setup);
  rig.setSource(source.layout());
  EXPECT_EQ(rig.renderInDepth(GetParam(), setup), kOfxStatErrUnsupported);
  EXPECT_EQ(rig.imageFetches("Output"), 0);
  EXPECT_EQ(rig.imageFetches("Source"), 0);
  EXPECT_EQ(rig.parameterReads(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, UnsupportedDepth,
                         ::testing::Values("OfxBitDepthHalf", "OfxBitDepthNone"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(11);
                         });

// Every parameter is read at the render time: with keyframes on all eleven, a render at t = 5
// equals the reference at the values the keys give there (linear for doubles, the last key for
// integers and the choice), and not the values at t = 0.
TEST(RenderDispatch, AnimatedParametersAreReadAtTheRenderTime) {
  using recurva::host::Keyframe;
  const PixelFormat format = kAllPixelFormats[2];
  RenderSetup setup;
  setup.time = 5.0;
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig;
  recurva::host::Instance& instance = rig.hostInstance();
  instance.setParamKeys("layering", {Keyframe{0.0, 0}, Keyframe{3.0, 1}});
  instance.setParamKeys("spin", {Keyframe{0.0, 1}, Keyframe{4.0, -2}});
  instance.setParamKeys("radius", {Keyframe{0.0, 30.0}, Keyframe{10.0, 50.0}});
  instance.setParamKeys("ratio", {Keyframe{0.0, 0.25}, Keyframe{10.0, 0.75}});
  instance.setParamKeys(
      "center", {Keyframe{0.0, OfxPointD{20.0, 10.0}}, Keyframe{10.0, OfxPointD{44.0, 38.0}}});
  instance.setParamKeys(
      "position", {Keyframe{0.0, OfxPointD{30.0, 20.0}}, Keyframe{10.0, OfxPointD{50.0, 40.0}}});
  instance.setParamKeys("zoom", {Keyframe{0.0, 0.0}, Keyframe{10.0, 1.0}});
  instance.setParamKeys("rotation", {Keyframe{0.0, 0.0}, Keyframe{10.0, 0.5}});
  instance.setParamKeys("evolution", {Keyframe{0.0, 0.0}, Keyframe{10.0, -0.5}});
  instance.setParamKeys("minDepth", {Keyframe{0.0, -1}, Keyframe{4.0, -3}});
  instance.setParamKeys("maxDepth", {Keyframe{0.0, 1}, Keyframe{6.0, 3}});
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);

  EffectValues atFive;
  atFive.layering = 1;
  atFive.spin = -2;
  atFive.radius = 40.0;
  atFive.ratio = 0.5;
  atFive.center = {32.0, 24.0};
  atFive.position = {40.0, 30.0};
  atFive.zoom = 0.5;
  atFive.rotation = 0.25;
  atFive.evolution = -0.25;
  atFive.minDepth = -3;
  atFive.maxDepth = 1;
  EXPECT_TRUE(sameBytes(renderReference(format, setup, atFive, &source.layout()).layout(),
                        rig.output().layout()));
  EXPECT_TRUE(anyNonZeroInside(rig.output().layout(), setup.window));

  EffectValues atZero;
  atZero.radius = 30.0;
  atZero.ratio = 0.25;
  atZero.center = {20.0, 10.0};
  atZero.position = {30.0, 20.0};
  atZero.minDepth = -1;
  atZero.maxDepth = 1;
  EXPECT_FALSE(sameBytes(renderReference(format, setup, atZero, &source.layout()).layout(),
                         rig.output().layout()));
}

struct Mismatch {
  const char* name;
  PixelFormat output;
  PixelFormat source;
};

void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.name; }

class MismatchedSource : public ::testing::TestWithParam<Mismatch> {};

// A source that differs from the output in depth or in components fails the render, and the
// output is left as it was.
TEST_P(MismatchedSource, FailsWithOutputUntouched) {
  const Mismatch& m = GetParam();
  RenderSetup setup;
  const OwnedImage source = testCardSource(m.source, setup);
  EffectRig rig;
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  EXPECT_EQ(rig.render(m.output, setup), kOfxStatFailed);
  EXPECT_TRUE(untouched(rig.output().layout(), kSentinel));
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, MismatchedSource,
    ::testing::Values(
        // components differ, depth equal
        Mismatch{"RgbaSourceAlphaOutput", kAllPixelFormats[3], kAllPixelFormats[0]},
        Mismatch{"AlphaSourceRgbaOutput", kAllPixelFormats[2], kAllPixelFormats[5]},
        // depth differs, components equal
        Mismatch{"ByteSourceFloatOutput", kAllPixelFormats[2], kAllPixelFormats[0]},
        Mismatch{"FloatSourceShortOutput", kAllPixelFormats[4], kAllPixelFormats[5]},
        Mismatch{"ShortSourceByteOutput", kAllPixelFormats[0], kAllPixelFormats[1]},
        // both differ
        Mismatch{"AlphaShortSourceRgbaByteOutput", kAllPixelFormats[0], kAllPixelFormats[4]}),
    [](const ::testing::TestParamInfo<Mismatch>& info) { return info.param.name; });

// Nothing of a failed render stays behind: the next render on the same instance matches.
TEST(RenderDispatch, RenderAfterAFailedRenderMatchesTheReference) {
  const PixelFormat format = kAllPixelFormats[1];
  RenderSetup setup;
  const OwnedImage wrong = testCardSource(kAllPixelFormats[0], setup);
  const OwnedImage right = testCardSource(format, setup);
  EffectRig rig;
  rig.setValues(framedValues());
  rig.setSource(wrong.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatFailed);
  rig.setSource(right.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(sameBytes(renderReference(format, setup, framedValues(), &right.layout()).layout(),
                        rig.output().layout()));
}

// A render keeps nothing of the one before: one instance rendering each type in turn matches
// the reference every time.
TEST(RenderDispatch, OneInstanceRendersEveryTypeInTurn) {
  RenderSetup setup;
  EffectRig rig;
  rig.setValues(framedValues());
  for (int round = 0; round < 2; ++round) {
    for (const PixelFormat& format : kAllPixelFormats) {
      const OwnedImage source = testCardSource(format, setup);
      rig.setSource(source.layout());
      ASSERT_EQ(rig.render(format, setup), kOfxStatOK) << format.name;
      EXPECT_TRUE(
          sameBytes(renderReference(format, setup, framedValues(), &source.layout()).layout(),
                    rig.output().layout()))
          << format.name << " round " << round;
    }
  }
}

// Each kind of failure in turn on one instance, each followed by a render that must match.
TEST(RenderDispatch, RenderAfterEachKindOfFailureMatchesTheReference) {
  const PixelFormat format = kAllPixelFormats[3];
  RenderSetup setup;
  const OwnedImage source = testCardSource(format, setup);
  const OwnedImage expected = renderReference(format, setup, framedValues(), &source.layout());
  EffectRig rig;
  rig.setValues(framedValues());
  rig.setSource(source.layout());

  RenderSetup badTime = setup;
  badTime.time = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(rig.render(format, badTime), kOfxStatErrValue);
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(sameBytes(expected.layout(), rig.output().layout())) << "after a bad time";

  ASSERT_EQ(rig.renderInDepth("OfxBitDepthHalf", setup), kOfxStatErrUnsupported);
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(sameBytes(expected.layout(), rig.output().layout())) << "after half float";

  const OwnedImage wrong = testCardSource(kAllPixelFormats[4], setup);
  rig.setSource(wrong.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatFailed);
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(sameBytes(expected.layout(), rig.output().layout())) << "after a mismatch";
}

struct WindowCase {
  const char* name;
  OfxRectI window;
};

void PrintTo(const WindowCase& w, std::ostream* os) { *os << w.name; }

class UnrenderableWindow : public ::testing::TestWithParam<WindowCase> {};

// A window that is not inside the output's bounds, or is empty, renders nothing and is no error.
TEST_P(UnrenderableWindow, LeavesTheOutputUntouched) {
  RenderSetup setup;  // output bounds 0,0 .. 80,60
  setup.window = GetParam().window;
  const PixelFormat format = kAllPixelFormats[0];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig;
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(untouched(rig.output().layout(), kSentinel));
  EXPECT_EQ(rig.abortPolls(), 0) << "no band should have run";
  EXPECT_TRUE(rig.multiThreadRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, UnrenderableWindow,
                         ::testing::Values(WindowCase{"PastTheRightEdge", {10, 10, 81, 20}},
                                           WindowCase{"BelowTheBottom", {10, -1, 20, 20}},
                                           WindowCase{"PastTheTop", {0, 0, 80, 61}},
                                           WindowCase{"LeftOfTheLeftEdge", {-5, 0, 10, 60}},
                                           WindowCase{"EntirelyOutside", {100, 100, 120, 130}},
                                           WindowCase{"Empty", {10, 10, 10, 20}},
                                           WindowCase{"EmptyRows", {10, 10, 30, 10}},
                                           WindowCase{"Inverted", {30, 20, 10, 5}}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return info.param.name;
                         });

// An abort reported on the first poll stops every band before its first row, on the mapping
// and on the transparent fill that a pixel aspect ratio of 0 leads to.
TEST(RenderAbort, AbortOnTheFirstPollWritesNothing) {
  for (const double pixelAspectRatio : {1.0, 0.0}) {
    for (const OfxRectI window : {OfxRectI{0, 0, 80, 60}, OfxRectI{0, 0, 4096, 12}}) {
      RenderSetup setup;
      setup.outputBounds = window;
      setup.window = window;
      setup.pixelAspectRatio = pixelAspectRatio;
      HostBehaviour behaviour;
      behaviour.abortAfterPolls = 0;
      const PixelFormat format = kAllPixelFormats[2];
      const OwnedImage source = testCardSource(format, setup);
      EffectRig rig(behaviour);
      rig.setValues(framedValues());
      rig.setSource(source.layout());
      ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
      EXPECT_TRUE(untouched(rig.output().layout(), kSentinel))
          << "window width " << window.x2 << ", pixel aspect ratio " << pixelAspectRatio;
      EXPECT_EQ(rig.unreleasedImages(), 0);
    }
  }
}

// On one thread rows go upward with a poll before each: an abort on poll n leaves exactly the
// first n rows rendered and the rest as they were.
TEST(RenderAbort, AbortLaterKeepsTheRowsAlreadyDone) {
  RenderSetup setup;
  setup.window = {5, 10, 75, 20};  // 700 pixels: one thread
  HostBehaviour behaviour;
  behaviour.abortAfterPolls = 4;
  const PixelFormat format = kAllPixelFormats[0];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig(behaviour);
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(rig.multiThreadRequests().empty());
  RenderSetup done = setup;
  done.window.y2 = setup.window.y1 + 4;
  EXPECT_TRUE(sameBytes(renderReference(format, done, framedValues(), &source.layout()).layout(),
                        rig.output().layout()));
  EXPECT_TRUE(anyNonZeroInside(rig.output().layout(), done.window));
}

struct StatusCase {
  const char* name;
  OfxStatus injected;
  OfxStatus expected;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class MultiThreadFailure : public ::testing::TestWithParam<StatusCase> {};

// The status of the host's multithread call: the four success replies pass, an out-of-memory
// answer becomes kOfxStatErrMemory, any other status reaches the host unchanged.
TEST_P(MultiThreadFailure, ReachesTheHostAsItsStatus) {
  RenderSetup setup;
  setup.outputBounds = {0, 0, 4096, 8};  // 8 blocks of 4096 pixels: more than one thread
  setup.window = setup.outputBounds;
  HostBehaviour behaviour;
  behaviour.multiThreadStatus = GetParam().injected;
  const PixelFormat format = kAllPixelFormats[0];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig(behaviour);
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  EXPECT_EQ(rig.render(format, setup), GetParam().expected);
  EXPECT_EQ(rig.multiThreadRequests().size(), 1u);
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, MultiThreadFailure,
    ::testing::Values(StatusCase{"Unknown", kOfxStatErrUnknown, kOfxStatErrUnknown},
                      StatusCase{"Memory", kOfxStatErrMemory, kOfxStatErrMemory},
                      StatusCase{"Failed", kOfxStatFailed, kOfxStatFailed},
                      StatusCase{"Fatal", kOfxStatErrFatal, kOfxStatErrFatal},
                      StatusCase{"ReplyYes", kOfxStatReplyYes, kOfxStatOK},
                      StatusCase{"ReplyNo", kOfxStatReplyNo, kOfxStatOK},
                      StatusCase{"ReplyDefault", kOfxStatReplyDefault, kOfxStatOK}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

struct FetchFailure {
  const char* name;
  const char* clip;
  OfxStatus injected;
  OfxStatus expected;
};

void PrintTo(const FetchFailure& f, std::ostream* os) { *os << f.name; }

class ImageFetchFailure : public ::testing::TestWithParam<FetchFailure> {};

// A failing image fetch reaches the host as its status (out of memory as kOfxStatErrMemory), the
// output is left as it was and every image fetched is released.
TEST_P(ImageFetchFailure, ReachesTheHostAsItsStatus) {
  const FetchFailure& f = GetParam();
  RenderSetup setup;
  HostBehaviour behaviour;
  behaviour.failImageFetch[f.clip] = f.injected;
  const PixelFormat format = kAllPixelFormats[4];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig(behaviour);
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  EXPECT_EQ(rig.render(format, setup), f.expected);
  EXPECT_TRUE(untouched(rig.output().layout(), kSentinel));
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fetches, ImageFetchFailure,
    ::testing::Values(FetchFailure{"SourceValue", "Source", kOfxStatErrValue, kOfxStatErrValue},
                      FetchFailure{"SourceMemory", "Source", kOfxStatErrMemory, kOfxStatErrMemory},
                      FetchFailure{"SourceBadHandle", "Source", kOfxStatErrBadHandle,
                                   kOfxStatErrBadHandle},
                      FetchFailure{"OutputValue", "Output", kOfxStatErrValue, kOfxStatErrValue},
                      FetchFailure{"OutputMemory", "Output", kOfxStatErrMemory, kOfxStatErrMemory},
                      // No output image at all: the render has nowhere to write and fails.
                      FetchFailure{"OutputNoImage", "Output", kOfxStatFailed, kOfxStatFailed}),
    [](const ::testing::TestParamInfo<FetchFailure>& info) { return info.param.name; });

// A source fetch answering kOfxStatFailed means no image, as for an unconnected clip.
TEST(RenderDispatch, SourceFetchWithoutImageRendersZeros) {
  RenderSetup setup;
  HostBehaviour behaviour;
  behaviour.failImageFetch["Source"] = kOfxStatFailed;
  const PixelFormat format = kAllPixelFormats[1];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig(behaviour);
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  ASSERT_EQ(rig.render(format, setup), kOfxStatOK);
  EXPECT_TRUE(allZeroInside(rig.output().layout(), setup.window));
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

TEST(RenderDispatch, RenderTimeNotANumberIsAValueError) {
  RenderSetup setup;
  setup.time = std::numeric_limits<double>::quiet_NaN();
  const PixelFormat format = kAllPixelFormats[0];
  const OwnedImage source = testCardSource(format, setup);
  EffectRig rig;
  rig.setValues(framedValues());
  rig.setSource(source.layout());
  EXPECT_EQ(rig.render(format, setup), kOfxStatErrValue);
  EXPECT_TRUE(untouched(rig.output().layout(), kSentinel));
  EXPECT_EQ(rig.unreleasedImages(), 0);
}

}  // namespace
}  // namespace render_test
