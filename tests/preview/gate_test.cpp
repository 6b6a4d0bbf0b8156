// The preview's render gate: the newest render of a view stops the older one, and renders
// beyond the limit are turned away at once instead of waiting; and the sources its renderer
// keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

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

// Requests overtake each other on the way: a render numbered before the one of its view that
// is running is stopped from the start and stops nothing; numbered after, it stops the running
// one as any newer render does. Without numbers on both, the one that comes last wins.
TEST(RenderGate, ARenderNumberedBeforeTheRunningOneOfItsViewIsOvertakenAlready) {
  struct Case {
    const char* what;
    long long running, coming;
    bool comingStopped, runningStopped;
  };
  const long long none = RenderGate::kNoSequence;
  for (const Case& c : std::vector<Case>{
           {"numbered before", 7, 6, true, false},
           {"numbered after", 7, 8, false, true},
           {"the same number", 7, 7, false, true},
           {"0 before 1", 1, 0, true, false},
           {"the running one has none", none, 3, false, true},
           {"the coming one has none", 3, none, false, true},
       }) {
    SCOPED_TRACE(c.what);
    RenderGate gate(4);
    const auto running = gate.admit("page", c.running);
    const auto coming = gate.admit("page", c.coming);
    ASSERT_TRUE(running && coming);
    EXPECT_EQ(coming->abortFlag()->load(), c.comingStopped);
    EXPECT_EQ(running->abortFlag()->load(), c.runningStopped);
  }
  // One overtaken from the start leaves the running one the view's: the next stops it.
  RenderGate gate(4);
  const auto running = gate.admit("page", 5);
  { const auto late = gate.admit("page", 4); }
  EXPECT_FALSE(running->abortFlag()->load());
  const auto next = gate.admit("page", 6);
  EXPECT_TRUE(running->abortFlag()->load());
  EXPECT_FALSE(next->abortFlag()->load());
}

// A view's entry goes with its last render: the next render of the view starts afresh and
// leaves the ended one alone.
TEST(RenderGate, AnEndedRenderIsNotStoppedByTheNextOne) {
  RenderGate gate(2);
  std::shared_ptr<const std::atomic<bool>> ended;
  {
    const auto done = gate.admit("page");
    ended = done->sharedAbortFlag();
  }
  const auto next = gate.admit("page");
  ASSERT_TRUE(next);
  EXPECT_FALSE(ended->load()) << "the ended render's entry was left behind";
  EXPECT_FALSE(next->abortFlag()->load());
}

// An older render that ends after a newer one of its view took over leaves the newer one's
// entry: the render after them still stops the newer one.
TEST(RenderGate, AnOlderRenderEndingKeepsTheNewerOnesEntry) {
  RenderGate gate(4);
  auto older = gate.admit("page");
  const auto newer = gate.admit("page");
  ASSERT_TRUE(older && newer);
  older.reset();
  const auto third = gate.admit("page");
  ASSERT_TRUE(third);
  EXPECT_TRUE(newer->abortFlag()->load());
  EXPECT_FALSE(third->abortFlag()->load());
}

// A stop stops every render running, of every view and of none, and admits no more.
TEST(RenderGate, StopAllStopsEveryRenderAndAdmitsNoMore) {
  RenderGate gate(4);
  const auto viewed = gate.admit("page");
  const auto unnamed = gate.admit("");
  ASSERT_TRUE(viewed && unnamed);
  gate.stopAll();
  EXPECT_TRUE(viewed->abortFlag()->load());
  EXPECT_TRUE(unnamed->abortFlag()->load());
  EXPECT_FALSE(gate.admit("other page"));
  EXPECT_FALSE(gate.admit(""));
}

