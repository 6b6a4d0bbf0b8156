// The page's viewer in a real browser: 1:1 and the wipe checked by the pixels of screenshots,
// also of files whose data window is not their display window, the keys, the notes of values
// that draw nothing, a refused value marked at its control, and answers that come late never
// replacing newer ones.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "devtools_browser.h"
#include "preview_session.h"
#include "window_fixtures.h"

namespace preview_test {
namespace {

using cli_test::FilePixels;
using cli_test::TempFolder;
using std::chrono::milliseconds;

constexpr milliseconds kDeadline(60000);

// A checker of single pixels, black and white, opaque: anything but one picture pixel to one
// screen pixel shows as grey or as pixels of two.
constexpr int kCheckerWidth = 1600;
constexpr int kCheckerHeight = 1000;

bool whiteAt(int x, int y) { return (x + y) % 2 == 0; }

void writeChecker(const std::string& path) {
  OIIO::ImageSpec header(kCheckerWidth, kCheckerHeight, 4, OIIO::TypeDesc::UINT8);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kCheckerWidth) * kCheckerHeight * 4);
  for (int y = 0; y < kCheckerHeight; ++y) {
    for (int x = 0; x < kCheckerWidth; ++x) {
      unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * kCheckerWidth + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = whiteAt(x, y) ? 255 : 0;
      pixel[3] = 255;
    }
  }
  const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

// The page's errors, but for "busy" answers (503), which the page asks again for by design.
std::string faultsOf(DevToolsBrowser& browser) {
  std::string faults;
  for (const std::string& error : browser.errors()) {
    if (error.find("status of 503") == std::string::npos) faults += error + "\n";
  }
  return faults;
}

Box boxOf(DevToolsBrowser& browser, const std::string& selector) {
  const Json box = browser.evaluate("(() => { const r = document.querySelector('" + selector +
                                    "').getBoundingClientRect(); return [r.x, r.y, r.width, "
                                    "r.height]; })()");
  return {box[0].get<double>(), box[1].get<double>(), box[2].get<double>(), box[3].get<double>()};
}

// Sets a control's text as typing it would.
std::string typed(const std::string& param, const std::string& text) {
  return "(() => { const field = document.querySelector('[data-param=" + param +
         "] input[type=text]'); field.value = '" + text +
         "'; field.dispatchEvent(new Event('input')); })()";
}

std::string shownQuery(const std::string& name) {
  return "new URLSearchParams(document.getElementById('output').dataset.query).get('" + name + "')";
}

// A picture shown and painted: its decoding done and two frames drawn since.
const char* const kPainted =
    "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))";

class Viewer : public ::testing::Test {
 protected:
  void open(const std::vector<std::string>& arguments) {
    if (DevToolsBrowser::find().empty()) GTEST_FAIL() << "no chromium on PATH";
    session = std::make_unique<PreviewSession>(arguments, start.path().string());
    browser = std::make_unique<DevToolsBrowser>(profile.path().string(), 1400, 770);
    browser->open(session->address());
    ASSERT_TRUE(browser->waitFor("document.getElementById('output').dataset.serial", kDeadline))
        << "the page shows no picture";
  }

  void openChecker() {
    writeChecker(start.file("checker.png"));
    open({"checker.png"});
  }

  // Waits until the picture `id` is the one of the view at 1:1: rendered at scale 1, of the
  // part in view only (the whole does not fit), and painted.
  void waitForOneToOne(const std::string& id) {
    ASSERT_TRUE(browser->waitFor("(() => { const i = document.getElementById('" + id +
                                     "'); return i.dataset.scale === '1' && i.dataset.region "
                                     "&& i.complete && i.naturalWidth > 0; })()",
                                 kDeadline))
        << id << " was not rendered at 1:1";
    // The part in view now, not one asked for on the way there.
    ASSERT_TRUE(browser->waitFor(
        "(() => { const i = document.getElementById('" + id +
            "'); const r = i.dataset.region.split(',').map(Number); return i.naturalWidth === "
            "r[2] && i.naturalHeight === r[3] && i.dataset.region === "
            "regionText(visibleRegion(1)); })()",
        kDeadline));
    browser->evaluate(kPainted);
  }

