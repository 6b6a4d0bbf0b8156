// Hosts that fail the plug-in around a render or at load: every suite missing in turn, image
// fetches failing with each status, the multithread call failing, abort at every row, and every
// other suite call the plug-in makes failing. Each answers a status, never a crash, and the
// bundle renders the frame correctly once the host behaves again.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "bundle_session.h"
#include "hostile_case.h"
#include "ofxImageEffect.h"

namespace robust {
namespace {

// The frame from scratch in a host that behaves: what must hold after every case.
void expectCleanRoadRenders() {
  BundleSession clean;
  const StepResult r = clean.runToRender();
  ASSERT_TRUE(succeeded(r.status)) << r.step << ": " << statusText(r.status);
  EXPECT_TRUE(clean.renderedAsReference());
}

// Renders again in the same session once the host behaves.
void expectNextRenderCorrect(BundleSession& session) {
  session.interposer().disarm();
  ASSERT_EQ(session.render(), kOfxStatOK);
  EXPECT_TRUE(session.renderedAsReference());
  EXPECT_EQ(session.unreleasedImages(), 0);
}

// --- Suites ----------------------------------------------------------------------------------

struct SuiteCase {
  const char* suite;
  bool hostDrawsOverlays;
  OfxStatus loadAnswer;
};

void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.suite; }

class SuiteMissing : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SuiteMissing, LoadAnswersAndTheNextHostRenders) {
  const SuiteCase& c = GetParam();
  {
    recurva::host::HostSettings settings = BundleSession::hostSettings();
    settings.missingSuites = {c.suite};
    settings.supportsOverlays = c.hostDrawsOverlays;
    BundleSession session(settings);
    const StepResult r = session.runToRender();
    if (succeeded(c.loadAnswer)) {
      // A suite the plug-in never calls: the whole road goes through.
      ASSERT_EQ(r.step, kOfxImageEffectActionRender);
      ASSERT_EQ(r.status, kOfxStatOK);
      EXPECT_TRUE(session.renderedAsReference());
    } else {
      EXPECT_EQ(r.step, kOfxActionLoad);
      EXPECT_EQ(r.status, c.loadAnswer);
    }
    std::cout << "  without " << c.suite << (c.hostDrawsOverlays ? " (host draws overlays)" : "")
              << " -> " << r.step << ": " << statusText(r.status) << "\n";
  }
  expectCleanRoadRenders();
}

INSTANTIATE_TEST_SUITE_P(
    EachInTurn, SuiteMissing,
    ::testing::Values(SuiteCase{kOfxImageEffectSuite, false, kOfxStatErrMissingHostFeature},
                      SuiteCase{kOfxPropertySuite, false, kOfxStatErrMissingHostFeature},
                      SuiteCase{kOfxParameterSuite, false, kOfxStatErrMissingHostFeature},
                      SuiteCase{kOfxMemorySuite, false, kOfxStatErrMissingHostFeature},
                      SuiteCase{kOfxMultiThreadSuite, false, kOfxStatErrMissingHostFeature},
                      SuiteCase{kOfxMessageSuite, false, kOfxStatErrMissingHostFeature},
                      // Needed only by a host that draws overlays.
                      SuiteCase{kOfxInteractSuite, true, kOfxStatErrMissingHostFeature},
                      SuiteCase{kOfxInteractSuite, false, kOfxStatOK}),
    [](const ::testing::TestParamInfo<SuiteCase>& info) {
      return std::string(info.param.suite) + (info.param.hostDrawsOverlays ? "WithOverlays" : "");
    });

// --- Image fetches ---------------------------------------------------------------------------

// Every status a host might answer clipGetImage with, the replies included.
const OfxStatus kFetchStatuses[] = {
    kOfxStatFailed,         kOfxStatErrFatal,    kOfxStatErrUnknown, kOfxStatErrMissingHostFeature,
    kOfxStatErrUnsupported, kOfxStatErrExists,   kOfxStatErrFormat,  kOfxStatErrMemory,
    kOfxStatErrBadHandle,   kOfxStatErrBadIndex, kOfxStatErrValue,   kOfxStatReplyYes,
    kOfxStatReplyNo,        kOfxStatReplyDefault};