// Each render reserves its bytes until its ticket goes: one that does not fit beside the
// renders running is turned away as busy, and one larger than all the memory is refused as too
// large however few run.
TEST(RenderGate, ReservesTheMemoryOfEachRenderBesideThoseRunning) {
  using Refusal = RenderGate::Refusal;
  constexpr std::uint64_t kMemory = 1000;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> running;
    std::uint64_t asked;
    Refusal expected;
  };
  const Case cases[] = {
      {"all of it, alone", {}, 1000, Refusal::kNone},
      {"what is left beside two", {300, 200}, 500, Refusal::kNone},
      {"a byte more than is left beside two", {300, 200}, 501, Refusal::kMemory},
      {"a byte beside one that holds all", {1000}, 1, Refusal::kMemory},
      {"more than all, alone", {}, 1001, Refusal::kTooLarge},
      {"more than all, beside one", {300}, 1001, Refusal::kTooLarge},
      {"the most bytes there are, alone", {}, ~std::uint64_t(0), Refusal::kTooLarge},
      {"the most bytes there are, beside one", {1}, ~std::uint64_t(0), Refusal::kTooLarge},
      {"the count before the memory", {100, 100, 100, 100}, 1, Refusal::kCount},
  };
  for (const Case& c : cases) {
    RenderGate gate(4, kMemory);
    std::vector<std::unique_ptr<RenderGate::Ticket>> running;
    for (const std::uint64_t bytes : c.running) {
      running.push_back(gate.admit("", RenderGate::kNoSequence, bytes));
      ASSERT_TRUE(running.back()) << c.name;
    }
    Refusal refusal = Refusal::kStopped;
    const auto ticket = gate.admit("", RenderGate::kNoSequence, c.asked, &refusal);
    EXPECT_EQ(refusal, c.expected) << c.name;
    EXPECT_EQ(ticket != nullptr, c.expected == Refusal::kNone) << c.name;
  }
}

TEST(RenderGate, AReservationGoesWithItsTicketAndARefusedRenderReservesNothing) {
  using Refusal = RenderGate::Refusal;
  const long long none = RenderGate::kNoSequence;
  RenderGate gate(4, 1000);
  auto large = gate.admit("", none, 700);
  auto small = gate.admit("page", none, 300);
  ASSERT_TRUE(large && small);
  Refusal refusal = Refusal::kNone;
  EXPECT_FALSE(gate.admit("", none, 1, &refusal));
  EXPECT_EQ(refusal, Refusal::kMemory);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(gate.admit("", none, 2000));
    EXPECT_FALSE(gate.admit("", none, 500));
  }
  large.reset();
  auto again = gate.admit("", none, 700);
  EXPECT_TRUE(again) << "the ended render's bytes are free again";
  // A render overtaken by the newer one of its view still holds its bytes until it ends.
  const auto newer = gate.admit("page", none, 1, &refusal);
  EXPECT_FALSE(newer);
  EXPECT_EQ(refusal, Refusal::kMemory);
  EXPECT_TRUE(small->abortFlag()->load());
  small.reset();
  again.reset();
  EXPECT_TRUE(gate.admit("", none, 1000)) << "all of it once every ticket has gone";
}

// A reservation beside the renders (a picture of the source) holds memory as a render does but
// takes no render's place: it fits four renders' places full, is refused for memory as they
// are, leaves no place taken when it goes, and is refused once the gate has stopped.
TEST(RenderGate, AReservationBesideTheRendersHoldsMemoryButNoRendersPlace) {
  using Refusal = RenderGate::Refusal;
  const long long none = RenderGate::kNoSequence;
  RenderGate gate(4, 1000);
  std::vector<std::unique_ptr<RenderGate::Ticket>> renders;
  for (int i = 0; i < 4; ++i) renders.push_back(gate.admit("", none, 100));
  Refusal refusal = Refusal::kStopped;
  auto picture = gate.reserve(600, &refusal);
  EXPECT_EQ(refusal, Refusal::kNone);
  ASSERT_TRUE(picture) << "four renders running take no memory it needs";
  EXPECT_FALSE(picture->abortFlag()->load());
  EXPECT_FALSE(gate.reserve(1, &refusal));
  EXPECT_EQ(refusal, Refusal::kMemory);
  EXPECT_FALSE(gate.reserve(1001, &refusal));
  EXPECT_EQ(refusal, Refusal::kTooLarge);
  renders.clear();
  EXPECT_FALSE(gate.admit("", none, 401, &refusal)) << "the picture's bytes are held";
  EXPECT_EQ(refusal, Refusal::kMemory);
  for (int i = 0; i < 4; ++i) renders.push_back(gate.admit("", none, 100));
  EXPECT_EQ(renders.size(), 4u);
  for (const auto& render : renders) EXPECT_TRUE(render) << "the picture took no place";
  gate.stopAll();
  EXPECT_FALSE(picture->abortFlag()->load()) << "nothing stops a picture";
  picture.reset();
  renders.clear();
  EXPECT_FALSE(gate.reserve(1, &refusal));
  EXPECT_EQ(refusal, Refusal::kStopped);
}

