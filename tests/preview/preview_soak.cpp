#include "preview_soak.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "preview_session.h"

namespace preview_test {

namespace {

using cli_test::FilePixels;
using cli_test::TempFolder;

constexpr int kWidth = 256;
constexpr int kHeight = 192;

// Resident memory may grow this much from the warm-up to the end. The warm-up has already
// reached the server's steady state (every source scale it keeps, a picture per render running
// at once, the allocator's arenas of its threads), so what remains is the allocator's slack; a
// leak of a picture per render (tens of KiB) passes it within a few hundred renders, a leak of
// a few hundred bytes per render within 20,000.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed blocks in its quarantine (up to 256 MiB) before reuse.
constexpr long kAllowedGrowthKiB = 300L << 10;
#else
constexpr long kAllowedGrowthKiB = 8L << 10;
#endif

// One set of values, as the query of a render and as the options of `recurva render`.
struct Variant {
  Params query;
  std::vector<std::string> renderOptions;
  std::string output = "out.png";
  std::string frame = "out.png";  // the file of the frame the query shows
};

std::string decimal(int tenths) {
  std::ostringstream text;
  text << tenths / 10.0;
  return text.str();
}

// Values spread over every parameter and the render's own settings: four scales (one more than
// the server keeps sources for), keyframes at a time, frames of a loop.
Variant variantNumber(int i) {
  static const char* const scales[] = {"1", "0.5", "0.75", "0.25"};
  Params query = {{"scale", scales[i % 4]},
                  {"spin", std::to_string(i % 5 - 2)},
                  {"radius", std::to_string(20 + 3 * i)},
                  {"ratio", "0." + std::to_string(20 + (i * 7) % 60)},
                  {"rotation", decimal(i % 9 - 4)},
                  {"min-depth", std::to_string(-1 - i % 4)},
                  {"max-depth", std::to_string(1 + i % 3)}};
  if (i % 2 == 1) query.push_back({"layering", "on-back"});
  if (i % 5 == 0) {
    query.push_back({"center", std::to_string(10 + i % 50) + "," + std::to_string(10 + i % 40)});
  }
  if (i % 6 == 5) {
    query.push_back({"zoom", "0:0,10:1"});
    query.push_back({"time", std::to_string(3 + i % 8)});
  } else if (i % 6 == 3) {
    query.push_back({"loop", "8"});
    query.push_back({"time", std::to_string(i % 8)});
  } else {
    query.push_back({"evolution", decimal(i % 10)});
    query.push_back({"zoom", decimal(i % 7)});
  }

  Variant variant;
  variant.query = query;
  bool loop = false;
  int time = 0;
  for (const auto& [name, value] : query) {
    if (name == "time") {
      time = std::stoi(value);
    } else {
      loop |= name == "loop";
      variant.renderOptions.push_back("--" + name);
      variant.renderOptions.push_back(value);
    }
  }
  if (loop) {
    variant.output = "out.####.png";
    char frame[32];
    std::snprintf(frame, sizeof frame, "out.%04d.png", time);
    variant.frame = frame;
  } else if (time != 0) {
    variant.renderOptions.push_back("--frames");
    variant.renderOptions.push_back(std::to_string(time));
  }
  return variant;
}

// Values the server must refuse (400), among the good ones.
const Params& wrongValues(int i) {
  static const std::vector<Params> wrong = {{{"radius", "12x"}},
                                            {{"scale", "2"}},
                                            {{"spin", "1.5"}},
                                            {{"swirl", "1"}},
                                            {{"zoom", "1:2:3"}},
                                            {{"loop", "4"}, {"time", "4"}},
                                            {{"spin", "1"}, {"spin", "2"}}};
  return wrong[i % wrong.size()];
}

ServerFigures figuresOf(int pid) {
  ServerFigures figures;
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream status(folder + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.residentKiB = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::stoi(line.substr(8));
  }
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator entry(folder + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++count;
  }
  if (!error) figures.descriptors = count;
  return figures;
}

// The figures once the connections of the clients that ended are closed on the server's side
// too: the same descriptor count three reads in a row (at most 5 s), or at most `atMost`.
ServerFigures settledFigures(int pid, int atMost) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  ServerFigures figures = figuresOf(pid);
  int same = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ServerFigures next = figuresOf(pid);
    same = next.descriptors == figures.descriptors ? same + 1 : 0;
    figures = next;
    if (atMost >= 0 ? figures.descriptors <= atMost : same >= 3) break;
  }
  return figures;
}