bool isReply(OfxStatus status) {
  return status == kOfxStatReplyYes || status == kOfxStatReplyNo || status == kOfxStatReplyDefault;
}

class ImageFetchFails : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageFetchFails, WithEachStatus) {
  const std::string clip = GetParam();
  for (OfxStatus status : kFetchStatuses) {
    SCOPED_TRACE(clip + " fetch answers " + statusText(status));
    BundleSession session;
    session.interposer().arm({}, {{{kOfxImageEffectActionRender, "clipGetImage", clip}, status}});
    const StepResult r = session.runToRender();
    ASSERT_EQ(r.step, kOfxImageEffectActionRender);
    std::cout << "  " << clip << " fetch answers " << statusText(status) << " -> "
              << statusText(r.status) << "\n";
    EXPECT_EQ(session.unreleasedImages(), 0);
    if (clip == kOfxImageEffectSimpleSourceClipName &&
        (status == kOfxStatFailed || isReply(status))) {
      // No source image, as for an unconnected clip: samples are zero.
      EXPECT_EQ(r.status, kOfxStatOK);
      EXPECT_TRUE(session.windowTransparentBlack());
    } else if (status == kOfxStatFailed || isReply(status)) {
      // No output image to render into: a failure, with nothing written.
      EXPECT_FALSE(succeeded(r.status));
      EXPECT_TRUE(session.outputUntouched());
    } else {
      // The host's own error comes back to it.
      EXPECT_EQ(r.status, status);
      EXPECT_TRUE(session.outputUntouched());
    }
    expectNextRenderCorrect(session);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ImageFetchFails,
                         ::testing::Values(kOfxImageEffectSimpleSourceClipName,
                                           kOfxImageEffectOutputClipName),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// --- Layouts ---------------------------------------------------------------------------------

// Output rows whose length is not a whole number of samples would put 16- and 32-bit samples
// off their alignment: the render refuses the image instead of touching it.
TEST(MisalignedRows, AreRefusedAndTheNextRenderIsWhole) {
  for (const render_test::PixelFormat& format : render_test::kAllPixelFormats) {
    SCOPED_TRACE(format.name);
    BundleSession session(BundleSession::hostSettings(), format);
    session.setOutputRowPadding(1);
    const StepResult r = session.runToRender();
    ASSERT_EQ(r.step, kOfxImageEffectActionRender);
    if (format.bytesPerSample() == 1) {
      EXPECT_EQ(r.status, kOfxStatOK);
      EXPECT_TRUE(session.renderedAsReference());
    } else {
      std::cout << "  " << format.name << " rows one byte longer -> " << statusText(r.status)
                << "\n";
      EXPECT_EQ(r.status, kOfxStatErrFormat);
      EXPECT_TRUE(session.outputUntouched());
      EXPECT_EQ(session.unreleasedImages(), 0);
      session.setOutputRowPadding(-1);
      expectNextRenderCorrect(session);
    }
  }
}

// --- Threads ---------------------------------------------------------------------------------

// A frame large enough for the processor to split it over several host threads (it gives a
// thread no less than 4096 pixels).
void useSplitFrame(BundleSession& session) {
  session.setup().outputBounds = {0, 0, 160, 90};
  session.setup().window = {2, 3, 158, 88};
}

TEST(MultiThreadFails, WithEachStatusTheRenderAnswersIt) {
  const OfxStatus statuses[] = {kOfxStatFailed,        kOfxStatErrFatal,  kOfxStatErrUnknown,
                                kOfxStatErrMemory,     kOfxStatErrExists, kOfxStatErrValue,
                                kOfxStatErrUnsupported};
  for (OfxStatus status : statuses) {
    SCOPED_TRACE(statusText(status));
    BundleSession session;
    useSplitFrame(session);
    session.interposer().arm({}, {{{kOfxImageEffectActionRender, "multiThread", ""}, status}});
    const StepResult r = session.runToRender();
    ASSERT_EQ(r.step, kOfxImageEffectActionRender);
    EXPECT_EQ(session.interposer().faultsApplied(), 1);
    std::cout << "  multiThread answers " << statusText(status) << " -> " << statusText(r.status)
              << "\n";
    EXPECT_EQ(r.status, status);
    EXPECT_TRUE(session.outputUntouched());  // no band ran
    EXPECT_EQ(session.unreleasedImages(), 0);
    expectNextRenderCorrect(session);
  }
}

// A host that cannot say how many CPUs it has gets one band on the calling thread.
TEST(MultiThreadFails, CpuCountUnknownRendersOnOneThread) {
  BundleSession session;
  useSplitFrame(session);
  session.interposer().arm(
      {}, {{{kOfxImageEffectActionRender, "multiThreadNumCPUs", ""}, kOfxStatFailed}});
  const StepResult r = session.runToRender();
  ASSERT_EQ(r.status, kOfxStatOK);
  EXPECT_TRUE(session.renderedAsReference());
  EXPECT_GT(session.interposer().faultsApplied(), 0);
  EXPECT_EQ(session.interposer().suiteCalls().count(
                SuiteCall{kOfxImageEffectActionRender, "multiThread", ""}),
            0u);
}

// --- Abort -----------------------------------------------------------------------------------

class AbortAtEveryRow : public ::testing::TestWithParam<unsigned> {};

TEST_P(AbortAtEveryRow, StopsBetweenRowsAndTheNextRenderIsWhole) {
  recurva::host::HostSettings settings = BundleSession::hostSettings();
  settings.numCPUs = GetParam();
  BundleSession session(settings);
  if (GetParam() > 1) useSplitFrame(session);
  ASSERT_EQ(session.runToRender().status, kOfxStatOK);
  ASSERT_TRUE(session.renderedAsReference());
  const int rows = session.setup().window.y2 - session.setup().window.y1;
  for (int poll = 0; poll <= rows; ++poll) {
    SCOPED_TRACE("abort from poll " + std::to_string(poll));
    session.interposer().abortFromPoll(poll);
    const OfxStatus status = session.render();
    EXPECT_EQ(status, kOfxStatOK);
    const ::testing::AssertionResult rowsOk = session.rowsCompleteOrUntouched();
    EXPECT_TRUE(rowsOk);
    if (poll == 0 || poll == rows) {
      std::cout << "  " << GetParam() << " threads, abort from poll " << poll << " -> "
                << statusText(status) << ", " << rowsOk.message() << "\n";
    }
    EXPECT_EQ(session.unreleasedImages(), 0);
    expectNextRenderCorrect(session);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, AbortAtEveryRow, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

// --- Every other call ------------------------------------------------------------------------

// Each suite call the plug-in makes on its road, failing with each status in turn (image
// fetches, threads and abort have their own tables above).
TEST(HostileSuiteCalls, EveryCallFailsWithEachStatus) {
  const OfxStatus statuses[] = {kOfxStatFailed, kOfxStatErrUnknown, kOfxStatErrBadHandle,
                                kOfxStatErrMemory, kOfxStatErrValue};
  int cases = 0;
  for (const SuiteCall& call : recordedUses().calls) {
    if (call.function == "clipGetImage" || call.function == "multiThread" ||
        call.function == "abort") {
      continue;
    }
    for (OfxStatus status : statuses) {
      ++cases;
      const CaseOutcome outcome =
          runHostileCase(call.phase, {}, {{call, status}}, WhenRendered::kAsReference);
      std::cout << "  " << call << " answers " << statusText(status) << " -> " << outcome.answer
                << "\n";
      EXPECT_TRUE(outcome.failures.empty()) << call << " answers " << statusText(status) << " -> "
                                            << outcome.answer << ": " << outcome.failures;
    }
  }
  std::cout << cases << " call cases\n";
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace robust
