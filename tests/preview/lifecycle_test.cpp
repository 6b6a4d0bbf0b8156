// How `recurva preview` starts and ends: an input it cannot read or a port in use stop it
// before it serves, with one line saying why; SIGINT and SIGTERM end it cleanly; --open hands
// the address to xdg-open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "cli/image_fixtures.h"
#include "cli/run_command.h"
#include "cli/temp_folder.h"
#include "preview_session.h"

namespace preview_test {
namespace {

using cli_test::TempFolder;

TEST(PreviewStart, AnInputItCannotReadStopsItWithTheReason) {
  TempFolder folder;
  cli_test::writeBytes(folder.file("notes.png"), "not a picture\n");
  // One input exists but holds text behind a .png name, the other is not there at all. Both must
  // fail alike, with nothing on standard output and one line on standard error that names the
  // file.
  for (const std::string input : {"notes.png", "missing.png"}) {
    SCOPED_TRACE(input);
    const cli_test::CommandResult result = cli_test::runRecurva({"preview", input}, folder.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.out.empty()) << "no address: " << result.out;
    EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(input), std::string::npos) << result.err;
  }
}

TEST(PreviewStart, APortInUseIsOneLineAndStatusOne) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname() reads back below, so the test
  // does not depend on a fixed port being free.
  address.sin_port = 0;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  TempFolder folder;
  const cli_test::CommandResult result =
      cli_test::runRecurva({"preview", "--port", port}, folder.path());
  // The listener stays open until the command has ended; closing it earlier would free the port
  // that has to be in use.
  close(listener);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.out.empty()) << result.out;
  EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("in use"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(port), std::string::npos) << result.err;
}

// A preview's port is its own: a second preview asking for it is refused as a port another
// program holds is, and never shares the connections (which it would answer 403, its token
// being another).
TEST(PreviewStart, ASecondPreviewOnTheSamePortIsRefusedAndTheFirstAnswersEveryRequest) {
  TempFolder firstFolder;
  PreviewSession first({}, firstFolder.path().string());
  const std::string port = std::to_string(first.port());

  TempFolder secondFolder;
  cli_test::RunningRecurva second({"preview", "--port", port}, secondFolder.path().string());
  std::atomic<bool> ended{false};
  cli_test::CommandResult result;
  std::thread waiting([&] {
    result = second.wait();
    ended = true;
  });
  // Until it has ended, or has printed an address (so it listens too).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && second.outputSoFar().find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asked while the second one may still run: each on a connection of its own.
  for (int i = 0; i < 20; ++i) {
    const httplib::Result page = first.get("/");
    ASSERT_TRUE(page) << "request " << i << ": " << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200) << "request " << i;
  }
  if (!ended) second.sendSignal(SIGKILL);
  waiting.join();
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_TRUE(result.out.empty()) << result.out;
  EXPECT_EQ(cli_test::lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("in use"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(port), std::string::npos) << result.err;
}

TEST(PreviewStop, SigintAndSigtermEndItCleanly) {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    TempFolder folder;
    PreviewSession session({}, folder.path().string());
    // A render asked for as the signal comes gets a whole answer: its picture (finished in
    // the moment a stop leaves), or 204 (stopped), or none when the server had stopped taking
    // requests; never one cut off. (Renders that a stop surely meets running are the
    // endless-render tests'.)
    int status = 0;
    std::string contentType;
    std::string body;
    httplib::Error error = httplib::Error::Success;
    std::thread rendering([&] {
      const httplib::Result rendered = session.get("/api/render");
      error = rendered.error();
      if (!rendered) return;
      status = rendered->status;
      contentType = rendered->get_header_value("Content-Type");
      body = rendered->body;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const cli_test::CommandResult result = session.stop(signalNumber);
    rendering.join();
    if (error == httplib::Error::Success) {
      EXPECT_TRUE(status == 200 || status == 204) << status;
      if (status == 200) {
        EXPECT_EQ(contentType, "image/png");
        EXPECT_GT(decodePng(body).width, 0);
      }
    } else {
      EXPECT_NE(error, httplib::Error::Read) << "an answer cut off";
    }
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_EQ(cli_test::lineCount(result.out), 1) << "only the address: " << result.out;
    EXPECT_TRUE(folder.names().empty());
  }
}

// Reading an input that never ends (a device) is no reason to hold a stop back: nothing is
// served or written yet, so the signal ends it as it would end a render.
TEST(PreviewStop, WhileReadingItsInputTheSignalEndsIt) {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    TempFolder folder;
    cli_test::RunningRecurva process({"preview", "/dev/zero"}, folder.path().string());
    // Whenever it comes (before the reading or during it), the signal is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    process.sendSignal(signalNumber);
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 200 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!ended) process.sendSignal(SIGKILL);
    });
    const cli_test::CommandResult result = process.wait();
    ended = true;
    watchdog.join();
    EXPECT_EQ(result.exitStatus, 128 + signalNumber) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_TRUE(folder.names().empty());
  }
}

// --open runs xdg-open with the address as its one argument, no shell between.
TEST(PreviewStart, OpenHandsTheAddressToXdgOpen) {
  TempFolder tools;
  TempFolder folder;
  const std::string seen = folder.file("seen");
  // This script takes the place of xdg-open and records its argument count and first argument. It
  // writes to seen.part and then renames it, so once seen exists its content is complete.
  cli_test::writeBytes(tools.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" +
                                                   seen + ".part'\nmv '" + seen + ".part' '" +
                                                   seen + "'\n");
  std::filesystem::permissions(tools.file("xdg-open"), std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The tools folder goes first in PATH so that its xdg-open is found before a real one. The child
  // gets its environment when it starts, so PATH can be put back as soon as the session is up.
  setenv("PATH", (tools.path().string() + ":" + path).c_str(), 1);
  std::string address;
  {
    PreviewSession session({"--open"}, folder.path().string());
    setenv("PATH", path.c_str(), 1);
    address = session.address();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The script may still be running after the address has been printed, so its file is waited
    // for.
    while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(cli_test::readBytes(seen), "1\n" + address + "\n");
}

}  // namespace
}  // namespace preview_test
