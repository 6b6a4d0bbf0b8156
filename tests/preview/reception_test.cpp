// The preview's reception on small limits, through real loopback connections: the limits hold
// to the byte, the line, the connection and the time, and every way a connection ends gives its
// place back. The one request a worker serves is answered "ok" (unless a case serves it its own
// way); whatever the reception refuses is answered by it before the connection closes.
#include "reception.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace preview_test {
namespace {

using recurva::cli::preview::ClientConnection;
using recurva::cli::preview::Reception;
using recurva::cli::preview::ReceptionLimits;
using Clock = std::chrono::steady_clock;

// Bounds a wait for an answer that is due; a reception that holds the connection instead answers
// 408 after its request time, which is longer.
constexpr auto kAnswerWait = std::chrono::seconds(30);

ReceptionLimits smallLimits() {
  ReceptionLimits limits;
  limits.mostHeadBytes = 256;
  limits.mostHeaderLines = 4;
  limits.mostConnections = 3;
  limits.mostConnectionsPerClient = 100;
  limits.workers = 2;
  limits.requestTime = std::chrono::seconds(20);
  return limits;
}

void answerOk(ClientConnection& connection) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  connection.write(answer.data(), answer.size());
}

class RunningReception {
 public:
  explicit RunningReception(const ReceptionLimits& limits,
                            std::function<void(ClientConnection&)> serve = answerOk)
      : _reception(limits, std::move(serve), [] {}) {
    _port = _reception.bind(0);
    _thread = std::thread([this] { _reception.run(); });
  }
  ~RunningReception() {
    _reception.stop();
    _thread.join();
  }
  int port() const { return _port; }

 private:
  Reception _reception;
  int _port = -1;
  std::thread _thread;
};

// A connected socket; -1 when the connection failed.
int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;  // refused part way: the answer says why
    done += static_cast<std::size_t>(sent);
  }
}

// What the server sends until it closes the connection (or the wait is over).
std::string answerOf(int fd) {
  std::string answer;
  const auto until = Clock::now() + kAnswerWait;
  char part[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = recv(fd, part, sizeof part, 0);
    if (got <= 0) break;
    answer.append(part, static_cast<std::size_t>(got));
  }
  return answer;
}

// The status of the answer, 0 for none.
int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

int ask(int port, const std::string& request) {
  const int fd = connectTo(port);
  if (fd < 0) return -1;
  sendAll(fd, request);
  const int status = statusOf(answerOf(fd));
  close(fd);
  return status;
}

// A head of exactly `bytes` bytes with `lines` header lines, complete.
std::string headOf(std::size_t bytes, int lines) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (int i = 1; i < lines; ++i) head += "X-" + std::to_string(i) + ": a\r\n";
  head += "X-Last: ";
  const std::size_t rest = head.size() + 4;  // the last line's end and the empty line
  head += std::string(bytes > rest ? bytes - rest : 0, 'a');
  return head + "\r\n\r\n";
}

struct HeadCase {
  const char* what;
  std::string request;
  int status;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.what; }

class ReceptionHead : public testing::TestWithParam<HeadCase> {};

