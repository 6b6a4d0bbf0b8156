#include "preview_session.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <regex>
#include <stdexcept>
#include <thread>

#include "cli/temp_folder.h"

namespace preview_test {

PreviewSession::PreviewSession(const std::vector<std::string>& arguments,
                               const std::string& folder) {
  std::vector<std::string> command = {"preview"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  _process = std::make_unique<cli_test::RunningRecurva>(command, folder);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string out;
  while ((out = _process->outputSoFar()).find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws gets no destructor call, so the process has to be ended here
      // first.
      stop(SIGKILL);
      throw std::runtime_error("recurva preview printed no address in 30 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  _address = out.substr(0, out.find('\n'));
  const std::string prefix = "http://127.0.0.1:";
  const std::size_t tokenAt = _address.find("/?token=");
  if (_address.rfind(prefix, 0) != 0 || tokenAt == std::string::npos) {
    stop(SIGKILL);
    throw std::runtime_error("not an address: " + _address);
  }
  // With port 8123, the prefix is 17 characters long and tokenAt is 21, so substr(17, 4) is the
  // port. The token starts 8 characters after tokenAt, at 29, past "/?token=".
  _port = std::stoi(_address.substr(prefix.size(), tokenAt - prefix.size()));
  _token = _address.substr(tokenAt + 8);
}

PreviewSession::~PreviewSession() {
  if (!_stopped) stop(SIGTERM);
}

cli_test::CommandResult PreviewSession::stop(int signalNumber) {
  _stopped = true;
  _process->sendSignal(signalNumber);
  // One that does not stop is killed after 30 s, so a test fails (status 137) instead of hanging.
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended) _process->sendSignal(SIGKILL);
  });
  const cli_test::CommandResult result = _process->wait();
  // Set once wait() has returned, so the watchdog leaves its loop within about 100 ms. It refers
  // to locals of this call and must be joined before they go away.
  ended = true;
  watchdog.join();
  return result;
}

std::unique_ptr<httplib::Client> PreviewSession::client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", _port);
  client->set_connection_timeout(10);
  client->set_read_timeout(60);
  return client;
}

std::string PreviewSession::target(const std::string& path, const Params& params) const {
  std::string query = "token=" + _token;
  for (const auto& [name, value] : params) {
    query += "&" + httplib::detail::encode_query_param(name) + "=" +
             httplib::detail::encode_query_param(value);
  }
  return path + "?" + query;
}

httplib::Result PreviewSession::get(const std::string& path, const Params& params) const {
  // Each request gets a client of its own, which lives until the end of this statement.
  return client()->Get(target(path, params));
}

cli_test::FilePixels decodePng(const std::string& bytes) {
  const cli_test::TempFolder folder;
  cli_test::writeBytes(folder.file("decoded.png"), bytes);
  return cli_test::readFile(folder.file("decoded.png"));
}

cli_test::FilePixels partOf(const cli_test::FilePixels& picture, int x, int y, int width,
                            int height) {
  cli_test::FilePixels part = picture;
  part.width = width;
  part.height = height;
  part.values.clear();
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      for (int c = 0; c < picture.channels; ++c) part.values.push_back(picture.at(column, row, c));
    }
  }
  return part;
}

std::string pixelDifference(const cli_test::FilePixels& expected,
                            const cli_test::FilePixels& actual) {
  if (actual.width != expected.width || actual.height != expected.height ||
      actual.channels != expected.channels) {
    return "a picture of " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
           " x " + std::to_string(actual.channels) + ", not " + std::to_string(expected.width) +
           " x " + std::to_string(expected.height) + " x " + std::to_string(expected.channels);
  }
  if (actual.stored != expected.stored) return "another sample type";
  std::size_t differing = 0;
  // The equal sizes checked above let one index serve both pictures. Samples are counted, not
  // pixels: one pixel that is off in three channels adds 3.
  for (std::size_t i = 0; i < expected.values.size(); ++i) {
    differing += expected.values[i] != actual.values[i];
  }
  return differing == 0 ? "" : std::to_string(differing) + " samples differ";
}

std::string withoutWriteTime(std::string bytes) {
  static const std::regex stamp("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(bytes, stamp, "YYYY:MM:DD hh:mm:ss");
}

}  // namespace preview_test
