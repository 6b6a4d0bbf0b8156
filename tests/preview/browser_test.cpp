// The page in a real browser: headless Chromium opens the preview, a slider is moved and a
// picture clicked as a user would, and what the page shows is checked against the API and
// against the command line it offers. RECURVA_PREVIEW_SCREENSHOTS=FOLDER keeps two pictures of
// the page there (docs/ has them: the page as it opens, and changed, in the wipe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "devtools_browser.h"
#include "preview_session.h"

namespace preview_test {
namespace {

using cli_test::FilePixels;
using cli_test::TempFolder;
using std::chrono::milliseconds;

constexpr milliseconds kRenderDeadline(60000);

// The bytes of the picture the page shows, read back inside the page.
const char* const kShownPicture = R"((async () => {
  const response = await fetch(document.getElementById('output').src);
  const bytes = new Uint8Array(await response.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return btoa(text);
})())";

// Every value the controls show, by their query names, and the frame (of the loop when it is
// on, which animates evolution itself).
const char* const kShownValues = R"((() => {
  const values = [];
  const loop = document.getElementById('loop').checked;
  for (const row of document.querySelectorAll('#params [data-param]')) {
    if (loop && row.dataset.param === 'evolution') continue;
    const field = row.querySelector('input[type=text], select, input[type=checkbox]');
    const value = field.type === 'checkbox' ? (field.checked ? 'on' : 'off') : field.value;
    values.push([row.dataset.param, value]);
  }
  if (loop) values.push(['loop', document.getElementById('loop-frames').value]);
  values.push(['time', document.getElementById('time').value]);
  const samples = document.getElementById('final-quality').value;
  if (samples !== '1') values.push(['supersample', samples]);
  return values;
})())";

Json boxOf(DevToolsBrowser& browser, const std::string& selector) {
  return browser.evaluate("(() => { const r = document.querySelector('" + selector +
                          "').getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, "
                          "height: r.height}; })()");
}

std::string shownSerial(DevToolsBrowser& browser) {
  return browser.evaluate("document.getElementById('output').dataset.serial || ''")
      .get<std::string>();
}

bool samePixels(const FilePixels& a, const FilePixels& b) {
  return a.width == b.width && a.height == b.height && a.channels == b.channels &&
         a.values == b.values;
}

void screenshot(DevToolsBrowser& browser, const std::string& name) {
  const char* folder = std::getenv("RECURVA_PREVIEW_SCREENSHOTS");
  if (folder == nullptr) return;
  const Json shot = browser.call("Page.captureScreenshot", {{"format", "png"}});
  cli_test::writeBytes(std::string(folder) + "/" + name, fromBase64(shot["data"]));
}

class PreviewPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DevToolsBrowser::find().empty()) GTEST_FAIL() << "no chromium on PATH";
    session = std::make_unique<PreviewSession>(std::vector<std::string>{}, start.path().string());
    browser = std::make_unique<DevToolsBrowser>(profile.path().string(), 1400, 770);
    browser->open(session->address());
    ASSERT_TRUE(
        browser->waitFor("document.getElementById('output').dataset.serial", kRenderDeadline))
        << "the page shows no picture";
  }

  // A click on the middle of an element, scrolled into view first as a user would.
  void clickOn(const std::string& selector) {
    browser->evaluate("document.querySelector('" + selector +
                      "').scrollIntoView({block: 'center'})");
    const Json box = boxOf(*browser, selector);
    browser->click(box["x"].get<double>() + box["width"].get<double>() / 2,
                   box["y"].get<double>() + box["height"].get<double>() / 2);
  }

  // The shown picture against /api/render of the values the controls show (at `scale`, or at
  // the page's scale when empty).
  void expectShownPictureIsTheApisRender(const std::string& scale = "") {
    Params params = browser->evaluate(kShownValues).get<Params>();
    params.push_back(
        {"scale", !scale.empty()
                      ? scale
                      : browser->evaluate("document.getElementById('output').dataset.scale")
                            .get<std::string>()});
    const httplib::Result response = session->get("/api/render", params);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200) << response->body;
    const FilePixels shown = !scale.empty()
                                 ? cli_test::readFile(start.file(savedName()))
                                 : decodePng(fromBase64(browser->evaluate(kShownPicture)));
    EXPECT_TRUE(samePixels(decodePng(response->body), shown))
        << "the page shows another picture than the values it shows give";
  }

  std::string savedName() {
    const std::string saved =
        browser->evaluate("document.getElementById('saved').textContent").get<std::string>();
    return saved.substr(saved.find(": ") + 2);
  }

  TempFolder start;
  TempFolder profile;
  std::unique_ptr<PreviewSession> session;
  std::unique_ptr<DevToolsBrowser> browser;
};