// A source that just passes the preview's start check (one full-size render fits the budget):
// the page's renders, scaled to the window, run four at once; a full-size one runs alone, and a
// full-size supersampled one, whose sums take a double per sample, never fits.
TEST(PreviewRenderer, TheRendersOfASourceThatJustFitsTheBudget) {
  using namespace recurva::cli;
  using Refusal = preview::RenderGate::Refusal;
  const long long none = RenderGate::kNoSequence;
  LoadedEffect effect;  // no plug-in: only the estimates are asked for
  SourceFile file;
  file.image = Image(1200, 800, 4, Depth::kFloat);
  file.windows = {0, 0, 1200, 800, 0, 0, 1200, 800};
  ImageHeader header;
  header.windows = file.windows;
  header.channels = 4;
  header.filePixelBytes = 16;
  const MemoryBudget budget{renderBytes(header, Depth::kFloat, RenderShape()), "just enough"};
  preview::PreviewRenderer renderer(effect, std::move(file));
  RenderGate gate(4, renderer.renderMemory(budget));

  preview::RenderQuery page;
  page.scale = 0.5;
  std::vector<std::unique_ptr<RenderGate::Ticket>> pages;
  for (int i = 0; i < 4; ++i) {
    pages.push_back(gate.admit("", none, renderer.renderOwnBytes(page)));
    EXPECT_TRUE(pages.back()) << "page render " << i;
  }
  pages.clear();

  preview::RenderQuery full;
  auto alone = gate.admit("", none, renderer.renderOwnBytes(full));
  ASSERT_TRUE(alone);
  Refusal refusal = Refusal::kNone;
  EXPECT_FALSE(gate.admit("", none, renderer.renderOwnBytes(full), &refusal));
  EXPECT_EQ(refusal, Refusal::kMemory) << "a second full-size render beside the first";

  preview::RenderQuery supersampled;
  supersampled.samplesPerSide = 4;
  EXPECT_FALSE(gate.admit("", none, renderer.renderOwnBytes(supersampled), &refusal));
  EXPECT_EQ(refusal, Refusal::kTooLarge);

  // A region's output and sums are its own pixels only: a part of the full-size picture,
  // supersampled, fits (its instance still holds all of the source).
  alone.reset();
  preview::RenderQuery part = supersampled;
  part.region = preview::Region{0, 0, 64, 64};
  EXPECT_TRUE(gate.admit("", none, renderer.renderOwnBytes(part), &refusal));
  EXPECT_EQ(refusal, Refusal::kNone);
}

// A client may ask for any number of scales: the renderer keeps the source at the last three
// it was asked for, and lets go of the others, however many scales come.
TEST(PreviewRenderer, KeepsTheSourceAtTheLastThreeScalesOnly) {
  using namespace recurva::cli;
  LoadedEffect effect;  // no plug-in: the sources are made from the file alone
  SourceFile file;
  file.image = Image(64, 48, 4, Depth::kByte);
  file.windows = {0, 0, 64, 48, 0, 0, 64, 48};
  preview::PreviewRenderer renderer(effect, std::move(file));
  constexpr int kScales = 40;
  std::vector<std::weak_ptr<const Source>> made;
  for (int i = 1; i <= kScales; ++i) made.push_back(renderer.sourceAt(i / double(kScales)));
  int held = 0;
  for (const std::weak_ptr<const Source>& source : made) held += !source.expired();
  EXPECT_EQ(held, 3) << "sources held after " << kScales << " scales";
  for (int i = kScales - 3; i < kScales; ++i) EXPECT_FALSE(made[i].expired()) << i;
  // A kept one is given again, not made anew.
  EXPECT_EQ(renderer.sourceAt(1.0), made.back().lock());
}

}  // namespace
}  // namespace preview_test
