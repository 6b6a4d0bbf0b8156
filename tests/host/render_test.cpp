// What an instance hands a plug-in for a render: arguments, clips, images, abort, threads, and
// what the host counts of it.
#include <atomic>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "scripted_fixture.h"

namespace host_test {
namespace {

// What the plug-in's render saw, read back through the suites.
struct ImageSeen {
  // A failed fetch returns with the other fields still at these defaults. The vector of bounds is
  // then empty, so a handler may index it only after a successful fetch.
  OfxStatus status = kOfxStatOK;
  std::string depth, components, field;
  std::vector<int> bounds;
  int rowBytes = 0;
  // Kept as a bare address after the image is released, so it can be followed only while the
  // host's own image is alive. The strings above are copies and have no such limit.
  void* data = nullptr;
  double scaleX = 0, scaleY = 0, par = 0;
};

// Fixture for the tests below: a test registers handlers that play the plug-in, calls start(),
// makes an instance and renders. The handlers record into locals captured by reference, and the
// test checks those locals once render() has returned.
class RenderTest : public ScriptedPluginTest {
 protected:
  const OfxPropertySuiteV1& props() { return *suites->property; }

  // Looks the clip up by name on the instance being called. A failed lookup is recorded as a test
  // failure but does not stop the handler, which goes on with a null handle.
  OfxImageClipHandle clip(const ActionCall& call, const char* name) {
    OfxImageClipHandle handle = nullptr;
    EXPECT_EQ(suites->effect->clipGetHandle(call.effect(), name, &handle, nullptr), kOfxStatOK);
    return handle;
  }

  // Fetches the clip's image, reads its properties and, unless `keep`, releases it.
  ImageSeen fetch(const ActionCall& call, const char* clipName, bool keep = false) {
    ImageSeen seen;
    OfxPropertySetHandle image = nullptr;
    seen.status = suites->effect->clipGetImage(clip(call, clipName), 0.0, nullptr, &image);
    // Without an image there is nothing to read or release, so the caller gets the status alone.
    if (seen.status != kOfxStatOK) return seen;
    char* text = nullptr;
    props().propGetString(image, kOfxImageEffectPropPixelDepth, 0, &text);
    seen.depth = text;
    props().propGetString(image, kOfxImageEffectPropComponents, 0, &text);
    seen.components = text;
    props().propGetString(image, kOfxImagePropField, 0, &text);
    seen.field = text;
    // propGetIntN writes four ints through the raw pointer, so the vector must already have that
    // size.
    seen.bounds.resize(4);
    props().propGetIntN(image, kOfxImagePropBounds, 4, seen.bounds.data());
    props().propGetInt(image, kOfxImagePropRowBytes, 0, &seen.rowBytes);
    props().propGetPointer(image, kOfxImagePropData, 0, &seen.data);
    props().propGetDouble(image, kOfxImageEffectPropRenderScale, 0, &seen.scaleX);
    props().propGetDouble(image, kOfxImageEffectPropRenderScale, 1, &seen.scaleY);
    props().propGetDouble(image, kOfxImagePropPixelAspectRatio, 0, &seen.par);
    if (!keep) {
      // The release comes last because the properties above are read through the image handle,
      // which is no longer valid afterwards.
      EXPECT_EQ(suites->effect->clipReleaseImage(image), kOfxStatOK);
    }
    return seen;
  }

