// The page in a real browser: headless Chromium opens the preview, a slider is moved and a
// picture clicked as a user would, and what the page shows is checked against the API and
// against the command line it offers. RECURVA_PREVIEW_SCREENSHOTS=FOLDER keeps two pictures of
// the page there (docs/ has them: the page as it opens, and changed, in the wipe).
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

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

// The page of `recurva preview ARGUMENTS` started in a folder of its own, in the browser.
class PageTest {
 protected:
  void openPage(const std::vector<std::string>& arguments) {
    if (DevToolsBrowser::find().empty()) GTEST_FAIL() << "no chromium on PATH";
    session = std::make_unique<PreviewSession>(arguments, start.path().string());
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

  // Runs a command line the page offers in the start folder, as a user pastes it into a shell.
  void runInStartFolder(const std::string& command) {
    const std::string bin = std::filesystem::path(RECURVA_EXECUTABLE).parent_path().string();
    const std::string shell =
        "cd '" + start.path().string() + "' && PATH='" + bin + "':\"$PATH\" " + command;
    ASSERT_EQ(std::system(shell.c_str()), 0) << shell;
  }

  TempFolder start;
  TempFolder profile;
  std::unique_ptr<PreviewSession> session;
  std::unique_ptr<DevToolsBrowser> browser;
};

class PreviewPage : public ::testing::Test, protected PageTest {
 protected:
  void SetUp() override { openPage({}); }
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
  runInStartFolder(command + " --quiet --scale " + scale);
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

// The output the page shows as the browser has decoded it: drawn at its own size into a
// canvas and read back as 8-bit RGBA (a PNG of the canvas).
const char* const kDisplayedPixels = R"((() => {
  const image = document.getElementById('output');
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  canvas.getContext('2d').drawImage(image, 0, 0);
  return canvas.toDataURL('image/png').split(',')[1];
})())";

// An input of each kind the page shows differently: 8 bits as they are, 16 bits through the
// browser's 8, linear floating point converted to sRGB. Opaque (the file has no alpha), so the
// colour of most of the output is compared: a canvas stores colour times alpha in 8 bits, which
// loses the colour of the transparent and half-transparent pixels the effect makes.
struct PageInput {
  const char* file;
  OIIO::TypeDesc type;
  const char* ownFormat;  // what "render full size" writes at first
  const char* ownExtension;
};

std::ostream& operator<<(std::ostream& out, const PageInput& input) { return out << input.file; }

class PreviewPageOfInputs : public ::testing::TestWithParam<PageInput>, protected PageTest {
 protected:
  static constexpr int kWidth = 128;
  static constexpr int kHeight = 96;

  void SetUp() override {
    cli_test::writeFixture(start.file(GetParam().file), kWidth, kHeight, 3, GetParam().type);
    openPage({GetParam().file});
  }

  // Types `text` into the text field of a parameter, as a user does, and waits for the picture
  // of the new value.
  void typeValue(const std::string& param, const std::string& text) {
    browser->evaluate("(() => { const field = document.querySelector('[data-param=" + param +
                      "] input[type=text]'); field.focus(); field.select(); })()");
    browser->typeText(text);
    ASSERT_TRUE(
        browser->waitFor("new URLSearchParams(document.getElementById('output')"
                         ".dataset.query).get('" +
                             param + "') === '" + text + "'",
                         kRenderDeadline))
        << "the picture did not follow " << param << " " << text;
  }

  std::string command() {
    return browser->evaluate("document.getElementById('command').textContent").get<std::string>();
  }
};

