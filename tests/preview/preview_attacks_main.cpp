// The attacks on the preview, measured: preview_attacks [SECONDS] (default 10 s for each that
// lasts). Prints one line per attack with its figures and the goal it has; exits 1 when a goal
// was missed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "preview_attacks.h"

namespace {

using namespace preview_test;
using Clock = std::chrono::steady_clock;

bool allMet = true;

void report(const char* attack, const std::string& figures, bool met) {
  std::printf("%-34s %s  [%s]\n", attack, figures.c_str(), met ? "goal met" : "GOAL MISSED");
  std::fflush(stdout);
  allMet &= met;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// SIGTERM `seconds` after a preview started with `arguments`, the time it takes to end.
double stopAfter(const std::vector<std::string>& arguments, const std::string& folder,
                 double seconds, int* exitStatus) {
  cli_test::RunningRecurva process(arguments, folder);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto start = Clock::now();
  process.sendSignal(SIGTERM);
  // One that does not end is killed after 30 s and measured as such.
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) process.sendSignal(SIGKILL);
  });
  *exitStatus = process.wait().exitStatus;
  const double took = secondsSince(start);
  ended = true;
  watchdog.join();
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (argc > 2 || seconds <= 0.0) {
    std::fprintf(stderr, "usage: preview_attacks [SECONDS]\n");
    return 2;
  }
  cli_test::TempFolder folder;
  {
    PreviewSession session({}, folder.path().string());
    const FloodResult flood = floodHeaders(session, 1L << 40, seconds);
    report("header flood (one connection)",
           "sent " + std::to_string(flood.sentBytes >> 10) + " KiB in " +
               std::to_string(flood.seconds) + " s, answer " + std::to_string(flood.status) +
               (flood.closed ? ", closed" : ", still open") + ", RSS growth " +
               std::to_string(flood.growthKiB >> 10) + " MiB",
           flood.growthKiB < (16L << 10) && (flood.status == 431 || flood.status == 400));

    const HeldHeadsResult held = heldHeads(session, 500);
    report("500 unfinished 12 KiB heads",
           "opened " + std::to_string(held.opened) + ", RSS growth " +
               std::to_string(held.growthKiB >> 10) + " MiB, " + std::to_string(held.timedOut) +
               " answered 408, " + std::to_string(held.refused) + " 503",
           held.growthKiB < (16L << 10) && held.timedOut + held.refused == held.opened);

    const SlowClientsResult slow = slowClients(session, 200, seconds);
    report("200 slow connections (1 byte/s)",
           "opened " + std::to_string(slow.opened) + ", " + std::to_string(slow.stillOpen) +
               " still open at the end; legitimate client: " + std::to_string(slow.answered) + "/" +
               std::to_string(slow.asked) + " answered, slowest " + std::to_string(slow.slowestMs) +
               " ms",
           slow.answered == slow.asked && slow.slowestMs < 100.0);

    const StopResult stop = stopUnderAttack(session, 200);
    report("SIGTERM under attack",
           "ended in " + std::to_string(stop.seconds) + " s, status " +
               std::to_string(stop.exitStatus),
           stop.seconds < 1.0 && stop.exitStatus == 0);
  }
  {
    int status = -1;
    const double took = stopAfter({"preview", "/dev/zero"}, folder.path().string(), 1.0, &status);
    report("SIGTERM while reading /dev/zero",
           "ended in " + std::to_string(took) + " s, status " + std::to_string(status), took < 1.0);
  }
  {
    cli_test::TempFolder big;
    cli_test::writeFixture(big.file("in.exr"), 2048, 1536, 4, OIIO::TypeDesc::FLOAT);
    PreviewSession session({"in.exr"}, big.path().string());
    // Renders whose clients go away: each stacks 41 levels of a float picture, seconds long.
    const Params huge = {{"min-depth", "-20"}, {"max-depth", "20"}, {"supersample", "4"}};
    std::vector<std::thread> leaving;
    for (int i = 0; i < 4; ++i) {
      leaving.emplace_back([&] {
        auto client = session.client();
        client->set_read_timeout(0, 300000);
        client->Get(session.target("/api/render", huge));
      });
    }
    for (std::thread& client : leaving) client.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto asked = Clock::now();
    const httplib::Result after = session.get("/api/render", {{"scale", "0.125"}});
    report("4 huge renders, clients gone",
           "the next render answered " + std::to_string(after ? after->status : 0) + " in " +
               std::to_string(secondsSince(asked)) + " s",
           after && after->status == 200);

    std::thread rendering([&] { session.get("/api/render", huge); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = Clock::now();
    const cli_test::CommandResult ended = session.stop(SIGTERM);
    const double took = secondsSince(start);
    rendering.join();
    report("SIGTERM while rendering",
           "ended in " + std::to_string(took) + " s, status " + std::to_string(ended.exitStatus),
           took < 1.0 && ended.exitStatus == 0);
  }
  std::printf("preview attacks: %s\n", allMet ? "every goal met" : "GOALS MISSED");
  return allMet ? 0 : 1;
}