TEST_P(ReceptionHead, IsServedWithinTheLimitsAndRefusedPastThem) {
  const HeadCase& c = GetParam();
  RunningReception reception(smallLimits());
  ASSERT_GT(reception.port(), 0);
  EXPECT_EQ(ask(reception.port(), c.request), c.status) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Reception, ReceptionHead,
                         testing::Values(HeadCase{"head of the most bytes", headOf(256, 4), 200},
                                         HeadCase{"head a byte over", headOf(257, 4), 431},
                                         HeadCase{"the most header lines", headOf(100, 4), 200},
                                         HeadCase{"a header line over", headOf(100, 5), 431},
                                         HeadCase{"request line over the bytes",
                                                  "GET /" + std::string(300, 'a'), 414}),
                         [](const testing::TestParamInfo<HeadCase>& info) {
                           std::string name = info.param.what;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

struct ConnectionCase {
  const char* what;
  int most;
  int mostPerClient;
};

void PrintTo(const ConnectionCase& c, std::ostream* out) { *out << c.what; }

class ReceptionConnections : public testing::TestWithParam<ConnectionCase> {};

// Connections that have sent nothing yet hold their places; one more is answered 503 at once.
// Once they are served, their places are free again.
TEST_P(ReceptionConnections, TheMostAreHeldOneMoreIsTurnedAway) {
  const ConnectionCase& c = GetParam();
  ReceptionLimits limits = smallLimits();
  limits.mostConnections = c.most;
  limits.mostConnectionsPerClient = c.mostPerClient;
  RunningReception reception(limits);
  ASSERT_GT(reception.port(), 0);
  const int most = std::min(c.most, c.mostPerClient);
  std::vector<int> held;
  for (int i = 0; i < most; ++i) {
    held.push_back(connectTo(reception.port()));
    ASSERT_GE(held.back(), 0);
  }
  // Taken in the order they came, after those held.
  EXPECT_EQ(ask(reception.port(), headOf(40, 1)), 503) << "a connection over the limit";
  for (const int fd : held) sendAll(fd, headOf(40, 1));
  for (const int fd : held) {
    EXPECT_EQ(statusOf(answerOf(fd)), 200) << "a connection within the limit";
    close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Reception, ReceptionConnections,
                         testing::Values(ConnectionCase{"in all", 3, 100},
                                         ConnectionCase{"of one client", 100, 3}),
                         [](const testing::TestParamInfo<ConnectionCase>& info) {
                           return std::string(info.param.what) == "in all" ? "InAll"
                                                                           : "OfOneClient";
                         });

struct EndCase {
  const char* what;
  // Does what makes one connection end; answers the status it got (0 for none).
  int (*end)(int port);
  int status;
  std::chrono::milliseconds requestTime = std::chrono::seconds(20);
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.what; }

class ReceptionPlaces : public testing::TestWithParam<EndCase> {};

// However a connection ends, its place is given back: after more such ends than there are
// places, a request is still served.
TEST_P(ReceptionPlaces, AreGivenBackHoweverAConnectionEnds) {
  const EndCase& c = GetParam();
  ReceptionLimits limits = smallLimits();
  limits.requestTime = c.requestTime;
  RunningReception reception(limits);
  ASSERT_GT(reception.port(), 0);
  const int ends = limits.mostConnections + 1;
  for (int i = 0; i < ends; ++i) {
    EXPECT_EQ(c.end(reception.port()), c.status) << c.what << ", connection " << i;
  }
  // A closed connection is noticed when the reception next looks: until then it holds its place.
  // (A 408 is a request that met the short request time of a case on a busy machine: asked again.)
  int status = 0;
  const auto until = Clock::now() + kAnswerWait;
  while (((status = ask(reception.port(), headOf(40, 1))) == 503 || status == 408) &&
         Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 200) << "the places were not given back after " << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Reception, ReceptionPlaces,
    testing::Values(EndCase{"served", [](int port) { return ask(port, headOf(40, 1)); }, 200},
                    EndCase{"refused for its head",
                            [](int port) { return ask(port, headOf(300, 1)); }, 431},
                    EndCase{"too slow", [](int port) { return ask(port, "GET / HTTP/1.1\r\n"); },
                            408, std::chrono::seconds(1)},
                    EndCase{"closed by its client before its head",
                            [](int port) {
                              const int fd = connectTo(port);
                              if (fd < 0) return -1;
                              sendAll(fd, "GET / HT");
                              close(fd);
                              return 0;
                            },
                            0}),
    [](const testing::TestParamInfo<EndCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Whether the server ends the connection within `seconds`, the client reading what comes
// `bytesEach` bytes every 20 ms (a slow reader keeps an answer moving, slowly); `read` counts
// what it read.
bool endedWhileReading(int fd, std::size_t bytesEach, double seconds, std::size_t* read) {
  std::vector<char> part(bytesEach);
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    const ssize_t got = recv(fd, part.data(), part.size(), MSG_DONTWAIT);
    if (got > 0) {
      *read += static_cast<std::size_t>(got);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct HoldCase {
  const char* what;
  std::string sent;  // all the client sends
  // What the worker does with the request: reads it or answers it, as long as it may.
  void (*serve)(ClientConnection& connection);
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.what; }

class ReceptionHold : public testing::TestWithParam<HoldCase> {};

// A worker is held by one request for the request's and the answer's time at most: a client
// that sends its body or reads its answer without end is cut off, and the worker (the only one)
// serves the next request.
TEST_P(ReceptionHold, AClientWithoutEndIsCutOffAndTheWorkerServesTheNext) {
  const HoldCase& c = GetParam();
  ReceptionLimits limits = smallLimits();
  limits.workers = 1;
  limits.requestTime = std::chrono::seconds(1);
  limits.answerTime = std::chrono::seconds(1);
  std::atomic<int> served{0};
  RunningReception reception(limits, [&](ClientConnection& connection) {
    if (served++ == 0) return c.serve(connection);
    answerOk(connection);
  });
  ASSERT_GT(reception.port(), 0);
  const int fd = connectTo(reception.port());
  ASSERT_GE(fd, 0);
  sendAll(fd, c.sent);
  std::size_t read = 0;
  // Cut off after a few seconds at most; left to go on, the slow answer would take minutes.
  EXPECT_TRUE(endedWhileReading(fd, 256 * 1024, 20.0, &read)) << c.what << ": read " << read;
  close(fd);
  EXPECT_EQ(ask(reception.port(), headOf(40, 1)), 200) << "after " << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Reception, ReceptionHold,
    testing::Values(
        HoldCase{"a body that does not come", "POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\nab",
                 [](ClientConnection& connection) {
                   char part[1000];
                   while (connection.read(part, sizeof part) > 0) {
                   }
                 }},
        // 4 GiB, the same chunk again and again: read 12 MB a second, it would take 5 minutes.
        HoldCase{"an answer read slowly", headOf(40, 1),
                 [](ClientConnection& connection) {
                   const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
                   const std::string chunk(64 * 1024, 'a');
                   if (connection.write(head.data(), head.size()) < 0) return;
                   for (int i = 0; i < 64 * 1024; ++i) {
                     if (connection.write(chunk.data(), chunk.size()) < 0) return;
                   }
                 }}),
    [](const testing::TestParamInfo<HoldCase>& info) {
      return std::string(info.param.what) == "an answer read slowly" ? "AnAnswerReadSlowly"
                                                                     : "ABodyThatDoesNotCome";
    });

}  // namespace
}  // namespace preview_test