  // The screen pixel (x, y) of a screenshot and the picture pixel under it, for pixels of a
  // square in the stage: `check(screenX, screenY, pictureX, pictureY)`.
  template <typename Check>
  void forPixelsOf(const std::string& id, const Box& square, Check check) {
    const Json region = browser->evaluate("document.getElementById('" + id +
                                          "').dataset.region.split(',').map(Number)");
    const Box picture = boxOf(*browser, "#" + id);
    for (int y = static_cast<int>(square.y); y < square.y + square.height; ++y) {
      for (int x = static_cast<int>(square.x); x < square.x + square.width; ++x) {
        const int pictureX = region[0].get<int>() + static_cast<int>(std::lround(x - picture.x));
        const int pictureY = region[1].get<int>() + static_cast<int>(std::lround(y - picture.y));
        check(x, y, pictureX, pictureY);
      }
    }
  }

  // A square of the stage away from its middle (where the vanishing points' markers are) and
  // from its bottom (where notes are shown).
  Box stageSquare(double fromLeft, double size = 64) {
    const Box stage = boxOf(*browser, "#stage");
    return {stage.x + fromLeft, stage.y + 40, size, size};
  }

  FilePixels screen() { return decodePng(browser->screenshot()); }

  TempFolder start;
  TempFolder profile;
  std::unique_ptr<PreviewSession> session;
  std::unique_ptr<DevToolsBrowser> browser;
};

// At 1:1 the source's pixels are the screen's: its 1-pixel checker is a 1-pixel checker on the
// page, and the output is the render at full resolution of the part in view (an enlarged
// preview would show other pixels: grey, or pixels two wide).
TEST_F(Viewer, OneToOneShowsThePicturesOwnPixels) {
  openChecker();
  // The source's vanishing point off the middle: the output is symmetric about nothing.
  browser->evaluate(typed("center", "400,300"));
  ASSERT_TRUE(browser->waitFor(shownQuery("center") + " === '400,300'", kDeadline));
  browser->pressKey("1", 49, 0, "Digit1");
  // Panned, so the part in view lies nearer the top than the bottom.
  const Box stage = boxOf(*browser, "#stage");
  browser->drag(stage.x + 500, stage.y + 200, stage.x + 480, stage.y + 300, "middle");
  waitForOneToOne("output");
  const Box square = stageSquare(40);

  // The output against the API's render of the whole picture at full size.
  const httplib::Result whole = session->get("/api/render", {{"center", "400,300"}});
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200) << whole->body;
  const FilePixels render = decodePng(whole->body);
  FilePixels shot = screen();
  int compared = 0, differing = 0;
  forPixelsOf("output", square, [&](int x, int y, int px, int py) {
    if (render.at(px, py, 3) < 1.0f) return;  // mixed with the checkerboard under it
    ++compared;
    for (int c = 0; c < 3; ++c) differing += render.at(px, py, c) != shot.at(x, y, c);
  });
  EXPECT_GT(compared, 64 * 64 / 2) << "the render is opaque there";
  EXPECT_EQ(differing, 0) << "of " << compared << " pixels: the output is not the full-size render";

  // The source: the checker itself.
  browser->evaluate("document.querySelector('[data-show=source]').click()");
  waitForOneToOne("source");
  shot = screen();
  differing = 0;
  forPixelsOf("source", square, [&](int x, int y, int px, int py) {
    const float expected = whiteAt(px, py) ? 1.0f : 0.0f;
    for (int c = 0; c < 3; ++c) differing += shot.at(x, y, c) != expected;
  });
  EXPECT_EQ(differing, 0) << "the 1-pixel checker is not a 1-pixel checker on the page";
  EXPECT_EQ(faultsOf(*browser), "");
}

// The wipe shows the source left of its line and the output right of it, also after the line
// is dragged. The output draws nothing (radius 0), so right of the line is the page's
// checkerboard, dark grey, and left of it the source's black and white.
TEST_F(Viewer, TheWipeShowsTheSourceLeftOfItsLineAndTheOutputRight) {
  openChecker();
  browser->evaluate(typed("radius", "0"));
  browser->evaluate("document.querySelector('[data-show=wipe]').click()");
  browser->pressKey("1", 49, 0, "Digit1");
  waitForOneToOne("source");
  ASSERT_TRUE(browser->waitFor(shownQuery("radius") + " === '0'", kDeadline));
  waitForOneToOne("output");

  const auto expectSides = [&](const std::string& when) {
    SCOPED_TRACE(when);
    const Box line = boxOf(*browser, "#wipe-line");
    const double lineX = line.x + line.width / 2;
    const FilePixels shot = screen();
    const Box stage = boxOf(*browser, "#stage");
    const int y = static_cast<int>(stage.y + 40);
    int sourceWrong = 0, outputWrong = 0, left = 0, right = 0;
    for (int x = static_cast<int>(stage.x) + 4; x < stage.x + stage.width - 4; ++x) {
      if (std::abs(x - lineX) < 8) continue;  // the line itself
      const float v = shot.at(x, y, 0);
      const bool blackOrWhite = v == 0.0f || v == 1.0f;
      const bool darkGrey = v > 0.05f && v < 0.2f;
      if (x < lineX) {
        ++left;
        sourceWrong += !blackOrWhite;
      } else {
        ++right;
        outputWrong += !darkGrey;
      }
    }
    EXPECT_GT(left, 100);
    EXPECT_GT(right, 100);
    EXPECT_EQ(sourceWrong, 0) << "of " << left << " pixels left of the line: not the source";
    EXPECT_EQ(outputWrong, 0) << "of " << right << " pixels right of the line: not the output";
  };
  expectSides("the line where it starts");
  const Box line = boxOf(*browser, "#wipe-line");
  const double fromX = line.x + line.width / 2;
  browser->drag(fromX, line.y + 200, fromX - 250, line.y + 200);
  ASSERT_LT(boxOf(*browser, "#wipe-line").x, line.x - 200) << "the line did not follow the drag";
  expectSides("the line dragged to the left");
  EXPECT_EQ(faultsOf(*browser), "");
}