  // An 8 by 4 window with the remaining fields at their defaults, for tests in which the size and
  // place of the render do not matter. Under those defaults the host asks for regions of interest;
  // tests that want the source uncut set inputRegion themselves.
  RenderRequest smallRequest() {
    RenderRequest request;
    request.window = {0, 0, 8, 4};
    return request;
  }
};

TEST_F(RenderTest, TheRenderActionCarriesTheRequest) {
  double time = 0;
  std::vector<int> window(4);
  double scale[2] = {};
  std::string field;
  // Starting at -1 tells a flag the host reported as 0 from one that was not written.
  int sequential = -1, interactive = -1, draft = -1;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    props().propGetDouble(call.inArgs, kOfxPropTime, 0, &time);
    props().propGetIntN(call.inArgs, kOfxImageEffectPropRenderWindow, 4, window.data());
    props().propGetDoubleN(call.inArgs, kOfxImageEffectPropRenderScale, 2, scale);
    char* text = nullptr;
    props().propGetString(call.inArgs, kOfxImageEffectPropFieldToRender, 0, &text);
    // Copied inside the handler, since the text belongs to the argument set of this call.
    field = text;
    props().propGetInt(call.inArgs, kOfxImageEffectPropSequentialRenderStatus, 0, &sequential);
    props().propGetInt(call.inArgs, kOfxImageEffectPropInteractiveRenderStatus, 0, &interactive);
    props().propGetInt(call.inArgs, kOfxImageEffectPropRenderQualityDraft, 0, &draft);
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  RenderRequest request;
  request.time = 12.5;
  // Four different numbers, so that swapped or repeated coordinates would show in the comparison.
  request.window = {3, 4, 30, 20};
  request.renderScale = {0.5, 0.25};
  request.field = kOfxImageFieldUpper;
  request.interactiveRender = true;
  ASSERT_EQ(instance->render(request), kOfxStatOK);
  EXPECT_EQ(time, 12.5);
  EXPECT_EQ(window, (std::vector<int>{3, 4, 30, 20}));
  EXPECT_EQ(scale[0], 0.5);
  EXPECT_EQ(scale[1], 0.25);
  EXPECT_EQ(field, kOfxImageFieldUpper);
  // The request sets interactiveRender alone, so the sequential and draft flags have to arrive as
  // 0.
  EXPECT_EQ(sequential, 0);
  EXPECT_EQ(interactive, 1);
  EXPECT_EQ(draft, 0);
}

TEST_F(RenderTest, TheOutputImageIsTheOneTheHostAllocated) {
  ImageSeen seen;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    // The image is already released when the pixel is written below. The write still lands because
    // the memory is the output image the instance holds on to, as the address comparison after the
    // render confirms.
    seen = fetch(call, kOfxImageEffectOutputClipName);
    // Write one pixel the way a plug-in does, from data and row bytes.
    auto* row = static_cast<unsigned char*>(seen.data) + (2 - seen.bounds[1]) * seen.rowBytes;
    // The data pointer addresses row bounds[1], and row bytes may be negative. Here pixel (5, 2)
    // lies at data + 2 * -40 bytes, then 5 floats along, as an Alpha pixel is a single float.
    float* pixel = reinterpret_cast<float*>(row) + (5 - seen.bounds[0]);
    *pixel = 0.75f;
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  instance->setOutputFormat(BitDepth::Float, Components::Alpha);
  RenderRequest request;
  // The window is smaller than the output bounds set next, which shows that the image follows the
  // bounds and not the window.
  request.window = {4, 1, 9, 3};
  request.outputBounds = OfxRectI{0, 0, 10, 6};
  request.outputLayout.topRowFirst = true;
  request.renderScale = {0.5, 0.5};
  request.pixelAspectRatio = 2.0;
  // Each byte of the output starts as 0xA7, so a pixel the plug-in left alone can be recognised
  // afterwards.
  request.outputFill = 0xA7;
  ASSERT_EQ(instance->render(request), kOfxStatOK);
  EXPECT_EQ(seen.depth, kOfxBitDepthFloat);
  EXPECT_EQ(seen.components, kOfxImageComponentAlpha);
  EXPECT_EQ(seen.bounds, (std::vector<int>{0, 0, 10, 6}));
  // Ten pixels of one 4-byte float make 40 bytes. The sign is negative because the top row comes
  // first in memory while y grows upward.
  EXPECT_EQ(seen.rowBytes, -40);
  EXPECT_EQ(seen.scaleX, 0.5);
  EXPECT_EQ(seen.par, 2.0);
  const Image& output = instance->outputImage();
  // The same address on both sides: the plug-in writes straight into the host's image, with no
  // copy in between.
  EXPECT_EQ(seen.data, output.data());
  EXPECT_EQ(*output.pixel<float>(5, 2), 0.75f);
  // The left neighbour of the written pixel must still hold the fill, so the write hit exactly the
  // intended column.
  const auto* untouched = reinterpret_cast<const unsigned char*>(output.pixel<float>(4, 2));
  EXPECT_EQ(untouched[0], 0xA7);
  EXPECT_EQ(instance->clipProperties("Output").getDouble(kOfxImagePropPixelAspectRatio), 2.0);
  EXPECT_EQ(instance->counters().unreleasedImages, 0);
}

TEST_F(RenderTest, TheOutputBoundsDefaultToTheWindow) {
  ImageSeen seen;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    seen = fetch(call, kOfxImageEffectOutputClipName);
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  RenderRequest request;
  // A negative left edge makes sure the bounds are taken over as they are, not moved to start at
  // zero.
  request.window = {-4, 2, 6, 7};
  ASSERT_EQ(instance->render(request), kOfxStatOK);
  EXPECT_EQ(seen.bounds, (std::vector<int>{-4, 2, 6, 7}));
  EXPECT_EQ(seen.depth, kOfxBitDepthByte);  // RGBA 8-bit until the host chooses otherwise
  // The width is 6 - (-4) = 10 pixels of 4 bytes. The value is positive, so by default the lowest
  // row comes first.
  EXPECT_EQ(seen.rowBytes, 40);
}

TEST_F(RenderTest, ASourceImageArrivesAsGivenAndTheClipDescribesIt) {
  ImageSeen seen;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    seen = fetch(call, kOfxImageEffectSimpleSourceClipName);
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  auto source = std::make_shared<Image>(BitDepth::Short, Components::RGBA, OfxRectI{0, 0, 64, 48});
  source->renderScale = {0.5, 0.5};
  source->pixelAspectRatio = 2.0;
  instance->connectClip("Source", source);
  RenderRequest whole = smallRequest();
  // With the default input region the source would be cut to what an 8 by 4 window needs. Whole
  // hands over the full image, so its address and bounds can be compared with the original.
  whole.inputRegion = InputRegion::Whole;
  ASSERT_EQ(instance->render(whole), kOfxStatOK);
  EXPECT_EQ(seen.data, source->data());
  EXPECT_EQ(seen.depth, kOfxBitDepthShort);
  EXPECT_EQ(seen.bounds, (std::vector<int>{0, 0, 64, 48}));
  const PropertySet& clip = instance->clipProperties("Source");
  EXPECT_EQ(clip.getInt(kOfxImageClipPropConnected), 1);
  // The connected image decides the depth the clip reports; the output stays at its 8-bit default
  // here.
  EXPECT_EQ(clip.getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthShort);
  // Its region of definition, in canonical coordinates: pixels / scale, x times the ratio.
  OfxRectD rod{};
  ASSERT_EQ(suites->effect->clipGetRegionOfDefinition(instance->clipHandle("Source"), 0.0, &rod),
            kOfxStatOK);
  // 64 pixels / 0.5 scale * 2.0 ratio = 256. The height does not use the ratio: 48 / 0.5 = 96.
  EXPECT_EQ(rod.x2, 256.0);
  EXPECT_EQ(rod.y2, 96.0);
}

// --- Regions of interest ----------------------------------------------------------------------

// A source at scale 0.5 and pixel aspect ratio 2 (canonical x = pixels * 4, y = pixels * 2),
// every 16-bit sample telling its pixel and channel apart.
std::shared_ptr<Image> numberedSource() {
  // The layout puts the top row first and adds 6 bytes to each row, so code that assumes tightly
  // packed rows in ascending order reads wrong samples.
  auto source = std::make_shared<Image>(BitDepth::Short, Components::RGBA, OfxRectI{0, 0, 10, 6},
                                        ImageLayout{6, true});
  source->renderScale = {0.5, 0.5};
  source->pixelAspectRatio = 2.0;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Pixel (3, 2), channel 1 gets (2 * 10 + 3) * 4 + 1 = 93. The values run from 0 to 239
      // without repeats, so a shift by one row, column or channel is noticed.
      for (int c = 0; c < 4; ++c) source->pixel<unsigned short>(x, y)[c] = (y * 10 + x) * 4 + c;
    }
  }
  return source;
}

