// The preview's render gate: the newest render of a view stops the older one, and renders
// beyond the limit are turned away at once instead of waiting.
#include <gtest/gtest.h>

#include "preview_renderer.h"

namespace preview_test {
namespace {

using recurva::cli::preview::RenderGate;

TEST(RenderGate, ANewerRenderOfAViewStopsTheOlderOne) {
  RenderGate gate(4);
  const auto older = gate.admit("page");
  const auto other = gate.admit("another page");
  const auto unnamed = gate.admit("");
  ASSERT_TRUE(older && other && unnamed);
  EXPECT_FALSE(older->abortFlag()->load());
  const auto newer = gate.admit("page");
  ASSERT_TRUE(newer);
  EXPECT_TRUE(older->abortFlag()->load());
  EXPECT_FALSE(newer->abortFlag()->load());
  EXPECT_FALSE(other->abortFlag()->load()) << "views are apart";
  EXPECT_FALSE(unnamed->abortFlag()->load()) << "a render without a view is never overtaken";
}

TEST(RenderGate, TurnsAwayRendersBeyondTheLimitUntilOneEnds) {
  RenderGate gate(2);
  auto first = gate.admit("");
  const auto second = gate.admit("");
  EXPECT_FALSE(gate.admit(""));
  first.reset();
  EXPECT_TRUE(gate.admit(""));
}

TEST(RenderGate, ARenderTurnedAwayStillStopsTheOlderOneOfItsView) {
  RenderGate gate(1);
  const auto older = gate.admit("page");
  EXPECT_FALSE(gate.admit("page"));
  EXPECT_TRUE(older->abortFlag()->load()) << "what it shows is stale either way";
}

// A view's entry goes with its last render: the next render of the view starts afresh.
TEST(RenderGate, AnEndedRenderIsNotStoppedByTheNextOne) {
  RenderGate gate(2);
  const std::atomic<bool>* flag = nullptr;
  {
    const auto done = gate.admit("page");
    flag = done->abortFlag();
  }
  const auto next = gate.admit("page");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->abortFlag()->load());
  (void)flag;
}

}  // namespace
}  // namespace preview_test