// Panning with a modifier or the middle button moves the view and sets no point; a plain click
// sets one.
TEST_F(Viewer, DraggingWithAModifierOrTheMiddleButtonPansAndAPlainClickSetsThePoint) {
  open({});
  browser->evaluate("document.getElementById('zoom-in').click()");
  struct Case {
    const char* what;
    std::string button;
    int modifiers;
  };
  for (const Case& c : std::vector<Case>{
           {"Alt", "left", 1}, {"Shift", "left", 8}, {"the middle button", "middle", 0}}) {
    SCOPED_TRACE(c.what);
    const Box before = boxOf(*browser, ".marker:not([hidden])");
    const std::string position =
        browser->evaluate("document.querySelector('[data-param=position] input').value")
            .get<std::string>();
    const Box stage = boxOf(*browser, "#stage");
    browser->drag(stage.x + 300, stage.y + 300, stage.x + 200, stage.y + 250, c.button,
                  c.modifiers);
    const Box after = boxOf(*browser, ".marker:not([hidden])");
    EXPECT_NEAR(after.x - before.x, -100, 1.5);
    EXPECT_NEAR(after.y - before.y, -50, 1.5);
    EXPECT_EQ(browser->evaluate("document.querySelector('[data-param=position] input').value")
                  .get<std::string>(),
              position);
  }
  const Box stage = boxOf(*browser, "#stage");
  browser->click(stage.x + 100, stage.y + 100);
  ASSERT_TRUE(browser->waitFor(shownQuery("position") + " !== null", kDeadline))
      << "a plain click set no point";
}

// The wheel zooms about the pointer: the picture's point under it stays there, the others move
// away from it (or towards it) by the zoom's factor.
TEST_F(Viewer, TheWheelZoomsAboutThePointer) {
  open({});
  const Box stage = boxOf(*browser, "#stage");
  const double px = stage.x + 200, py = stage.y + 150;
  for (const double delta : {-300.0, 300.0, -150.0}) {
    SCOPED_TRACE(delta);
    const double zoom = browser->evaluate("viewer.zoom").get<double>();
    const Box before = boxOf(*browser, ".marker:not([hidden])");
    browser->wheel(px, py, delta);
    ASSERT_TRUE(browser->waitFor("viewer.zoom !== " + std::to_string(zoom), kDeadline));
    const double factor = browser->evaluate("viewer.zoom").get<double>() / zoom;
    EXPECT_NEAR(factor, std::pow(2.0, -delta / 300.0), 0.01);
    const Box after = boxOf(*browser, ".marker:not([hidden])");
    // The marker's middle, where its point is.
    const auto middleX = [](const Box& b) { return b.x + b.width / 2; };
    const auto middleY = [](const Box& b) { return b.y + b.height / 2; };
    EXPECT_NEAR(middleX(after) - px, (middleX(before) - px) * factor, 1.5);
    EXPECT_NEAR(middleY(after) - py, (middleY(before) - py) * factor, 1.5);
  }
}

// Keys: each case starts from the page's defaults (Reset all), with the focus on `focus` (the
// page itself when empty), presses the key and waits for `expected`.
struct KeyCase {
  const char* what;
  std::string focus;
  std::string key;
  int keyCode;
  std::string code;
  int modifiers;
  std::string expected;  // a JavaScript expression that must turn true
};