// One answer to the regions of interest action and the cut of numberedSource() it should lead to.
// Bounds are x1, y1, x2, y2 in source pixels, with the upper ends exclusive.
struct RegionCase {
  const char* what;
  bool answers;                 // the plug-in answers the action (else the default)
  OfxRectD answer;              // canonical, for the Source clip
  // Pixels added on each side after the answer has been converted from canonical coordinates. A
  // negative margin shrinks the region.
  int margin;                   // RenderRequest::inputMargin
  std::vector<int> boundsSeen;  // of the source image handed over
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is reported by its
// description instead of its raw bytes.
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.what; }

class RegionOfInterestTest : public RenderTest, public ::testing::WithParamInterface<RegionCase> {};

// Before the render the host asks for the window, canonical; the source handed over is cut to
// the answer, whole pixels outward, within its bounds; its pixels and layout are the source's.
TEST_P(RegionOfInterestTest, TheSourceIsCutToTheAnswer) {
  const RegionCase& c = GetParam();
  std::vector<double> asked(4);
  script.on(kOfxImageEffectActionGetRegionsOfInterest, [&](const ActionCall& call) {
    // Read before the early return, so the region the host asks for is checked for the cases that
    // answer by default too.
    props().propGetDoubleN(call.inArgs, kOfxImageEffectPropRegionOfInterest, 4, asked.data());
    if (!c.answers) return kOfxStatReplyDefault;
    const double roi[4] = {c.answer.x1, c.answer.y1, c.answer.x2, c.answer.y2};
    // The property name ends in the clip's name. The status of setting it becomes the answer to
    // the action, so a rejected property would fail the render.
    return props().propSetDoubleN(call.outArgs, "OfxImageClipPropRoI_Source", 4, roi);
  });
  auto source = numberedSource();
  std::vector<int> bounds(4);
  int wrongSamples = 0, rowBytes = 0;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    // Fetched by hand and not through fetch(), because the samples have to be read while the image
    // is still held.
    OfxPropertySetHandle image = nullptr;
    EXPECT_EQ(suites->effect->clipGetImage(clip(call, "Source"), 0.0, nullptr, &image), kOfxStatOK);
    void* data = nullptr;
    props().propGetIntN(image, kOfxImagePropBounds, 4, bounds.data());
    props().propGetInt(image, kOfxImagePropRowBytes, 0, &rowBytes);
    props().propGetPointer(image, kOfxImagePropData, 0, &data);
    // Empty bounds such as {10, 6, 10, 6} skip the loops, so that case relies on the comparison of
    // bounds and row bytes.
    for (int y = bounds[1]; y < bounds[3]; ++y) {
      // The row offset is computed in bytes before the cast, as row bytes include padding and may
      // be negative.
      const auto* row = reinterpret_cast<const unsigned short*>(static_cast<char*>(data) +
                                                                (y - bounds[1]) * rowBytes);
      for (int x = bounds[0]; x < bounds[2]; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
          // Positions in the handed-over image are relative to its own corner, while the source is
          // addressed by absolute pixel. Mismatches are summed, so a bad cut gives one failure
          // instead of one per sample.
          wrongSamples += row[(x - bounds[0]) * 4 + ch] != source->pixel<unsigned short>(x, y)[ch];
        }
      }
    }
    suites->effect->clipReleaseImage(image);
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  instance->setOutputFormat(BitDepth::Short, Components::RGBA);
  instance->connectClip("Source", source);
  RenderRequest request;
  request.window = {1, 1, 5, 3};
  request.renderScale = {0.5, 0.5};
  request.pixelAspectRatio = 2.0;
  request.inputMargin = c.margin;
  ASSERT_EQ(instance->render(request), kOfxStatOK);
  // The window in canonical coordinates: x times 4 turns 1 and 5 into 4 and 20, y times 2 turns 1
  // and 3 into 2 and 6.
  EXPECT_EQ(asked, (std::vector<double>{4.0, 2.0, 20.0, 6.0}));
  EXPECT_EQ(bounds, c.boundsSeen);
  EXPECT_EQ(wrongSamples, 0);
  const int width = bounds[2] - bounds[0];
  // A full-width source keeps its own row bytes. A cut one is 8 bytes a pixel plus the 6 of
  // padding, still negative: a width of 4 gives -(4 * 8 + 6) = -38, and the empty cut gives -6.
  EXPECT_EQ(rowBytes, width == 10 ? source->rowBytes() : -(width * 8 + 6));  // layout kept
  std::vector<std::string> order = script.received();
  // Drops the actions sent before the regions of interest, so order[0] is that action and order[1]
  // has to be the render. Had it not been sent, the list would be empty and the size check would
  // stop the test before the index.
  order.erase(order.begin(), std::find(order.begin(), order.end(),
                                       std::string(kOfxImageEffectActionGetRegionsOfInterest)));
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[1], kOfxImageEffectActionRender);
}

