// What a hostile or careless client can do to the preview, with bounds loose enough for a busy
// sanitized build and tight enough to fail where the server has no defence: a header flood is
// refused before memory grows, slow clients neither hold up others nor stay, renders beyond the
// limit are turned away, a render whose client left is stopped, and SIGTERM ends it promptly
// whatever it is doing. (preview_attacks measures the same against the goals.)
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "cli/image_fixtures.h"
#include "cli/temp_folder.h"
#include "preview_attacks.h"

namespace preview_test {
namespace {

using cli_test::TempFolder;
using Clock = std::chrono::steady_clock;

TEST(PreviewAttack, AHeaderFloodIsRefusedBeforeMemoryGrows) {
  TempFolder folder;
  PreviewSession session({}, folder.path().string());
  // Without a limit the server takes all 64 MiB (and grows by as much or more) and never
  // answers.
  const FloodResult flood = floodHeaders(session, 64L << 20, 60.0);
  EXPECT_TRUE(flood.status == 431 || flood.status == 400) << "answer " << flood.status;
  EXPECT_LT(flood.growthKiB, 32L << 10);
  const httplib::Result after = session.get("/api/effect");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(PreviewAttack, SlowClientsHoldUpNobodyAndAreCutOff) {
  TempFolder folder;
  PreviewSession session({}, folder.path().string());
  // The server gives a request a few seconds; the slow ones would take minutes.
  const SlowClientsResult slow = slowClients(session, 200, 6.0);
  EXPECT_EQ(slow.opened, 200);
  EXPECT_GT(slow.asked, 0);
  EXPECT_EQ(slow.answered, slow.asked) << "the legitimate client waited for the slow ones";
  EXPECT_LT(slow.slowestMs, 2000.0);
  EXPECT_EQ(slow.stillOpen, 0) << "slow clients are cut off";
}

TEST(PreviewAttack, SigtermUnderAttackEndsItPromptly) {
  TempFolder folder;
  PreviewSession session({}, folder.path().string());
  const StopResult stop = stopUnderAttack(session, 200);
  EXPECT_EQ(stop.exitStatus, 0);
  EXPECT_LT(stop.seconds, 3.0);
}

// Every render reserves the memory it takes out of --max-memory. The budget here just holds a
// full-size render of the source (the start check): a full-size supersampled render or save,
// whose sums take a double per sample, could never run and is refused as too large with the
// budget named, and nothing is written; the page's renders and a full-size one are answered.
TEST(PreviewAttack, ARenderLargerThanTheMemoryBudgetIsRefusedAsTooLarge) {
  TempFolder folder;
  // 512 x 512 RGBA, 8 bits: the libraries' 256M, the picture's 1M and a full-size render's
  // 5.75M fit 264M; supersampled, the render takes 9M more.
  cli_test::writeFixture(folder.file("in.png"), 512, 512, 4, OIIO::TypeDesc::UINT8);
  PreviewSession session({"in.png", "--max-memory", "264M"}, folder.path().string());
  const auto answered = [](const httplib::Result& response) {
    return response ? response->status : 0;
  };
  EXPECT_EQ(answered(session.get("/api/render", {{"scale", "0.25"}})), 200);

  const httplib::Result render = session.get("/api/render", {{"supersample", "2"}});
  ASSERT_TRUE(render);
  EXPECT_EQ(render->status, 413);
  EXPECT_NE(render->body.find("too large"), std::string::npos) << render->body;
  EXPECT_NE(render->body.find("(--max-memory 264M)"), std::string::npos) << render->body;
  EXPECT_EQ(std::count(render->body.begin(), render->body.end(), '\n'), 1) << render->body;

  const httplib::Result save =
      session.client()->Post(session.target("/api/save", {{"supersample", "2"}}), "", "text/plain");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->status, 413);
  EXPECT_NE(save->body.find("too large"), std::string::npos) << save->body;
  EXPECT_FALSE(std::filesystem::exists(folder.file("in-recurva.png")));

  // The refused ones reserved nothing.
  EXPECT_EQ(answered(session.get("/api/render", {})), 200);
  EXPECT_EQ(answered(session.get("/api/render", {{"scale", "0.25"}, {"supersample", "2"}})), 200);
}

// Renders that end only when stopped hold the server's render places; small renders tell
// when they are all taken (503).
class EndlessRenders : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void start(const std::vector<std::string>& options) {
    writeBigPicture(folder.file("in.exr"));
    std::vector<std::string> arguments = {"in.exr"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    session = std::make_unique<PreviewSession>(arguments, folder.path().string());
  }
  void TearDown() override {
    for (const int fd : endless) {
      if (fd >= 0) close(fd);
    }
  }