const char* const kRatio =
    "Number(document.querySelector('[data-param=ratio] input[type=text]').value)";
// The ratio slider's range and default, read from its control.
const char* const kRatioRange =
    "(() => { const s = document.querySelector('[data-param=ratio] input[type=range]'); "
    "return Number(s.max) - Number(s.min); })()";

TEST_F(Viewer, KeysStepFramesAndSlidersPlayZoomAndReset) {
  open({});
  const double range = browser->evaluate(kRatioRange).get<double>();
  const double ratio = browser->evaluate(kRatio).get<double>();
  const std::string slider = "[data-param=ratio] input[type=range]";
  const auto near = [&](double value) {
    return "Math.abs(" + std::string(kRatio) + " - " + std::to_string(value) + ") < 1e-4";
  };
  const std::vector<KeyCase> cases = {
      {"→ a frame on", "", "ArrowRight", 39, "", 0,
       "document.getElementById('time').value === '1' && " + shownQuery("time") + " === '1'"},
      {"← from the first frame to the last", "", "ArrowLeft", 37, "", 0,
       "document.getElementById('time').value === '47'"},
      {"Space plays", "", " ", 32, "Space", 0,
       "document.getElementById('play').textContent === 'Stop' && "
       "Number(document.getElementById('time').value) > 0"},
      // A button's own Space would press it once more, and stop what the key started.
      {"Space plays with a button focused", "#zoom-in", " ", 32, "Space", 0,
       "document.getElementById('play').textContent === 'Stop' && "
       "document.getElementById('zoom-text').textContent.startsWith('fit')"},
      {"→ on a slider: a hundredth of its range", slider, "ArrowRight", 39, "", 0,
       near(ratio + range / 100)},
      {"← on a slider", slider, "ArrowLeft", 37, "", 0, near(ratio - range / 100)},
      {"Shift+→ on a slider: a tenth", slider, "ArrowRight", 39, "", 8, near(ratio + range / 10)},
      {"→ on a slider leaves the frame", slider, "ArrowRight", 39, "", 0,
       near(ratio + range / 100) + " && document.getElementById('time').value === '0'"},
      {"1: one picture pixel to one screen pixel", "", "1", 49, "Digit1", 0,
       "document.getElementById('zoom-text').textContent === '100%'"},
      {"R resets the focused slider", slider, "r", 82, "KeyR", 0,
       near(ratio) + " && !document.querySelector('[data-param=ratio]').classList"
                     ".contains('changed')"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    browser->evaluate("document.getElementById('reset-all').click()");
    browser->evaluate("document.activeElement && document.activeElement.blur()");
    if (c.what == std::string("R resets the focused slider")) {
      browser->evaluate(typed("ratio", "0.3"));
    }
    if (!c.focus.empty()) browser->evaluate("document.querySelector('" + c.focus + "').focus()");
    browser->pressKey(c.key, c.keyCode, c.modifiers, c.code);
    EXPECT_TRUE(browser->waitFor(c.expected, milliseconds(10000))) << c.expected;
  }
  // Space again stops; F fits after a zoom.
  browser->evaluate("document.getElementById('reset-all').click()");
  browser->pressKey(" ", 32, 0, "Space");
  browser->pressKey(" ", 32, 0, "Space");
  EXPECT_EQ(browser->evaluate("document.getElementById('play').textContent").get<std::string>(),
            "Play");
  browser->evaluate("document.getElementById('zoom-in').click()");
  browser->pressKey("f", 70, 0, "KeyF");
  EXPECT_EQ(browser->evaluate("document.getElementById('zoom-text').textContent.slice(0, 4)")
                .get<std::string>(),
            "fit ");
  EXPECT_EQ(faultsOf(*browser), "");
}

// Reset all resets every control: the effect's, time (frame, loop) and quality (samples).
TEST_F(Viewer, ResetAllResetsTimeAndQualityToo) {
  open({});
  browser->evaluate(typed("ratio", "0.3"));
  browser->evaluate(
      "(() => { const f = document.getElementById('loop-frames'); f.value = '10'; "
      "f.dispatchEvent(new Event('input')); const l = document.getElementById('loop'); "
      "l.checked = true; l.dispatchEvent(new Event('change')); const t = "
      "document.getElementById('time'); t.value = '5'; t.dispatchEvent(new Event('input')); "
      "const q = document.getElementById('final-quality'); q.value = '4'; "
      "q.dispatchEvent(new Event('change')); })()");
  ASSERT_TRUE(
      browser->waitFor(shownQuery("supersample") + " === '4' && " + shownQuery("time") + " === '5'",
                       milliseconds(10000)))
      << browser->evaluate("document.getElementById('output').dataset.query") << " "
      << browser->evaluate("document.getElementById('status').textContent") << faultsOf(*browser);
  browser->evaluate("document.getElementById('reset-all').click()");
  EXPECT_TRUE(browser->waitFor("document.getElementById('output').dataset.query === ''", kDeadline))
      << browser->evaluate("document.getElementById('output').dataset.query");
  const Json shown = browser->evaluate(
      "['time', 'loop-frames', 'final-quality'].map((id) => document.getElementById(id).value)"
      ".concat([document.getElementById('loop').checked])");
  EXPECT_EQ(shown, Json::parse(R"(["0", "48", "1", false])"));
  EXPECT_EQ(browser->evaluate("document.getElementById('command').textContent").get<std::string>(),
            "recurva render --test-card test-card-recurva.png");
}

// Values that draw nothing: the command line's note over the picture, gone with a value that
// draws.
TEST_F(Viewer, ValuesThatDrawNothingAreExplainedOverThePicture) {
  open({});
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> typedValues;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"ratio 1", {{"ratio", "1"}}, "--ratio is 1: "},
      {"ratio 0", {{"ratio", "0"}}, "--ratio is 0: "},
      {"radius 0", {{"radius", "0"}}, "--radius is 0: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [param, text] : c.typedValues) browser->evaluate(typed(param, text));
    EXPECT_TRUE(
        browser->waitFor("!document.getElementById('notes').hidden && "
                         "document.getElementById('notes').textContent.includes('" +
                             c.note + "')",
                         kDeadline))
        << browser->evaluate("document.getElementById('notes').textContent");
    browser->evaluate("document.getElementById('reset-all').click()");
    EXPECT_TRUE(browser->waitFor("document.getElementById('notes').hidden", kDeadline));
  }
  // Min depth above max depth, set with the steppers' buttons.
  for (int i = 0; i < 5; ++i) {
    browser->evaluate(
        "document.querySelector('[data-param=min-depth] button').nextElementSibling"
        ".nextElementSibling.click()");
  }
  EXPECT_TRUE(browser->waitFor(
      "document.getElementById('notes').textContent.includes('--min-depth is 3: above "
      "--max-depth 2')",
      kDeadline))
      << browser->evaluate("document.getElementById('notes').textContent");
}