// To follow a case, divide x by 4 and y by 2. For the fractions, 4.5 to 20.5 becomes 1.125 to
// 5.125 and so 1 to 6, and 2.5 to 8.5 becomes 1.25 to 4.25 and so 1 to 5. An answer beyond the
// image collapses onto its upper corner (10, 6). The last case covers the full 10 by 6 pixels and
// then loses 2 on each side.
INSTANTIATE_TEST_SUITE_P(
    Answers, RegionOfInterestTest,
    ::testing::Values(
        RegionCase{"default: the window", false, {}, 0, {1, 1, 5, 3}},
        RegionCase{"fractions grow outward", true, {4.5, 2.5, 20.5, 8.5}, 0, {1, 1, 6, 5}},
        RegionCase{"more than the image", true, {-100, -100, 1e300, 1e300}, 0, {0, 0, 10, 6}},
        RegionCase{"infinite", true, {-INFINITY, -INFINITY, INFINITY, INFINITY}, 0, {0, 0, 10, 6}},
        RegionCase{"outside: empty", true, {100, 100, 200, 200}, 0, {10, 6, 10, 6}},
        RegionCase{"a margin more", false, {}, 1, {0, 0, 6, 4}},
        RegionCase{"a margin less", true, {0, 0, 40, 12}, -2, {2, 2, 8, 4}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) {
      std::string name = info.param.what;
      // GoogleTest accepts only letters, digits and underscores in these names, so "outside:
      // empty" becomes outside__empty. The cast matters because isalnum is undefined for negative
      // char values.
      for (char& ch : name) ch = std::isalnum((unsigned char)ch) ? ch : '_';
      return name;
    });

TEST_F(RenderTest, AFailedRegionsOfInterestAnswerFailsTheRender) {
  script.on(kOfxImageEffectActionGetRegionsOfInterest,
            [&](const ActionCall&) { return kOfxStatErrMemory; });
  start();
  auto instance = makeInstance();
  instance->connectClip("Source", numberedSource());
  // The plug-in's own status comes back from render() unchanged, and the render action is not sent
  // after it.
  EXPECT_EQ(instance->render(smallRequest()), kOfxStatErrMemory);
  const std::vector<std::string> received = script.received();
  EXPECT_EQ(std::count(received.begin(), received.end(), kOfxImageEffectActionRender), 0);
}

TEST_F(RenderTest, WholeInputsAreHandedOverWithoutAsking) {
  std::vector<int> bounds;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    bounds = fetch(call, "Source").bounds;
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  instance->connectClip("Source", numberedSource());
  RenderRequest whole = smallRequest();
  whole.inputRegion = InputRegion::Whole;
  ASSERT_EQ(instance->render(whole), kOfxStatOK);
  // The full source, although the window covers just 8 by 4 pixels of it.
  EXPECT_EQ(bounds, (std::vector<int>{0, 0, 10, 6}));
  const std::vector<std::string> received = script.received();
  EXPECT_EQ(std::count(received.begin(), received.end(), kOfxImageEffectActionGetRegionsOfInterest),
            0);
}

TEST_F(RenderTest, AnUnconnectedClipHasNoImage) {
  ImageSeen seen;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    seen = fetch(call, kOfxImageEffectSimpleSourceClipName);
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  instance->setOutputFormat(BitDepth::Float, Components::RGBA);
  // The missing image fails the fetch, not the render: the result is what the plug-in's handler
  // returned.
  ASSERT_EQ(instance->render(smallRequest()), kOfxStatOK);
  EXPECT_EQ(seen.status, kOfxStatFailed);
  const PropertySet& clip = instance->clipProperties("Source");
  EXPECT_EQ(clip.getInt(kOfxImageClipPropConnected), 0);
  EXPECT_EQ(clip.getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthFloat);  // the output's
  // Fetches are counted by attempt, so the failed one is included.
  EXPECT_EQ(instance->counters().imageFetches["Source"], 1);
}

TEST_F(RenderTest, AConfiguredFetchFailureAnswersItsStatus) {
  HostSettings settings;
  settings.failImageFetch = {{"Source", kOfxStatErrMemory}};
  ImageSeen source, output;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    output = fetch(call, kOfxImageEffectOutputClipName);
    source = fetch(call, kOfxImageEffectSimpleSourceClipName);
    return kOfxStatOK;
  });
  start(settings);
  auto instance = makeInstance();
  // A source is connected on purpose: the error then comes from the setting and not from a missing
  // image, which would answer kOfxStatFailed.
  instance->connectSource(Image(BitDepth::Byte, Components::RGBA, {0, 0, 4, 4}));
  ASSERT_EQ(instance->render(smallRequest()), kOfxStatOK);
  // The failure is configured by clip name, so fetching the output in the same render still works.
  EXPECT_EQ(output.status, kOfxStatOK);
  EXPECT_EQ(source.status, kOfxStatErrMemory);
  EXPECT_EQ(instance->counters().imageFetches["Source"], 1);
  EXPECT_EQ(instance->counters().imageFetches["Output"], 1);
}