std::string queryText(const Params& query) {
  std::string text;
  for (const auto& [name, value] : query) text += (text.empty() ? "" : "&") + name + "=" + value;
  return text;
}

class Soak {
 public:
  Soak(const SoakPlan& plan, SoakReport& report) : _plan(plan), _report(report) {}

  void run() {
    cli_test::writeFixture(_folder.file("in.png"), kWidth, kHeight, 4, OIIO::TypeDesc::UINT8);
    PreviewSession session({"in.png"}, _folder.path().string());
    for (int v = 0; v < _plan.variants; ++v) _variants.push_back(variantNumber(v));
    takeReferences(session);
    if (!_report.faults.empty()) return;
    checkReferencesWithRenderCommand();

    // The warm-up: the same traffic, not counted.
    const int warmUp = std::max(100, _plan.renders / 10);
    SoakReport ignored;
    serve(session, 0, warmUp, ignored);
    _report.start = settledFigures(session.pid(), -1);

    const auto started = std::chrono::steady_clock::now();
    serve(session, warmUp, warmUp + _plan.renders, _report);
    _report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    _report.end = settledFigures(session.pid(), _report.start.descriptors);

    const cli_test::CommandResult stopped = session.stop(SIGTERM);
    if (stopped.exitStatus != 0) {
      fault("the server ended with status " + std::to_string(stopped.exitStatus) + ": " +
            stopped.err);
    }
    checkFigures();
  }

 private:
  void fault(const std::string& what) {
    std::lock_guard lock(_faultsMutex);
    if (_report.faults.size() < 20) _report.faults.push_back(what);
  }

  // The first answer of each variant, asked alone.
  void takeReferences(const PreviewSession& session) {
    auto client = session.client();
    for (const Variant& variant : _variants) {
      const httplib::Result response = client->Get(session.target("/api/render", variant.query));
      if (!response || response->status != 200) {
        fault("the first render of " + queryText(variant.query) + " failed: " +
              (response ? std::to_string(response->status) + " " + response->body : "no answer"));
        continue;
      }
      _references.push_back(response->body);
    }
  }

  // A sample of the variants rendered by `recurva render`: every 7th, round and round (the
  // variant counts are not multiples of 7), so that even a small sample holds every kind of
  // variant (they repeat every 6).
  void checkReferencesWithRenderCommand() {
    const int checked = std::min(_plan.checkedWithRender, _plan.variants);
    for (int n = 0; n < checked; ++n) {
      const int v = n * 7 % _plan.variants;
      const Variant& variant = _variants[v];
      TempFolder outputs;
      std::vector<std::string> arguments = {"render", _folder.file("in.png"),
                                            outputs.file(variant.output), "--quiet"};
      arguments.insert(arguments.end(), variant.renderOptions.begin(), variant.renderOptions.end());
      const cli_test::CommandResult rendered = cli_test::runRecurva(arguments, outputs.path());
      if (rendered.exitStatus != 0) {
        fault("recurva render " + queryText(variant.query) + " failed: " + rendered.err);
        continue;
      }
      const std::string difference = pixelDifference(
          cli_test::readFile(outputs.file(variant.frame)), decodePng(_references[v]));
      if (!difference.empty()) {
        fault("the preview's " + queryText(variant.query) +
              " is not `recurva render`'s: " + difference);
      }
    }
  }

  // Requests `first` to `last` (exclusive), request i by client i % clients; a client's values
  // change from one request to its next.
  void serve(const PreviewSession& session, int first, int last, SoakReport& counts) {
    std::mutex countsMutex;
    std::vector<std::thread> clients;
    for (int k = 0; k < _plan.clients; ++k) {
      clients.emplace_back([&, k] {
        auto client = session.client();
        int pictures = 0, refusals = 0, busy = 0;
        for (int i = first + k; i < last; i += _plan.clients) {
          ask(session, *client, i, k, pictures, refusals, busy);
        }
        std::lock_guard lock(countsMutex);
        counts.pictures += pictures;
        counts.refusals += refusals;
        counts.busy += busy;
      });
    }
    for (std::thread& client : clients) client.join();
  }