// A value the server refuses: marked at its control with the reason, the picture dimmed, until
// a value it takes renders.
TEST_F(Viewer, ARefusedValueIsMarkedAtItsControlAndThePictureDimmed) {
  open({});
  browser->evaluate(typed("ratio", "abc"));
  ASSERT_TRUE(browser->waitFor(
      "document.querySelector('[data-param=ratio]').classList.contains('refused')", kDeadline));
  EXPECT_NE(browser
                ->evaluate("document.querySelector('[data-param=ratio]').nextElementSibling"
                           ".textContent")
                .get<std::string>()
                .find("ratio: cannot read 'abc'"),
            std::string::npos);
  EXPECT_TRUE(browser->evaluate("document.getElementById('stage').classList.contains('dimmed')")
                  .get<bool>());
  EXPECT_EQ(browser->evaluate("document.querySelectorAll('.refused').length").get<int>(), 1);
  browser->evaluate(typed("ratio", "0.45"));
  ASSERT_TRUE(browser->waitFor(shownQuery("ratio") + " === '0.45'", kDeadline));
  EXPECT_EQ(browser->evaluate("document.querySelectorAll('.refused, .reason').length").get<int>(),
            0);
  EXPECT_FALSE(browser->evaluate("document.getElementById('stage').classList.contains('dimmed')")
                   .get<bool>());
}

