#ifndef RECURVA_TESTS_PREVIEW_DEVTOOLS_BROWSER_H
#define RECURVA_TESTS_PREVIEW_DEVTOOLS_BROWSER_H

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Headless Chromium driven through the DevTools protocol over a pipe (--remote-debugging-pipe:
// JSON messages ending in a NUL byte on descriptors 3 and 4). No port is opened, no package is
// installed at test time, and the browser is the system's own. Every wait has a deadline; the
// browser is closed (killed when it does not close) with the object.
namespace preview_test {

using Json = nlohmann::json;

class DevToolsBrowser {
 public:
  // Starts the browser found on PATH (chromium, chromium-browser) with a fresh profile in
  // `profileFolder`, its window `width` x `height`. Throws std::runtime_error when there is none.
  DevToolsBrowser(const std::string& profileFolder, int width, int height);
  ~DevToolsBrowser();
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  // The browser's path, or empty when PATH has none.
  static std::string find();

  // Opens `url` in a new page and attaches to it; console messages and errors are collected
  // from here on.
  void open(const std::string& url);

  // A command to the page (or to the browser when `toBrowser`); returns its result. Throws on
  // an error answer or when none comes before the deadline.
  Json call(const std::string& method, const Json& params = Json::object(), bool toBrowser = false);

  // The value of a JavaScript expression in the page, promises awaited.
  Json evaluate(const std::string& expression);
  // Waits until the expression is true (one that throws, on a page still loading, counts as
  // false); false when the deadline passes first.
  bool waitFor(const std::string& expression, std::chrono::milliseconds deadline);

  // A click with the left button at page coordinates (CSS pixels).
  void click(double x, double y);
  // A drag from (x1, y1) to (x2, y2) in a few moves, with `button` ("left", "middle") and the
  // DevTools protocol's `modifiers` (1 Alt, 2 Ctrl, 4 Meta, 8 Shift).
  void drag(double x1, double y1, double x2, double y2, const std::string& button = "left",
            int modifiers = 0);
  // The wheel turned by `deltaY` (CSS pixels; below 0 away from the user) at (x, y).
  void wheel(double x, double y, double deltaY);
  // A key pressed and released; `code` is the key's place on the keyboard ("Space", "KeyR"),
  // the key itself when empty.
  void pressKey(const std::string& key, int keyCode, int modifiers = 0,
                const std::string& code = "");
  // What the page shows, as PNG bytes.
  std::string screenshot();
  // Text typed into the focused field, replacing its selection, as a keyboard's input would.
  void typeText(const std::string& text);

  // The page's console errors, uncaught exceptions and failed loads seen so far, one line each.
  const std::vector<std::string>& errors() const { return _errors; }

 private:
  void send(const Json& message);
  Json receive(std::chrono::steady_clock::time_point deadline);
  void noteEvent(const Json& event);

  int _pid = -1;
  int _toBrowser = -1;
  int _fromBrowser = -1;
  std::string _buffer;
  int _nextId = 1;
  std::string _session;
  std::vector<std::string> _errors;
};

// Decodes standard base64 (the DevTools protocol's binary data).
std::string fromBase64(const std::string& text);

}  // namespace preview_test

#endif