// The output the page shows equals what the command line writes into a PNG from the same input
// with the same values at the page's scale, within the 8 bits a browser shows; the file "render
// full size" writes into OpenEXR is, byte for byte, the one its command line writes.
TEST_P(PreviewPageOfInputs, ShowsTheRenderCommandsPngAndSavesItsExr) {
  const PageInput& input = GetParam();
  const std::string stem = std::filesystem::path(input.file).stem().string() + "-recurva";
  EXPECT_EQ(browser->evaluate("document.getElementById('save-format').value").get<std::string>(),
            input.ownFormat);
  EXPECT_NE(command().find(" " + stem + input.ownExtension), std::string::npos) << command();

  typeValue("radius", "40");
  const std::string scale =
      browser->evaluate("document.getElementById('output').dataset.scale").get<std::string>();
  runInStartFolder(std::string("recurva render ") + input.file +
                   " shown.png --radius 40 --quiet --scale " + scale);
  const FilePixels expected = cli_test::readFile(start.file("shown.png"));
  const FilePixels shown = decodePng(fromBase64(browser->evaluate(kDisplayedPixels)));
  ASSERT_EQ(shown.width, expected.width);
  ASSERT_EQ(shown.height, expected.height);
  ASSERT_EQ(shown.channels, 4);
  ASSERT_GE(expected.channels, 3);
  float worst = 0.0f;
  std::size_t opaque = 0;
  std::size_t midTones = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const float alpha = expected.channels == 4 ? expected.at(x, y, 3) : 1.0f;
      worst = std::max(worst, std::fabs(shown.at(x, y, 3) - alpha));
      if (alpha < 1.0f) continue;
      ++opaque;
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::fabs(shown.at(x, y, c) - expected.at(x, y, c)));
        midTones += expected.at(x, y, c) > 0.1f && expected.at(x, y, c) < 0.9f ? 1 : 0;
      }
    }
  }
  ASSERT_GT(opaque, static_cast<std::size_t>(kWidth * kHeight) / 2) << "the render draws little";
  ASSERT_GT(midTones, opaque) << "few mid tones, where sRGB and linear differ most";
  EXPECT_LE(worst, 1.0f / 255.0f + 1e-6f) << "the page shows other pixels than render writes";

  // OpenEXR, the last format offered, chosen with the keyboard.
  browser->evaluate("document.getElementById('save-format').focus()");
  for (int i = 0; i < 3; ++i) browser->pressKey("ArrowDown", 40);
  ASSERT_EQ(browser->evaluate("document.getElementById('save-format').value").get<std::string>(),
            "exr");
  const std::string exrCommand = command();
  EXPECT_NE(exrCommand.find(" " + stem + ".exr "), std::string::npos) << exrCommand;
  clickOn("#save");
  ASSERT_TRUE(browser->waitFor(
      "document.getElementById('saved').textContent.startsWith('written: ')", kRenderDeadline))
      << browser->evaluate("document.getElementById('saved').textContent").get<std::string>();
  ASSERT_EQ(savedName(), stem + ".exr");
  // The saved file is taken away before the command writes its own under that name.
  const std::string saved = cli_test::readBytes(start.file(savedName()));
  std::filesystem::remove(start.file(savedName()));
  runInStartFolder(exrCommand + " --quiet");
  ASSERT_TRUE(std::filesystem::exists(start.file(stem + ".exr"))) << exrCommand;
  EXPECT_TRUE(withoutWriteTime(saved) ==
              withoutWriteTime(cli_test::readBytes(start.file(stem + ".exr"))))
      << "render full size into OpenEXR differs from " << exrCommand;

  // Into PNG, what the format changes is said beside the button as render says it: a linear
  // source's values converted to sRGB; nothing for the others.
  browser->evaluate("document.getElementById('save-format').focus()");
  for (int i = 0; i < 3; ++i) browser->pressKey("ArrowUp", 38);
  ASSERT_EQ(browser->evaluate("document.getElementById('save-format').value").get<std::string>(),
            "png");
  clickOn("#save");
  ASSERT_TRUE(browser->waitFor(
      "document.getElementById('saved').textContent === 'written: " + stem + ".png'",
      kRenderDeadline))
      << browser->evaluate("document.getElementById('saved').textContent").get<std::string>();
  const bool linear = input.type == OIIO::TypeDesc::FLOAT;
  EXPECT_EQ(browser->evaluate("document.getElementById('save-notes').hidden").get<bool>(), !linear);
  const std::string notes =
      browser->evaluate("document.getElementById('save-notes').textContent").get<std::string>();
  if (linear) {
    EXPECT_NE(notes.find("values are converted to sRGB for png"), std::string::npos) << notes;
  } else {
    EXPECT_EQ(notes, "");
  }
  EXPECT_TRUE(browser->errors().empty()) << browser->errors().front();
}

INSTANTIATE_TEST_SUITE_P(
    EightSixteenAndFloat, PreviewPageOfInputs,
    ::testing::Values(PageInput{"in.png", OIIO::TypeDesc::UINT8, "png", ".png"},
                      PageInput{"in.tif", OIIO::TypeDesc::UINT16, "tiff", ".tif"},
                      PageInput{"in.exr", OIIO::TypeDesc::FLOAT, "exr", ".exr"}),
    [](const ::testing::TestParamInfo<PageInput>& info) {
      return std::filesystem::path(info.param.file).extension().string().substr(1);
    });

}  // namespace
}  // namespace preview_test