// Answers that come late: the page's requests for `held` wait until the newer one has been
// answered and shown, then come; what the newer one showed stays.
TEST_F(Viewer, ALateAnswerNeverReplacesANewerOne) {
  open({});
  struct Case {
    const char* what;
    std::string first, second;  // ratio values typed, the first answered last
    std::string shown;          // what stays shown: a JavaScript expression
  };
  const std::string refused =
      "document.querySelector('[data-param=ratio]').classList.contains('refused') && "
      "document.getElementById('stage').classList.contains('dimmed')";
  const std::vector<Case> cases = {
      {"a picture, then a refused value", "0.55", "abc",
       refused + " && " + shownQuery("ratio") + " !== '0.55'"},
      {"a refused value, then a picture", "abc", "0.45",
       "!(" + refused + ") && " + shownQuery("ratio") + " === '0.45'"},
      {"a picture, then another", "0.55", "0.45", shownQuery("ratio") + " === '0.45'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser->evaluate("document.getElementById('reset-all').click()");
    ASSERT_TRUE(
        browser->waitFor("document.getElementById('output').dataset.query === ''", kDeadline));
    const int dropped = browser->evaluate("Number(document.body.dataset.dropped || 0)").get<int>();
    browser->evaluate(R"((() => {
      window.held = [];
      const fetchNow = window.realFetch || window.fetch;
      window.realFetch = fetchNow;
      window.fetch = (url, options) => String(url).includes('ratio=)" +
                      c.first + R"(&') || String(url).endsWith('ratio=)" + c.first + R"(')
        ? new Promise((resolve, reject) => window.held.push(() => fetchNow(url, options)
            .then(resolve, reject)))
        : fetchNow(url, options);
    })())");
    browser->evaluate(typed("ratio", c.first));
    ASSERT_TRUE(browser->waitFor("window.held.length === 1", kDeadline));
    browser->evaluate("window.fetch = window.realFetch");
    browser->evaluate(typed("ratio", c.second));
    ASSERT_TRUE(browser->waitFor(c.shown, kDeadline)) << "the newer answer was not shown";
    browser->evaluate("window.held[0]()");
    EXPECT_TRUE(browser->waitFor(
        "Number(document.body.dataset.dropped || 0) > " + std::to_string(dropped), kDeadline))
        << "the late answer was not dropped";
    browser->evaluate(kPainted);
    EXPECT_TRUE(browser->evaluate(c.shown).get<bool>()) << "the late answer replaced the newer";
  }
}

// A busy server (503) refuses no value: its answer to a render that a newer one has overtaken on
// the page marks nothing and stops no playback.
TEST_F(Viewer, ABusyAnswerToAnOvertakenRenderStopsNothing) {
  open({});
  browser->evaluate("document.getElementById('reset-all').click()");
  ASSERT_TRUE(
      browser->waitFor("document.getElementById('output').dataset.query === ''", kDeadline));
  browser->evaluate(R"((() => {
    window.held = [];
    window.realFetch = window.realFetch || window.fetch;
    window.fetch = (url, options) => String(url).includes('/api/render')
      ? new Promise((resolve, reject) => window.held.push({url, options, resolve, reject}))
      : window.realFetch(url, options);
  })())");
  // The page may ask more than once for one change (a change of the layout renders too): the
  // first request held is answered busy once playback has asked for its first frame after it.
  browser->evaluate(typed("ratio", "0.55"));
  ASSERT_TRUE(browser->waitFor("window.held.length >= 1", kDeadline));
  browser->evaluate("document.getElementById('play').click()");
  ASSERT_TRUE(browser->waitFor(
      "window.held.some((each) => new URL(each.url, location.href).searchParams.get('time') "
      "=== '1')",
      kDeadline));
  browser->evaluate(
      "window.held[0].resolve(new Response('busy: 4 renders are running, try again', "
      "{status: 503}))");
  browser->evaluate(R"((() => {
    window.fetch = window.realFetch;
    for (const next of window.held.slice(1)) {
      window.realFetch(next.url, next.options).then(next.resolve, next.reject);
    }
  })())");
  ASSERT_TRUE(browser->waitFor("Number(" + shownQuery("time") + ") > 1",
                               kDeadline))
      << "playback did not go on";
  EXPECT_EQ(browser->evaluate("document.getElementById('play').textContent").get<std::string>(),
            "Stop");
  EXPECT_FALSE(
      browser->evaluate("document.getElementById('stage').classList.contains('dimmed')")
          .get<bool>());
  EXPECT_EQ(browser->evaluate("document.querySelectorAll('.reason').length").get<int>(), 0);
}