TEST_F(RenderTest, ImagesNotReleasedAreCountedAndReleasedOnlyOnce) {
  // Carries the image handle out of the handler, so that it is still unreleased when the render
  // ends.
  OfxPropertySetHandle kept = nullptr;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    suites->effect->clipGetImage(clip(call, "Output"), 0.0, nullptr, &kept);
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  ASSERT_EQ(instance->render(smallRequest()), kOfxStatOK);
  EXPECT_EQ(instance->counters().unreleasedImages, 1);
  // A late release is still accepted after the render and corrects the count. The second one finds
  // the handle gone and must leave both counters as they are.
  EXPECT_EQ(suites->effect->clipReleaseImage(kept), kOfxStatOK);
  EXPECT_EQ(suites->effect->clipReleaseImage(kept), kOfxStatErrBadHandle);
  EXPECT_EQ(instance->counters().unreleasedImages, 0);
  EXPECT_EQ(instance->counters().imagesReleased, 1);
}

TEST_F(RenderTest, TheOutputIsOnlyThereDuringARender) {
  start();
  auto instance = makeInstance();
  OfxPropertySetHandle image = nullptr;
  EXPECT_EQ(suites->effect->clipGetImage(instance->clipHandle("Output"), 0.0, nullptr, &image),
            kOfxStatFailed);
  // The output is just as absent here, yet the answer differs: the time is checked before the host
  // looks for an image.
  EXPECT_EQ(suites->effect->clipGetImage(instance->clipHandle("Output"), NAN, nullptr, &image),
            kOfxStatErrValue);
  EXPECT_THROW(instance->outputImage(), std::logic_error);
}

