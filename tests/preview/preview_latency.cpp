// Measures how fast the page follows a slider: the preview of the test card at 960 x 540
// (scale 0.75) in headless Chromium, 50 steps of the ratio slider by the keyboard, each timed
// from the key press to the new picture shown. Prints the median and the worst. With a final
// quality of N samples per side (preview_latency STEPS N), each step is also timed until the
// picture has settled to N x N. Not part of the test suite: a measurement, whose figures depend
// on the machine.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/temp_folder.h"
#include "devtools_browser.h"
#include "preview_session.h"

int main(int argc, char** argv) {
  using namespace preview_test;
  const int steps = argc > 1 ? std::stoi(argv[1]) : 50;
  const std::string samples = argc > 2 ? argv[2] : "1";
  cli_test::TempFolder start;
  cli_test::TempFolder profile;
  PreviewSession session({}, start.path().string());
  // Wide enough for two 960-pixel pictures beside the panel.
  DevToolsBrowser browser(profile.path().string(), 2315, 740);
  browser.open(session.address());
  if (!browser.waitFor("document.getElementById('output').dataset.serial",
                       std::chrono::seconds(60))) {
    std::fprintf(stderr, "preview_latency: the page shows no picture\n");
    return 1;
  }
  const std::string scale =
      browser.evaluate("document.getElementById('output').dataset.scale").get<std::string>();
  const Json size = browser.evaluate(
      "(() => { const i = document.getElementById('output'); return [i.naturalWidth, "
      "i.naturalHeight]; })()");
  if (samples != "1") {
    browser.evaluate("(() => { const q = document.getElementById('final-quality'); q.value = '" +
                     samples + "'; q.dispatchEvent(new Event('change')); })()");
  }
  browser.evaluate("document.querySelector('[data-param=ratio] input[type=range]').focus()");

  std::vector<double> times;
  std::vector<double> settled;
  for (int i = 0; i < steps; ++i) {
    const std::string serial =
        browser.evaluate("document.getElementById('output').dataset.serial").get<std::string>();
    // Down for a little more than half, then up, so the values stay in range and never come
    // back to the default (which the page leaves out of its query).
    const bool up = i > steps / 2;
    const auto started = std::chrono::steady_clock::now();
    browser.pressKey(up ? "ArrowRight" : "ArrowLeft", up ? 39 : 37);
    const bool shown = browser.waitFor(
        "(() => { const i = document.getElementById('output'); const q = new "
        "URLSearchParams(i.dataset.query); return i.dataset.serial !== '" +
            serial +
            "' && q.get('ratio') === document.querySelector('[data-param=ratio] "
            "input[type=text]').value; })()",
        std::chrono::seconds(10));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (!shown) {
      std::fprintf(stderr, "preview_latency: step %d was not shown in 10 s\n", i);
      return 1;
    }
    times.push_back(ms);
    if (samples == "1") continue;
    if (!browser.waitFor("new URLSearchParams(document.getElementById('output').dataset.query)"
                         ".get('supersample') === '" +
                             samples + "'",
                         std::chrono::seconds(30))) {
      std::fprintf(stderr, "preview_latency: step %d did not settle in 30 s\n", i);
      return 1;
    }
    settled.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  const auto medianAndWorst = [](std::vector<double> sorted) {
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    return std::pair(median, sorted.back());
  };
  const auto [median, worst] = medianAndWorst(times);
  std::printf("picture %d x %d (scale %s), %d slider steps: median %.1f ms, worst %.1f ms\n",
              size[0].get<int>(), size[1].get<int>(), scale.c_str(), steps, median, worst);
  if (!settled.empty()) {
    const auto [settledMedian, settledWorst] = medianAndWorst(settled);
    std::printf("settled to %s x %s samples: median %.1f ms, worst %.1f ms\n", samples.c_str(),
                samples.c_str(), settledMedian, settledWorst);
  }
  return browser.errors().empty() ? 0 : 1;
}