// Files whose data window is not their display window, in the wipe: source and output share
// the display window's frame, pixel for pixel, the source where its data window lies in it
// (nothing where it has no pixels, nothing of what lies beyond), the output as `recurva render`
// writes it into a PNG; at 1:1 whole, enlarged the part in view (asked for as a region of each).
// The markers sit on the points, and a click on a pixel sets the point the command line takes
// for that pixel. Where the frame lies on the screen is read from the source's own pixels,
// which say which of them they are.
TEST_F(Viewer, FilesWithADataWindowOfTheirOwnShowTheirViewsInTheDisplayWindow) {
  struct Case {
    std::string name;
    int enlargement;  // screen pixels a picture pixel: 1 (1:1), or more with only a part in view
  };
  for (const Case& c : std::vector<Case>{
           {"inside.exr", 1}, {"overscan.exr", 1}, {"inside.exr", 8}, {"overscan.exr", 8}}) {
    const WindowedFile& file =
        *std::find_if(windowedFiles().begin(), windowedFiles().end(),
                      [&](const WindowedFile& f) { return f.name == c.name; });
    SCOPED_TRACE(std::string(file.what) + ", enlarged " + std::to_string(c.enlargement));
    const int k = c.enlargement;
    writeWindowedFile(file, start.path().string());
    open({file.name});
    browser->evaluate("document.querySelector('[data-show=wipe]').click()");
    browser->pressKey("1", 49, 0, "Digit1");
    if (k > 1) {
      browser->evaluate("zoomTo(" + std::to_string(k) +
                        " * oneToOneZoom(), stageSize().width / 2, stageSize().height / 2)");
    }
    // Both pictures at full resolution, of the part in view (whole at 1:1: the frame fits the
    // stage), and painted.
    for (const std::string id : {"source", "output"}) {
      const std::string picture = "document.getElementById('" + id + "')";
      ASSERT_TRUE(browser->waitFor("(() => { const i = " + picture +
                                       "; return i.dataset.scale === '1' && i.dataset.region === "
                                       "regionText(visibleRegion(1)) && i.complete; })()",
                                   kDeadline))
          << id << " was not shown at full resolution";
      // The part of the frame it was asked for, pixel for pixel.
      const Json sizes = browser->evaluate("(() => { const r = visibleRegion(1); return [" +
                                           picture + ".naturalWidth, " + picture +
                                           ".naturalHeight, r.width, r.height]; })()");
      EXPECT_EQ(sizes[0], sizes[2]) << id << ": its pixels are not the frame's";
      EXPECT_EQ(sizes[1], sizes[3]) << id << ": its pixels are not the frame's";
    }
    ASSERT_EQ(browser->evaluate("visibleRegion(1).whole").get<bool>(), k == 1);
    browser->evaluate(kPainted);
    const FilePixels expected = [&] {
      TempFolder outputs;
      const cli_test::CommandResult rendered = cli_test::runRecurva(
          {"render", start.file(file.name), outputs.file("out.png"), "--quiet"}, outputs.path());
      EXPECT_EQ(rendered.exitStatus, 0) << rendered.err;
      return cli_test::readFile(outputs.file("out.png"));
    }();
    ASSERT_EQ(expected.width, file.fullWidth);

    const FilePixels shot = screen();
    // The screen pixels wholly inside the stage.
    const Box stageBox = boxOf(*browser, "#stage");
    const Box stage{std::ceil(stageBox.x), std::ceil(stageBox.y),
                    std::floor(stageBox.x + stageBox.width) - std::ceil(stageBox.x),
                    std::floor(stageBox.y + stageBox.height) - std::ceil(stageBox.y)};
    const Box line = boxOf(*browser, "#wipe-line");
    const double lineX = line.x + line.width / 2;
    const auto levels = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    const auto isSource = [&](int x, int y) {
      return std::abs(levels(shot.at(x, y, 2)) - levels(kWindowedBlue)) <= 1;
    };
    // The frame's top-left corner on the screen, from the source pixels left of the line: each
    // lies from k times its column (row) in the frame to k - 1 more beyond that corner.
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN, sourcePixels = 0;
    for (int y = static_cast<int>(stage.y); y < stage.y + stage.height; ++y) {
      for (int x = static_cast<int>(stage.x); x < lineX - 12; ++x) {
        if (!isSource(x, y)) continue;
        ++sourcePixels;
        const int atX = x - k * file.columnInFrame(levels(shot.at(x, y, 0)));
        const int atY = y - k * file.rowInFrame(levels(shot.at(x, y, 1)));
        left = std::min(left, atX);
        right = std::max(right, atX);
        top = std::min(top, atY);
        bottom = std::max(bottom, atY);
      }
    }
    ASSERT_GT(sourcePixels, 1000) << "the source is not shown left of the line";
    EXPECT_LT(right - left, k) << "the source's pixels are not in one place";
    EXPECT_LT(bottom - top, k) << "the source's pixels are not in one place";
    const int frameX = left, frameY = top;
    const auto columnAt = [&](int x) {
      return static_cast<int>(std::floor((x - frameX) / double(k)));
    };
    const auto rowAt = [&](int y) {
      return static_cast<int>(std::floor((y - frameY) / double(k)));
    };

    // Left of the line the source, nothing else; right of it the command line's PNG. (The
    // markers start on the line, at the frame's middle.)
    int sourceWrong = 0, outsideFrame = 0, outputCompared = 0, outputWrong = 0;
    for (int y = static_cast<int>(stage.y); y < stage.y + stage.height; ++y) {
      for (int x = static_cast<int>(stage.x); x < stage.x + stage.width; ++x) {
        if (std::abs(x - lineX) < 12) continue;
        const int column = columnAt(x), row = rowAt(y);
        const bool inFrame =
            column >= 0 && column < file.fullWidth && row >= 0 && row < file.fullHeight;
        if (x < lineX) {
          const int dataColumn = column - file.columnInFrame(0);
          const int dataRow = row - file.rowInFrame(0);
          const bool inData =
              dataColumn >= 0 && dataColumn < file.width && dataRow >= 0 && dataRow < file.height;
          if (!inFrame) {
            outsideFrame += isSource(x, y);
          } else {
            sourceWrong += isSource(x, y) != inData;
          }
        } else if (inFrame && expected.at(column, row, 3) == 1.0f) {
          ++outputCompared;
          for (int ch = 0; ch < 3; ++ch) {
            outputWrong +=
                std::abs(levels(expected.at(column, row, ch)) - levels(shot.at(x, y, ch))) > 1;
          }
        }
      }
    }
    EXPECT_EQ(outsideFrame, 0) << "source pixels beyond the display window are shown";
    EXPECT_EQ(sourceWrong, 0) << "the source is not where its data window lies";
    EXPECT_GT(outputCompared, 1000) << "the render is opaque right of the line";
    EXPECT_EQ(outputWrong, 0) << "of " << outputCompared
                              << " pixels right of the line: not the render in the same frame";

    // The markers at the points, first where both start (the display window's centre), then
    // where a click on a pixel of each picture puts them; the points those pixels' centres.
    // The markers' middles, the source's point's first.
    const auto markerAt = [&](int index) {
      const Json box = browser->evaluate(
          "(() => { const r = document.querySelectorAll('.marker')[" + std::to_string(index - 1) +
          "].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
      return std::make_pair(box[0].get<double>(), box[1].get<double>());
    };
    const auto value = [&](const std::string& param) {
      return browser->evaluate("document.querySelector('[data-param=" + param + "] input').value")
          .get<std::string>();
    };
    const int markers = browser->evaluate("document.querySelectorAll('.marker').length").get<int>();
    ASSERT_EQ(markers, 2);
    for (int index : {1, 2}) {
      const auto [x, y] = markerAt(index);
      EXPECT_NEAR(x, frameX + k * file.fullWidth / 2.0, 1.0) << "marker " << index;
      EXPECT_NEAR(y, frameY + k * file.fullHeight / 2.0, 1.0) << "marker " << index;
    }
    struct Click {
      std::string param;
      int column, row;  // of the frame, from its top-left
    };
    // Pixels a few away from the line on each side, in view at any enlargement.
    const int middle = file.fullWidth / 2, across = 60 / k;
    for (const Click& click : {Click{"center", middle - across, file.fullHeight / 2 - 20 / k},
                               Click{"position", middle + across, file.fullHeight / 2 + 15 / k}}) {
      SCOPED_TRACE(click.param);
      const double x = frameX + k * (click.column + 0.5), y = frameY + k * (click.row + 0.5);
      browser->click(x, y);
      // A point of that pixel in canonical pixels from the display window's bottom-left, as
      // --center takes them: the pixel (column, row from the top) spans column to column + 1
      // and height - row - 1 to height - row. (The stage may lie a fraction of a pixel off the
      // screen's pixels, so the point need not be the pixel's middle.)
      const std::string point = value(click.param);
      double pointX = 0, pointY = 0;
      ASSERT_EQ(std::sscanf(point.c_str(), "%lf,%lf", &pointX, &pointY), 2) << point;
      EXPECT_GE(pointX, click.column) << point;
      EXPECT_LE(pointX, click.column + 1) << point;
      EXPECT_GE(pointY, file.fullHeight - click.row - 1) << point;
      EXPECT_LE(pointY, file.fullHeight - click.row) << point;
      ASSERT_TRUE(browser->waitFor(shownQuery(click.param) + " === '" + point + "'", kDeadline));
      const auto [markerX, markerY] = markerAt(click.param == "center" ? 1 : 2);
      EXPECT_NEAR(markerX, x, 1.0);
      EXPECT_NEAR(markerY, y, 1.0);
    }
    EXPECT_EQ(faultsOf(*browser), "");
    browser.reset();
    session.reset();
  }
}

}  // namespace
}  // namespace preview_test