// abort() for a setting of abortAfterPolls, polled five times in each of two renders.
struct AbortCase {
  // How many polls answer 0 before abort() turns true. 2 gives 0, 0, 1, 1, 1, and a negative
  // number means it does not turn true.
  long after;
  std::vector<int> firstRender;
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << "abort after " << c.after; }

class AbortTest : public RenderTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortTest, TurnsTrueFromTheConfiguredPollOfEachRender) {
  HostSettings settings;
  settings.abortAfterPolls = GetParam().after;
  std::vector<int> answers;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    // Five polls per render also test the reset: with a setting of 5, a count carried over from
    // the first render would make the second one abort at once.
    for (int i = 0; i < 5; ++i) answers.push_back(suites->effect->abort(call.effect()));
    return kOfxStatOK;
  });
  start(settings);
  auto instance = makeInstance();
  ASSERT_EQ(instance->render(smallRequest()), kOfxStatOK);
  EXPECT_EQ(answers, GetParam().firstRender);
  answers.clear();
  ASSERT_EQ(instance->render(smallRequest()), kOfxStatOK);
  EXPECT_EQ(answers, GetParam().firstRender) << "every render counts from its own first poll";
  // The counter adds up over both renders, 5 + 5, unlike the count that decides when to abort.
  EXPECT_EQ(instance->counters().abortPolls, 10);
}

INSTANTIATE_TEST_SUITE_P(Polls, AbortTest,
                         ::testing::Values(AbortCase{-1, {0, 0, 0, 0, 0}},
                                           AbortCase{0, {1, 1, 1, 1, 1}},
                                           AbortCase{2, {0, 0, 1, 1, 1}},
                                           AbortCase{4, {0, 0, 0, 0, 1}},
                                           AbortCase{5, {0, 0, 0, 0, 0}}),
                         [](const auto& info) {
                           // A minus sign is not allowed in a test name, so -1 needs a word of its
                           // own.
                           return info.param.after < 0 ? std::string("Never")
                                                       : "After" + std::to_string(info.param.after);
                         });

// The caller's abort flag: abort() follows it during the render, and a flag left set does not
// reach the next render that has none.
TEST_F(RenderTest, AbortFollowsTheRequestsFlagWhileItRenders) {
  // The request holds a pointer to this flag, so it has to outlive the render. Being atomic, it
  // may be set while a render is running, from another thread as well.
  std::atomic<bool> stop{false};
  std::vector<int> answers;
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    answers.push_back(suites->effect->abort(call.effect()));
    // Set between two polls of the same render, which shows that the host reads the flag at each
    // poll and not once at the start.
    stop = true;
    answers.push_back(suites->effect->abort(call.effect()));
    return kOfxStatOK;
  });
  start();
  auto instance = makeInstance();
  RenderRequest request = smallRequest();
  request.abortFlag = &stop;
  ASSERT_EQ(instance->render(request), kOfxStatOK);
  EXPECT_EQ(answers, (std::vector<int>{0, 1}));
  answers.clear();
  // The flag is still true at this point, but this request carries no pointer to it.
  ASSERT_EQ(instance->render(smallRequest()), kOfxStatOK);
  EXPECT_EQ(answers, (std::vector<int>{0, 0})) << "the flag belongs to the render it came with";
}

// Does nothing, since the test looks just at how many threads were asked for and launched.
void touch(unsigned, unsigned, void*) {}

TEST_F(RenderTest, MultiThreadCallsAreCountedForTheInstanceThatMadeThem) {
  HostSettings settings;
  // Fewer processors than the 7 threads the plug-in requests, so the count launched is capped at 3
  // while the count requested is recorded as asked.
  settings.numCPUs = 3;
  script.on(kOfxImageEffectActionRender,
            [&](const ActionCall&) { return suites->thread->multiThread(touch, 7, nullptr); });
  start(settings);
  auto rendered = makeInstance();
  // A second instance that does not render, to show that the calls are not booked to the host as a
  // whole.
  auto idle = makeInstance();
  ASSERT_EQ(rendered->render(smallRequest()), kOfxStatOK);
  auto calls = rendered->counters().multiThreadCalls;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].requested, 7u);
  EXPECT_EQ(calls[0].launched, 3u);
  EXPECT_TRUE(idle->counters().multiThreadCalls.empty());
}

// Two instances on two caller threads at once: each gets its own images, values and counts.
struct Band {
  // What the threads of one render share through the void pointer. It lives on the render
  // handler's stack, which works because multiThread returns after its threads have finished.
  OfxPropertySetHandle output;
  const OfxPropertySuiteV1* props;
  double value;
};

