/*
 * Starts a headless Chromium as a child process and drives it over the DevTools protocol, in JSON
 * messages ended by a NUL byte, through one pipe in each direction. Every command goes through
 * call(), which sends a numbered message and then reads until the answer with that number comes.
 * Events read on the way go to noteEvent(), which keeps the errors among them. open() has to run
 * before the page can be evaluated, clicked or typed into, because it stores the session that
 * call() adds to later messages. The destructor ends the browser and closes the pipes.
 */
#include "devtools_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace preview_test {

namespace {

// The limit for one call() as a whole, however many events arrive before its answer.
constexpr std::chrono::seconds kCallDeadline(30);

bool isExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

// The first match in PATH order wins, and within one folder "chromium" comes before
// "chromium-browser". Empty PATH entries are skipped; the result is empty when nothing is found.
std::string DevToolsBrowser::find() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = folder + "/" + name;
      if (!folder.empty() && isExecutable(candidate)) return candidate;
    }
  }
  return "";
}

DevToolsBrowser::DevToolsBrowser(const std::string& profileFolder, int width, int height) {
  const std::string program = find();
  if (program.empty()) throw std::runtime_error("no chromium on PATH (scripts/install-deps)");
  int toBrowser[2];
  int fromBrowser[2];
  if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make the browser's pipes");
  }
  std::vector<std::string> arguments = {
      program,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-dev-shm-usage",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profileFolder,
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
  };
  // The sandbox cannot start as root; anyone else keeps it.
  if (geteuid() == 0) arguments.push_back("--no-sandbox");
  arguments.push_back("about:blank");
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, so that vector must not change from here until
  // the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With --remote-debugging-pipe Chromium reads its commands from descriptor 3 and writes answers
  // and events to descriptor 4.
  posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
  posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string log = profileFolder + "/browser.log";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open of the log, so that stderr follows stdout into the same file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here: while this process held a write end of the answer pipe
  // itself, receive() would never see end of file when the browser ends.
  close(toBrowser[0]);
  close(fromBrowser[1]);
  _toBrowser = toBrowser[1];
  _fromBrowser = fromBrowser[0];
  if (spawned != 0) {
    _pid = -1;
    throw std::runtime_error("cannot start " + program);
  }
}