TEST_F(PreviewPage, FollowsItsControlsAndOffersTheCommandThatRendersTheSame) {
  screenshot(*browser, "preview-page.png");

  // A slider moved by a click on its track.
  const std::string before = shownSerial(*browser);
  const Json slider = boxOf(*browser, "[data-param=ratio] input[type=range]");
  browser->click(slider["x"].get<double>() + slider["width"].get<double>() * 0.75,
                 slider["y"].get<double>() + slider["height"].get<double>() / 2);
  ASSERT_TRUE(
      browser->waitFor("new URLSearchParams(document.getElementById('output')"
                       ".dataset.query).has('ratio')",
                       kRenderDeadline))
      << "the picture did not follow the slider";
  EXPECT_NE(shownSerial(*browser), before);
  const std::string ratio =
      browser->evaluate("document.querySelector('[data-param=ratio] input[type=text]').value")
          .get<std::string>();
  EXPECT_NEAR(std::stod(ratio), 0.75, 0.05) << ratio;
  expectShownPictureIsTheApisRender();

  // A click on the output puts the output's vanishing point there: canonical coordinates of
  // the full-size picture, from the bottom-left.
  const Json output = boxOf(*browser, "#output");
  const double u = 0.3, v = 0.4;
  browser->click(output["x"].get<double>() + output["width"].get<double>() * u,
                 output["y"].get<double>() + output["height"].get<double>() * v);
  ASSERT_TRUE(
      browser->waitFor("new URLSearchParams(document.getElementById('output')"
                       ".dataset.query).has('position')",
                       kRenderDeadline));
  const std::string position =
      browser->evaluate("document.querySelector('[data-param=position] input').value")
          .get<std::string>();
  const double x = std::stod(position.substr(0, position.find(',')));
  const double y = std::stod(position.substr(position.find(',') + 1));
  const double pixel = 1280.0 / output["width"].get<double>();  // one CSS pixel, canonical
  EXPECT_NEAR(x, u * 1280.0, pixel) << position;
  EXPECT_NEAR(y, (1.0 - v) * 720.0, pixel) << position;
  expectShownPictureIsTheApisRender();

  // "Render full size" writes a file of its own into the start folder: the full-size render.
  clickOn("#save");
  ASSERT_TRUE(browser->waitFor(
      "document.getElementById('saved').textContent.startsWith('written: ')", kRenderDeadline));
  EXPECT_EQ(savedName(), "test-card-recurva.png");
  expectShownPictureIsTheApisRender("1");

  // Final quality, chosen with the keyboard (off, 2 x 2, 4 x 4): the picture settles to 4 x 4
  // samples per pixel, /api/render's with supersample=4, and the command line takes it (at the
  // page's scale: at full size the API's tests show it, at less cost).
  browser->evaluate("document.getElementById('final-quality').focus()");
  browser->pressKey("ArrowDown", 40);
  browser->pressKey("ArrowDown", 40);
  ASSERT_EQ(browser->evaluate("document.getElementById('final-quality').value").get<std::string>(),
            "4");
  ASSERT_TRUE(
      browser->waitFor("new URLSearchParams(document.getElementById('output')"
                       ".dataset.query).get('supersample') === '4'",
                       kRenderDeadline))
      << "the picture did not settle to final quality";
  expectShownPictureIsTheApisRender();
  // The second picture of the page in the wipe: source left of the line, output right.
  clickOn("[data-show=wipe]");
  ASSERT_TRUE(
      browser->waitFor("document.getElementById('source').dataset.serial && "
                       "document.getElementById('source').complete",
                       kRenderDeadline));
  browser->evaluate(
      "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  screenshot(*browser, "preview-page-changed.png");

  // The command line, copied with the page's button, renders the same pixels at the same scale
  // (into the file "render full size" wrote first: a command replaces its output).
  browser->call("Browser.grantPermissions",
                {{"origin", "http://127.0.0.1:" + std::to_string(session->port())},
                 {"permissions", {"clipboardReadWrite", "clipboardSanitizedWrite"}}},
                true);
  clickOn("#copy");
  ASSERT_TRUE(
      browser->waitFor("document.getElementById('copy').textContent !== 'Copy'", kRenderDeadline));
  const std::string command =
      browser->evaluate("navigator.clipboard.readText()").get<std::string>();
  EXPECT_EQ(command,
            browser->evaluate("document.getElementById('command').textContent").get<std::string>());
  ASSERT_EQ(command.rfind("recurva render ", 0), 0u) << command;
  EXPECT_NE(command.find(" --supersample 4"), std::string::npos) << command;
  const std::string scale =
      browser->evaluate("document.getElementById('output').dataset.scale").get<std::string>();
  const std::string bin = std::filesystem::path(RECURVA_EXECUTABLE).parent_path().string();
  const std::string shell = "cd '" + start.path().string() + "' && PATH='" + bin + "':\"$PATH\" " +
                            command + " --quiet --scale " + scale;
  ASSERT_EQ(std::system(shell.c_str()), 0) << shell;
  EXPECT_TRUE(samePixels(cli_test::readFile(start.file("test-card-recurva.png")),
                         decodePng(fromBase64(browser->evaluate(kShownPicture)))))
      << command << " --scale " << scale << " renders other pixels than the page shows";

  // Play runs the loop: the frame moves on, the command line renders the loop, and once stopped
  // the picture settles to the loop's frame the page shows, at final quality (while playing
  // the frames come at one sample per pixel).
  clickOn("#play");
  ASSERT_TRUE(
      browser->waitFor("Number(document.getElementById('time').value) >= 2", kRenderDeadline));
  clickOn("#play");
  const std::string loopCommand =
      browser->evaluate("document.getElementById('command').textContent").get<std::string>();
  EXPECT_NE(loopCommand.find(" 'test-card-recurva.####.png' "), std::string::npos) << loopCommand;
  EXPECT_NE(loopCommand.find(" --loop 48"), std::string::npos) << loopCommand;
  ASSERT_TRUE(browser->waitFor(
      "(() => { const shown = new URLSearchParams(document.getElementById('output')"
      ".dataset.query); return shown.get('time') === document.getElementById('time').value && "
      "shown.get('supersample') === '4'; })()",
      kRenderDeadline));
  expectShownPictureIsTheApisRender();

  EXPECT_TRUE(browser->errors().empty()) << browser->errors().front();
  // The check above can fail: an error made on purpose is heard.
  browser->evaluate("console.error('made on purpose')");
  browser->evaluate("0");
  EXPECT_EQ(browser->errors().size(), 1u);
}

}  // namespace
}  // namespace preview_test