  // Starts `count` endless renders, each on a connection of its own.
  void startEndless(int count) {
    for (int i = 0; i < count; ++i) {
      endless.push_back(startRequest(*session, session->target("/api/render", endlessRender())));
      ASSERT_GE(endless.back(), 0);
    }
  }
  // The status small renders come to within `seconds`: the first that is `wanted`, else the
  // last one seen. An endless render turned away (503) while a small one held a place is
  // started again, so that the endless ones come to hold every place they can.
  int smallRenderUntil(int wanted, double seconds) {
    return renderUntil(wanted, seconds, {{"scale", "0.0625"}, {"region", "0,0,1,1"}});
  }
  // The same for renders of `params` (or what `path` answers for them); the reason of the last
  // refusal goes into `reason`.
  int renderUntil(int wanted, double seconds, const Params& params, std::string* reason = nullptr,
                  const char* path = "/api/render") {
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (status != wanted && Clock::now() < deadline) {
      for (int& fd : endless) {
        pollfd answered{fd, POLLIN, 0};
        if (poll(&answered, 1, 0) == 1) {
          close(fd);
          fd = startRequest(*session, session->target("/api/render", endlessRender()));
        }
      }
      // One pixel: admitted before the endless ones, it must not hold its place for long on a
      // machine they keep busy.
      const httplib::Result response = session->get(path, params);
      status = response ? response->status : 0;
      if (reason != nullptr && response) *reason = response->body;
      if (status != wanted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
  }

  TempFolder folder;
  std::unique_ptr<PreviewSession> session;
  std::vector<int> endless;
};

// A budget that holds one endless render (full size, supersampled) and little beside it: a
// render at full scale, of one pixel but with the whole source, is turned away as busy while it
// runs; a small one is answered beside it.
class EndlessRendersInABudget : public EndlessRenders {
 protected:
  // The libraries' 256M, the picture's 48M and the endless render's 420M; a render at full
  // scale holds two copies of the source, 96M.
  void SetUp() override { start({"--max-memory", "768M"}); }
};

TEST_F(EndlessRendersInABudget, ARenderWhoseMemoryTheRunningOnesHoldIsTurnedAway) {
  startEndless(1);
  std::string reason;
  EXPECT_EQ(renderUntil(503, 30.0, {{"region", "0,0,1,1"}}, &reason), 503);
  EXPECT_NE(reason.find("memory"), std::string::npos) << reason;
  EXPECT_EQ(smallRenderUntil(200, 30.0), 200);
}

// The source's picture at full scale holds copies of the source as a render would: turned
// away as busy while the endless render holds the memory, shown at a small scale beside it.
TEST_F(EndlessRendersInABudget, ASourcePictureWhoseMemoryTheRunningOnesHoldIsTurnedAway) {
  startEndless(1);
  std::string reason;
  EXPECT_EQ(renderUntil(503, 30.0, {}, &reason, "/api/source.png"), 503);
  EXPECT_NE(reason.find("memory"), std::string::npos) << reason;
  EXPECT_EQ(renderUntil(200, 30.0, {{"scale", "0.0625"}}, nullptr, "/api/source.png"), 200);
}

TEST_F(EndlessRenders, BeyondFourAtOnceRendersAreTurnedAway) {
  startEndless(4);
  EXPECT_EQ(smallRenderUntil(503, 30.0), 503) << "four renders at once are the most";
}

TEST_F(EndlessRenders, ARenderWhoseClientLeftIsStopped) {
  startEndless(4);
  ASSERT_EQ(smallRenderUntil(503, 30.0), 503);
  for (const int fd : endless) close(fd);
  endless.clear();
  // Left running, they would take every place for minutes.
  EXPECT_EQ(smallRenderUntil(200, 20.0), 200);
}

TEST_F(EndlessRenders, SigtermWhileRenderingEndsItPromptly) {
  startEndless(4);
  ASSERT_EQ(smallRenderUntil(503, 30.0), 503);
  const auto start = Clock::now();
  const cli_test::CommandResult ended = session->stop(SIGTERM);
  EXPECT_EQ(ended.exitStatus, 0) << ended.err;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
  // Stopped, not cut off: each client has its whole answer. Under AddressSanitizer a render
  // may take longer to come to its stop than the stop waits (then its client is cut off
  // before any byte of an answer, never within one).
  for (const int fd : endless) {
    const int status = wholeAnswerOf(fd, 5.0);
#if defined(__SANITIZE_ADDRESS__)
    if (status == 0) continue;
#endif
    EXPECT_EQ(status, 204);
  }
}

}  // namespace
}  // namespace preview_test