// Asks the browser to close, polls for its end for up to 10 seconds, then kills it. Either way the
// child is reaped. The answer to Browser.close is not read.
DevToolsBrowser::~DevToolsBrowser() {
  if (_pid > 0) {
    try {
      // An exception must not leave the destructor, and the wait below is needed even when the
      // request could not be sent.
      send({{"id", _nextId++}, {"method", "Browser.close"}});
    } catch (const std::exception&) {
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (_toBrowser >= 0) close(_toBrowser);
  if (_fromBrowser >= 0) close(_fromBrowser);
}

void DevToolsBrowser::send(const Json& message) {
  // The terminator is built as a string of length one, since a "\0" literal would be taken as
  // empty and append nothing.
  const std::string text = message.dump() + std::string(1, '\0');
  std::size_t written = 0;
  while (written < text.size()) {
    // A pipe may take only part of a long message, so the rest is written in further rounds.
    const ssize_t n = write(_toBrowser, text.data() + written, text.size() - written);
    if (n <= 0) throw std::runtime_error("the browser's pipe is closed");
    written += static_cast<std::size_t>(n);
  }
}

// Returns the next whole message. One read may bring half a message or several: with {A} NUL {B in
// the buffer, {A} is returned and {B waits there for the next call. The deadline is checked only
// when no whole message is buffered.
Json DevToolsBrowser::receive(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::size_t end = _buffer.find('\0');
    if (end != std::string::npos) {
      const std::string text = _buffer.substr(0, end);
      _buffer.erase(0, end + 1);
      return Json::parse(text);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the browser did not answer in time");
    pollfd wanted{_fromBrowser, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // again.
    if (poll(&wanted, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = read(_fromBrowser, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the browser ended");
    _buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Keeps three kinds of event as errors: console.error calls, uncaught exceptions and log entries
// of level error. Other events are dropped.
void DevToolsBrowser::noteEvent(const Json& event) {
  const std::string method = event.value("method", "");
  const Json& params = event.contains("params") ? event["params"] : Json::object();
  if (method == "Runtime.consoleAPICalled" && params.value("type", "") == "error") {
    std::string line = "console.error:";
    for (const Json& argument : params["args"]) {
      // Plain values are dumped as JSON, so a string keeps its quotes; objects come without a
      // value and give their description.
      line += " " + (argument.contains("value") ? argument["value"].dump()
                                                : argument.value("description", ""));
    }
    _errors.push_back(line);
  } else if (method == "Runtime.exceptionThrown") {
    const Json& details = params["exceptionDetails"];
    _errors.push_back("exception: " + details.value("text", "") + " " +
                      (details.contains("exception") ? details["exception"].value("description", "")
                                                     : std::string()));
  } else if (method == "Log.entryAdded" && params["entry"].value("level", "") == "error") {
    _errors.push_back("log: " + params["entry"].value("text", "") + " " +
                      params["entry"].value("url", ""));
  }
}

// Events are read only while a call waits for its answer, so an error in the page shows up in the
// list only after a later call has read it. An error answer is thrown with the method's name.
Json DevToolsBrowser::call(const std::string& method, const Json& params, bool toBrowser) {
  const int id = _nextId++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  // Commands for the browser itself, such as those on targets, go without the session even once a
  // page is attached.
  if (!toBrowser && !_session.empty()) message["sessionId"] = _session;
  send(message);
  const auto deadline = std::chrono::steady_clock::now() + kCallDeadline;
  for (;;) {
    const Json answer = receive(deadline);
    if (answer.contains("id") && answer["id"] == id) {
      if (answer.contains("error")) {
        throw std::runtime_error(method + ": " + answer["error"].dump());
      }
      return answer.value("result", Json::object());
    }
    if (answer.contains("method")) noteEvent(answer);
  }
}

// The tab starts blank so that the Runtime and Log events are on before the real address loads;
// errors made during loading would otherwise be missed. Returning does not mean the page is ready:
// use waitFor() for that.
void DevToolsBrowser::open(const std::string& url) {
  const Json target = call("Target.createTarget", {{"url", "about:blank"}}, true);
  const Json attached =
      call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, true);
  _session = attached["sessionId"];
  call("Runtime.enable");
  call("Log.enable");
  call("Page.enable");
  call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  call("Page.navigate", {{"url", url}});
}

// A promise is awaited and its result returned by value. An expression without a JSON value, such
// as undefined, gives null; one that throws in the page throws here.
Json DevToolsBrowser::evaluate(const std::string& expression) {
  const Json result =
      call("Runtime.evaluate",
           {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("in the page: " + result["exceptionDetails"].dump());
  }
  return result["result"].value("value", Json());
}

// The expression is put inside !!( ), so it must be a single expression, and a promise would count
// as true at once. The deadline is checked between evaluations, so a slow one can overrun it.
bool DevToolsBrowser::waitFor(const std::string& expression, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    // A page still loading may not have the elements yet: that is "not yet", not a fault.
    if (evaluate("(() => { try { return !!(" + expression +
                 "); } catch (e) { return false; } })()") == Json(true)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void DevToolsBrowser::click(double x, double y) {
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    call("Input.dispatchMouseEvent", {{"type", type},
                                      {"x", x},
                                      {"y", y},
                                      {"button", "left"},
                                      {"buttons", 1},
                                      {"clickCount", 1}});
  }
}

void DevToolsBrowser::drag(double x1, double y1, double x2, double y2, const std::string& button,
                           int modifiers) {
  // The protocol's bit mask of held buttons: left 1, right 2, middle 4. Any other name is taken as
  // right here.
  const int buttons = button == "left" ? 1 : button == "middle" ? 4 : 2;
  const auto mouse = [&](const char* type, double x, double y, int down) {
    call("Input.dispatchMouseEvent", {{"type", type},
                                      {"x", x},
                                      {"y", y},
                                      {"button", button},
                                      {"buttons", down},
                                      {"modifiers", modifiers},
                                      {"clickCount", 1}});
  };
  mouse("mousePressed", x1, y1, buttons);
  constexpr int kMoves = 5;
  for (int i = 1; i <= kMoves; ++i) {
    // Moves in equal steps that end exactly on the target: from 10 to 60 the pointer passes 20,
    // 30, 40, 50 and 60.
    mouse("mouseMoved", x1 + (x2 - x1) * i / kMoves, y1 + (y2 - y1) * i / kMoves, buttons);
  }
  mouse("mouseReleased", x2, y2, 0);
}

void DevToolsBrowser::wheel(double x, double y, double deltaY) {
  call("Input.dispatchMouseEvent",
       {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", 0}, {"deltaY", deltaY}});
}

// An empty `code` repeats `key`, which fits keys whose two names agree, such as ArrowDown; a
// letter needs its own, such as KeyA for "a".
void DevToolsBrowser::pressKey(const std::string& key, int keyCode, int modifiers,
                               const std::string& code) {
  for (const char* type : {"keyDown", "keyUp"}) {
    call("Input.dispatchKeyEvent", {{"type", type},
                                    {"key", key},
                                    {"code", code.empty() ? key : code},
                                    {"windowsVirtualKeyCode", keyCode},
                                    {"modifiers", modifiers}});
  }
}

std::string DevToolsBrowser::screenshot() {
  return fromBase64(call("Page.captureScreenshot", {{"format", "png"}})["data"]);
}

// Inserts the whole text at the focus in one go, without key events, so the field must be focused
// first.
void DevToolsBrowser::typeText(const std::string& text) {
  call("Input.insertText", {{"text", text}});
}

// Each character adds 6 bits, and a byte is taken off the top once 8 are there. "TQ==" gives 19
// and 16, together 1232; shifted right by the 4 bits left over that is 77, "M". Leftover bits are
// dropped at the end.
std::string fromBase64(const std::string& text) {
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z') {
      digit = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0' + 52;
    } else if (c == '+') {
      digit = 62;
    } else if (c == '/') {
      digit = 63;
    } else {
      continue;  // padding
    }
    // Bits already written out are never cleared; they move up and fall off the unsigned value,
    // and the mask below hides them.
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return bytes;
}

}  // namespace preview_test
