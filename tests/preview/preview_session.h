#ifndef RECURVA_TESTS_PREVIEW_PREVIEW_SESSION_H
#define RECURVA_TESTS_PREVIEW_PREVIEW_SESSION_H

#include <httplib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"

// A `recurva preview` started by a test in a folder of its own, on a free port, and stopped
// with SIGTERM at the end (which must end it with status 0).
namespace preview_test {

using Params = std::vector<std::pair<std::string, std::string>>;

class PreviewSession {
 public:
  // Starts `recurva preview ARGUMENTS` in `folder` and waits (at most 30 s) for its address.
  PreviewSession(const std::vector<std::string>& arguments, const std::string& folder);
  ~PreviewSession();
  PreviewSession(const PreviewSession&) = delete;
  PreviewSession& operator=(const PreviewSession&) = delete;

  int port() const { return _port; }
  const std::string& token() const { return _token; }
  const std::string& address() const { return _address; }
  int pid() const { return _process->pid(); }  // the server's process

  // A client with the right Host header; 60 s timeouts, for renders under sanitizers.
  std::unique_ptr<httplib::Client> client() const;
  // PATH?token=TOKEN&NAME=VALUE... with the values escaped.
  std::string target(const std::string& path, const Params& params) const;
  httplib::Result get(const std::string& path, const Params& params = {}) const;

  // Stops it with `signalNumber` and returns how it ended.
  cli_test::CommandResult stop(int signalNumber);

 private:
  std::unique_ptr<cli_test::RunningRecurva> _process;
  std::string _address;
  std::string _token;
  int _port = 0;
  bool _stopped = false;
};

// The pixels of PNG bytes (through a file of a temporary folder).
cli_test::FilePixels decodePng(const std::string& bytes);

// The part of `picture` from column x and row y (from the top-left), width x height.
cli_test::FilePixels partOf(const cli_test::FilePixels& picture, int x, int y, int width,
                            int height);

// How `actual` differs from `expected` (size, sample type, samples), or empty when it does not.
std::string pixelDifference(const cli_test::FilePixels& expected,
                            const cli_test::FilePixels& actual);

// A file's bytes with the time it was written blanked: OpenEXR, TIFF and JPEG headers hold it
// to the second ("2027:01:02 20:11:30"), so two writes of one picture differ only there.
std::string withoutWriteTime(std::string bytes);

}  // namespace preview_test

#endif
