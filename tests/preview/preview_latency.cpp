// Measures how fast the page follows a slider: 50 steps of the ratio slider by the keyboard,
// each timed from the key press to the new picture shown, median and worst, in two views: the
// test card at Fit in a viewer of 960 x 540 (scale 0.75), and a 1920 x 1080 picture at 1:1, all
// of it in view, so every step renders the full frame at full resolution. With a final quality
// of N samples per side (preview_latency STEPS N), each step is also timed until the picture has
// settled to N x N. Not part of the test suite: a measurement, whose figures depend on the
// machine.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/image_fixtures.h"
#include "cli/temp_folder.h"
#include "devtools_browser.h"
#include "preview_session.h"

namespace {

using namespace preview_test;

std::pair<double, double> medianAndWorst(std::vector<double> sorted) {
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.size() % 2
                            ? sorted[sorted.size() / 2]
                            : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  return std::pair(median, sorted.back());
}

// Steps the ratio slider of the page `browser` shows and prints the figures; false when a step
// was not shown in time or the page reported errors.
bool measure(DevToolsBrowser& browser, const char* view, int steps, const std::string& samples) {
  const Json shown = browser.evaluate(
      "(() => { const i = document.getElementById('output'); return [i.naturalWidth, "
      "i.naturalHeight, i.dataset.scale]; })()");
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
    const bool stepShown = browser.waitFor(
        "(() => { const i = document.getElementById('output'); const q = new "
        "URLSearchParams(i.dataset.query); return i.dataset.serial !== '" +
            serial +
            "' && q.get('ratio') === document.querySelector('[data-param=ratio] "
            "input[type=text]').value; })()",
        std::chrono::seconds(10));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (!stepShown) {
      std::fprintf(stderr, "preview_latency: %s: step %d was not shown in 10 s\n", view, i);
      return false;
    }
    times.push_back(ms);
    if (samples == "1") continue;
    if (!browser.waitFor("new URLSearchParams(document.getElementById('output').dataset.query)"
                         ".get('supersample') === '" +
                             samples + "'",
                         std::chrono::seconds(30))) {
      std::fprintf(stderr, "preview_latency: %s: step %d did not settle in 30 s\n", view, i);
      return false;
    }
    settled.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  const auto [median, worst] = medianAndWorst(times);
  std::printf("%s: picture %d x %d (scale %s), %d slider steps: median %.1f ms, worst %.1f ms\n",
              view, shown[0].get<int>(), shown[1].get<int>(), shown[2].get<std::string>().c_str(),
              steps, median, worst);
  if (!settled.empty()) {
    const auto [settledMedian, settledWorst] = medianAndWorst(settled);
    std::printf("%s: settled to %s x %s samples: median %.1f ms, worst %.1f ms\n", view,
                samples.c_str(), samples.c_str(), settledMedian, settledWorst);
  }
  for (const std::string& error : browser.errors()) {
    // "Busy" answers are asked again by the page; anything else is a fault.
    if (error.find("status of 503") == std::string::npos) {
      std::fprintf(stderr, "preview_latency: %s: %s\n", view, error.c_str());
      return false;
    }
  }
  return true;
}

bool pictureShown(DevToolsBrowser& browser) {
  if (browser.waitFor("document.getElementById('output').dataset.serial",
                      std::chrono::seconds(60))) {
    return true;
  }
  std::fprintf(stderr, "preview_latency: the page shows no picture\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::stoi(argv[1]) : 50;
  const std::string samples = argc > 2 ? argv[2] : "1";
  bool measured = true;
  {
    // The test card (1280 x 720) fitted into a viewer of 960 pixels across beside the panel.
    cli_test::TempFolder start;
    cli_test::TempFolder profile;
    PreviewSession session({}, start.path().string());
    DevToolsBrowser browser(profile.path().string(), 1321, 800);
    browser.open(session.address());
    if (!pictureShown(browser)) return 1;
    measured &= measure(browser, "fit", steps, samples);
  }
  {
    // A 1920 x 1080 picture at 1:1 in a viewer a little larger, all of it in view.
    cli_test::TempFolder start;
    cli_test::TempFolder profile;
    cli_test::writeFixture(start.file("hd.png"), 1920, 1080, 4, OIIO::TypeDesc::UINT8);
    PreviewSession session({"hd.png"}, start.path().string());
    DevToolsBrowser browser(profile.path().string(), 2300, 1260);
    browser.open(session.address());
    if (!pictureShown(browser)) return 1;
    browser.pressKey("1", 49, 0, "Digit1");
    if (!browser.waitFor("(() => { const i = document.getElementById('output'); return "
                         "i.dataset.scale === '1' && i.dataset.region === '' && "
                         "i.naturalWidth === 1920; })()",
                         std::chrono::seconds(60))) {
      std::fprintf(stderr, "preview_latency: the 1920 x 1080 picture is not all in view at 1:1\n");
      return 1;
    }
    measured &= measure(browser, "1:1", steps, samples);
  }
  return measured ? 0 : 1;
}
