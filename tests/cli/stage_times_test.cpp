// The benchmarks' stage figures: a wall timer counts the time during which any of its stage's
// timers lives, so renders that run at once do not add up to more than the run took.
#include "base/stage_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace {

using recurva::cli::Stage;
using recurva::cli::WallStageTimer;
using Clock = std::chrono::steady_clock;

// The render stage's total as the figures' file says.
double renderSeconds(const std::string& path) {
  setenv("RECURVA_STAGE_TIMES", path.c_str(), 1);
  recurva::cli::writeStageTimes();
  unsetenv("RECURVA_STAGE_TIMES");
  std::ifstream file(path);
  std::string name;
  double value = 0;
  while (file >> name >> value) {
    if (name == "render") return value;
  }
  ADD_FAILURE() << "no render figure in " << path;
  return 0;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// B lives within A's lifetime: the stage gains A's time, which is within what was measured
// around A and at least what was measured around B, not A's and B's together.
TEST(WallStageTimer, TimersAliveAtOnceCountTheirCommonTimeOnce) {
  const cli_test::TempFolder folder;
  const std::string figures = folder.file("stages");
  const double before = renderSeconds(figures);
  Clock::duration outer{}, inner{};
  {
    const Clock::time_point aStart = Clock::now();
    {
      const WallStageTimer a(Stage::kRender);
      std::thread other([&] {
        const Clock::time_point bStart = Clock::now();
        {
          const WallStageTimer b(Stage::kRender);
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        inner = Clock::now() - bStart;
      });
      other.join();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    outer = Clock::now() - aStart;
  }
  const double added = renderSeconds(figures) - before;
  EXPECT_LE(added, secondsOf(outer) + 1e-6);
  EXPECT_GE(added, secondsOf(inner) - 1e-6);
  EXPECT_LT(added, secondsOf(outer) + secondsOf(inner) - 0.05) << "B's time counted again";

  // Timers one after another each count.
  const double between = renderSeconds(figures);
  for (int i = 0; i < 2; ++i) {
    const WallStageTimer alone(Stage::kRender);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_GE(renderSeconds(figures) - between, 0.06 - 1e-6);
}

}  // namespace