  void ask(const PreviewSession& session, httplib::Client& client, int i, int k, int& pictures,
           int& refusals, int& busy) {
    // Now and then values the server must refuse come in between.
    if (i % 25 == 24) {
      const Params& wrong = wrongValues(i / 25);
      const httplib::Result response = answer(client, session.target("/api/render", wrong), busy);
      if (!response) return fault("the wrong " + queryText(wrong) + " got no answer");
      if (response->status != 400 || response->body.find('\n') != response->body.size() - 1) {
        fault("the wrong " + queryText(wrong) + " got " + std::to_string(response->status) + ": " +
              response->body);
      }
      ++refusals;
    }
    const int v = i % _plan.variants;
    Params query = _variants[v].query;
    // Half the renders name a view of their client; its renders come one after another, so
    // none is overtaken.
    if (i % 2 == 0) query.push_back({"view", "client-" + std::to_string(k)});
    const httplib::Result response = answer(client, session.target("/api/render", query), busy);
    if (!response) return fault(queryText(query) + " got no answer");
    if (response->status != 200) {
      fault(queryText(query) + " got " + std::to_string(response->status) + ": " + response->body);
    } else if (response->body != _references[v]) {
      fault(queryText(query) + " answered another picture than its first render");
    } else {
      ++pictures;
    }
  }

  // The answer to `target`, asked again while the server is busy (at most 100,000 times).
  static httplib::Result answer(httplib::Client& client, const std::string& target, int& busy) {
    for (int attempt = 0;; ++attempt) {
      httplib::Result response = client.Get(target);
      if (!response || response->status != 503 || attempt == 100000) return response;
      ++busy;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void checkFigures() {
    _report.allowedGrowthKiB = kAllowedGrowthKiB;
    const ServerFigures& start = _report.start;
    const ServerFigures& end = _report.end;
    if (start.residentKiB < 0 || end.residentKiB < 0 || start.descriptors < 0 ||
        end.descriptors < 0 || start.threads < 0 || end.threads < 0) {
      return fault("cannot read the server's figures in /proc");
    }
    if (end.residentKiB - start.residentKiB > kAllowedGrowthKiB) {
      fault("resident memory grew from " + std::to_string(start.residentKiB) + " KiB to " +
            std::to_string(end.residentKiB) + " KiB");
    }
    // Every client's connection is closed at both points: nothing may stay open.
    if (end.descriptors > start.descriptors) {
      fault("open descriptors grew from " + std::to_string(start.descriptors) + " to " +
            std::to_string(end.descriptors));
    }
    // The server's threads are its pool's and the host's, made once.
    if (end.threads > start.threads) {
      fault("threads grew from " + std::to_string(start.threads) + " to " +
            std::to_string(end.threads));
    }
    if (_report.pictures != _plan.renders) {
      fault(std::to_string(_report.pictures) + " pictures of " + std::to_string(_plan.renders) +
            " renders");
    }
  }

  const SoakPlan& _plan;
  SoakReport& _report;
  TempFolder _folder;
  std::vector<Variant> _variants;
  std::vector<std::string> _references;  // PNG bytes, by variant
  std::mutex _faultsMutex;
};

}  // namespace

SoakReport runPreviewSoak(const SoakPlan& plan) {
  SoakReport report;
  Soak(plan, report).run();
  return report;
}

std::string describe(const SoakPlan& plan, const SoakReport& report) {
  std::ostringstream text;
  text << plan.renders << " renders after a warm-up, from " << plan.clients << " clients, over "
       << plan.variants << " sets of values (" << std::min(plan.checkedWithRender, plan.variants)
       << " compared with recurva render): " << report.pictures << " pictures, " << report.refusals
       << " refusals of wrong values in between, " << report.busy
       << " busy answers asked again, in " << report.seconds << " s ("
       << (report.seconds > 0 ? plan.renders / report.seconds : 0)
       << " renders/s); server resident memory " << report.start.residentKiB << " KiB -> "
       << report.end.residentKiB << " KiB (allowed growth " << report.allowedGrowthKiB
       << " KiB), open descriptors " << report.start.descriptors << " -> " << report.end.descriptors
       << ", threads " << report.start.threads << " -> " << report.end.threads;
  return text.str();
}

}  // namespace preview_test