void fillRows(unsigned index, unsigned count, void* arg) {
  auto* band = static_cast<Band*>(arg);
  int bounds[4];
  int rowBytes = 0;
  void* data = nullptr;
  band->props->propGetIntN(band->output, kOfxImagePropBounds, 4, bounds);
  band->props->propGetInt(band->output, kOfxImagePropRowBytes, 0, &rowBytes);
  band->props->propGetPointer(band->output, kOfxImagePropData, 0, &data);
  // Rows are dealt out in turn: with 4 threads, index 1 takes rows 1, 5, 9 and so on. No two
  // threads write the same row, so no lock is needed.
  for (int y = bounds[1] + int(index); y < bounds[3]; y += int(count)) {
    auto* row = reinterpret_cast<float*>(static_cast<char*>(data) + (y - bounds[1]) * rowBytes);
    // One float per pixel, which holds because both instances are set to Alpha output.
    for (int x = 0; x < bounds[2] - bounds[0]; ++x) row[x] = float(band->value);
  }
}

TEST_F(RenderTest, InstancesRenderAtTheSameTimeWithoutSharingState) {
  HostSettings settings;
  settings.numCPUs = 4;
  script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
    defineClip(call, "Source");
    defineClip(call, "Output");
    // The render handler looks this parameter up by name, so it has to be defined here.
    defineParam(call, kOfxParamTypeDouble, "level");
    return kOfxStatOK;
  });
  // Two caller threads run this handler at the same time, so its working data is local and nothing
  // captured is written to.
  script.on(kOfxImageEffectActionRender, [&](const ActionCall& call) {
    OfxParamSetHandle paramSet = nullptr;
    suites->effect->getParamSet(call.effect(), &paramSet);
    OfxParamHandle level = nullptr;
    suites->param->paramGetHandle(paramSet, "level", &level, nullptr);
    Band band{nullptr, suites->property, 0.0};
    double time = 0;
    suites->property->propGetDouble(call.inArgs, kOfxPropTime, 0, &time);
    // The value is read before the threads start, so they find it ready in the band and make no
    // parameter calls themselves.
    suites->param->paramGetValueAtTime(level, time, &band.value);
    suites->effect->clipGetImage(clip(call, "Output"), time, nullptr, &band.output);
    OfxStatus status = suites->thread->multiThread(fillRows, 4, &band);
    // The image is released after multiThread has returned, as the threads read its properties and
    // write its pixels until then.
    suites->effect->clipReleaseImage(band.output);
    return status;
  });
  start(settings);
  auto a = makeInstance(), b = makeInstance();
  a->setOutputFormat(BitDepth::Float, Components::Alpha);
  b->setOutputFormat(BitDepth::Float, Components::Alpha);
  // Keys of 0 at time 0 and 100 at time 100 make the value equal the frame number, so a frame
  // drawn with the wrong time is recognisable.
  a->setParamKeys("level", {{0.0, 0.0}, {100.0, 100.0}});
  // A constant outside the 0 to 19 the other instance draws, so pixels or values mixed up between
  // the two would show.
  b->setParam("level", -1.0);
  RenderRequest request;
  request.window = {0, 0, 64, 64};
  OfxStatus statusA = kOfxStatFailed, statusB = kOfxStatFailed;
  std::thread first([&] {
    for (int frame = 0; frame < 20 && statusA != kOfxStatErrFatal; ++frame) {
      // Both threads read the shared request; the one that changes the time works on its own copy.
      RenderRequest r = request;
      r.time = frame;
      statusA = a->render(r);
      // The last pixel lies in a row of the last of four threads, as 63 % 4 = 3, so it also shows
      // that the thread did its share. A wrong value ends the loop with a status that the check
      // after the join reports.
      if (*a->outputImage().pixel<float>(63, 63) != float(frame)) statusA = kOfxStatErrFatal;
    }
  });
  std::thread second([&] {
    for (int frame = 0; frame < 20 && statusB != kOfxStatErrFatal; ++frame) {
      statusB = b->render(request);
      if (*b->outputImage().pixel<float>(0, 0) != -1.0f) statusB = kOfxStatErrFatal;
    }
  });
  // Both joins must come before the statuses and counters are read, since the threads write them
  // without a lock.
  first.join();
  second.join();
  EXPECT_EQ(statusA, kOfxStatOK);
  EXPECT_EQ(statusB, kOfxStatOK);
  EXPECT_EQ(a->counters().multiThreadCalls.size(), 20u);
  EXPECT_EQ(b->counters().imageFetches["Output"], 20);
  EXPECT_EQ(a->counters().unreleasedImages + b->counters().unreleasedImages, 0);
}

// ---- the instance's own properties and lifecycle --------------------------------------------

TEST_F(RenderTest, TheInstanceDescribesItsProjectAndKeepsThePlugInsData) {
  start();
  InstanceOptions options;
  options.projectSize = {640.0, 480.0};
  options.pixelAspectRatio = 1.5;
  auto instance = makeInstance(options);
  // The host's view of the same set the plug-in reaches through the property suite, so the pointer
  // stored below can be read back here.
  const PropertySet& p = instance->properties();
  EXPECT_EQ(p.getString(kOfxImageEffectPropContext), kOfxImageEffectContextFilter);
  EXPECT_EQ(p.getDoubles(kOfxImageEffectPropProjectSize), (std::vector<double>{640.0, 480.0}));
  EXPECT_EQ(p.getDouble(kOfxImageEffectPropProjectPixelAspectRatio), 1.5);
  EXPECT_EQ(p.getString(kOfxPropType), kOfxTypeImageEffectInstance);
  OfxPropertySetHandle set = nullptr;
  suites->effect->getPropertySet(instance->handle(), &set);
  int mine = 0;
  ASSERT_EQ(suites->property->propSetPointer(set, kOfxPropInstanceData, 0, &mine), kOfxStatOK);
  EXPECT_EQ(p.getPointer(kOfxPropInstanceData), &mine);
  OfxImageClipHandle none = nullptr;
  // No clip of that name was defined, so the lookup is refused.
  EXPECT_EQ(suites->effect->clipGetHandle(instance->handle(), "Matte", &none, nullptr),
            kOfxStatErrUnknown);
}

TEST_F(RenderTest, AFailedCreateLeavesNoInstanceToDestroy) {
  script.on(kOfxActionCreateInstance, [](const ActionCall&) { return kOfxStatErrMemory; });
  start();
  {
    // Built directly, so that the status of create() can be checked and the instance ends with
    // this block.
    Instance instance(*plugin);
    EXPECT_EQ(instance.create(), kOfxStatErrMemory);
    EXPECT_FALSE(instance.created());
    EXPECT_THROW(instance.render(smallRequest()), std::logic_error);
  }
  // Read after the block has closed, because the destructor is the place where a destroy action
  // could still have been sent.
  for (const std::string& action : script.received()) EXPECT_NE(action, kOfxActionDestroyInstance);
}

TEST_F(RenderTest, DestroyIsSentWhenACreatedInstanceGoes) {
  start();
  makeInstance().reset();
  // Being last in the list, it also shows that nothing was sent to the instance after it.
  EXPECT_EQ(script.received().back(), kOfxActionDestroyInstance);
}

TEST_F(RenderTest, OtherActionsGetTheirArgumentSets) {
  script.on(kOfxImageEffectActionGetRegionOfDefinition, [&](const ActionCall& call) {
    const double rod[4] = {-1.0, -2.0, 3.0, 4.0};
    // The status of setting the property doubles as the plug-in's answer to the action.
    return props().propSetDoubleN(call.outArgs, kOfxImageEffectPropRegionOfDefinition, 4, rod);
  });
  start();
  auto instance = makeInstance();
  ActionResult rod = instance->runAction(kOfxImageEffectActionGetRegionOfDefinition);
  ASSERT_EQ(rod.status, kOfxStatOK);
  EXPECT_TRUE(rod.outArgs->wasSet(kOfxImageEffectPropRegionOfDefinition));
  // Index 3 is y2, the last of the four numbers the handler wrote.
  EXPECT_EQ(rod.outArgs->getDouble(kOfxImageEffectPropRegionOfDefinition, 3), 4.0);

  // Unanswered: the status says so and nothing was written.
  ActionResult identity = instance->runAction(kOfxImageEffectActionIsIdentity);
  EXPECT_EQ(identity.status, kOfxStatReplyDefault);
  // The host lists the argument names in advance, so their presence proves nothing; wasSet tells
  // whether the plug-in wrote to them.
  for (const std::string& name : identity.outArgs->names()) {
    EXPECT_FALSE(identity.outArgs->wasSet(name)) << name;
  }
  // Per-clip arguments: inputs only for regions of interest, every clip for preferences.
  ActionResult roi = instance->runAction(kOfxImageEffectActionGetRegionsOfInterest);
  EXPECT_TRUE(roi.outArgs->has("OfxImageClipPropRoI_Source"));
  EXPECT_FALSE(roi.outArgs->has("OfxImageClipPropRoI_Output"));
  ActionResult preferences = instance->runAction(kOfxImageEffectActionGetClipPreferences);
  // This action takes no input arguments, so there is no set at all rather than an empty one.
  EXPECT_EQ(preferences.inArgs, nullptr);
  // The plug-in did not answer, so this is the value the host filled in beforehand: the 8-bit
  // default of the output.
  EXPECT_EQ(preferences.outArgs->getString("OfxImageClipPropDepth_Output"), kOfxBitDepthByte);
  EXPECT_TRUE(preferences.outArgs->has("OfxImageClipPropComponents_Source"));
}

}  // namespace
}  // namespace host_test
