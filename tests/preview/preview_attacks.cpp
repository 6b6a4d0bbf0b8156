#include "preview_attacks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

namespace preview_test {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A non-blocking connection to the server, or -1.
int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd wait{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (poll(&wait, 1, 5000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
      error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed the connection (or reset it); reads what it sent into `seen`.
bool closedByServer(int fd, std::string* seen) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      if (seen) seen->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.c_str() + 9);
}

}  // namespace

long residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

FloodResult floodHeaders(const PreviewSession& session, long mostBytes, double mostSeconds) {
  FloodResult result;
  const long before = residentKiB(session.pid());
  long highest = before;
  const int fd = connectTo(session.port());
  if (fd < 0) return result;
  const std::string head = "GET /api/effect?token=" + session.token() +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port()) +
                           "\r\n";
  std::string lines;
  for (int i = 0; i < 64; ++i) lines += "X-Filler: " + std::string(54, 'a' + i % 26) + "\r\n";
  std::string pending = head;
  std::string answer;
  const auto start = Clock::now();
  auto lastSample = start;
  while (result.sentBytes < mostBytes && secondsSince(start) < mostSeconds) {
    if (pending.empty()) pending = lines;
    pollfd wait{fd, POLLOUT | POLLIN, 0};
    poll(&wait, 1, 100);
    if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
      result.closed = closedByServer(fd, &answer);
      if (result.closed || !answer.empty()) break;
    }
    if (wait.revents & POLLOUT) {
      const ssize_t sent = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        result.closed = true;
        break;
      }
      if (sent > 0) {
        pending.erase(0, static_cast<std::size_t>(sent));
        result.sentBytes += sent;
      }
    }
    if (Clock::now() - lastSample > std::chrono::milliseconds(50)) {
      highest = std::max(highest, residentKiB(session.pid()));
      lastSample = Clock::now();
    }
  }
  // What the server says once the client stops sending (a server that waits for more says
  // nothing and is measured as it is).
  const auto answerBy = Clock::now() + std::chrono::seconds(2);
  while (!result.closed && answer.empty() && Clock::now() < answerBy) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) == 1) result.closed = closedByServer(fd, &answer);
  }
  result.seconds = secondsSince(start);
  result.status = statusOf(answer);
  highest = std::max(highest, residentKiB(session.pid()));
  result.growthKiB = highest - before;
  close(fd);
  return result;
}

HeldHeadsResult heldHeads(const PreviewSession& session, int connections) {
  HeldHeadsResult result;
  const long before = residentKiB(session.pid());
  std::string head = "GET /api/effect?token=" + session.token() + " HTTP/1.1\r\n";
  for (int i = 0; i < 63; ++i) head += "X-Filler: " + std::string(180, 'h') + "\r\n";
  std::vector<int> held;
  for (int i = 0; i < connections; ++i) {
    const int fd = connectTo(session.port());
    if (fd < 0) continue;
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    held.push_back(fd);
  }
  result.opened = static_cast<int>(held.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  result.growthKiB = residentKiB(session.pid()) - before;
  std::vector<std::string> answers(held.size());
  std::vector<bool> ended(held.size(), false);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline &&
         std::count(ended.begin(), ended.end(), true) < static_cast<long>(held.size())) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (!ended[i]) ended[i] = closedByServer(held[i], &answers[i]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    result.timedOut += statusOf(answers[i]) == 408;
    result.refused += statusOf(answers[i]) == 503;
    close(held[i]);
  }
  return result;
}

SlowClientsResult slowClients(const PreviewSession& session, int connections, double seconds) {
  SlowClientsResult result;
  const std::string request = "GET /api/effect?token=" + session.token() +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port()) +
                              "\r\nX-Slow: " + std::string(400, 's') + "\r\n\r\n";
  std::vector<int> slow;
  for (int i = 0; i < connections; ++i) {
    const int fd = connectTo(session.port());
    if (fd >= 0) slow.push_back(fd);
  }
  result.opened = static_cast<int>(slow.size());
  std::atomic<bool> done{false};
  std::thread dripping([&] {
    std::vector<bool> open(slow.size(), true);
    for (std::size_t at = 0; !done && at < request.size(); ++at) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (!open[i]) continue;
        if (closedByServer(slow[i], nullptr) ||
            send(slow[i], &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          open[i] = false;
        }
      }
      for (int tick = 0; tick < 10 && !done; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
  // The slow ones have taken whatever they can before the legitimate client comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  constexpr int kTimeoutSeconds = 5;
  auto client = session.client();
  client->set_connection_timeout(kTimeoutSeconds);
  client->set_read_timeout(kTimeoutSeconds);
  const auto start = Clock::now();
  while (secondsSince(start) < seconds) {
    const auto asked = Clock::now();
    const httplib::Result response = client->Get(session.target("/api/effect", {}));
    ++result.asked;
    const bool answered = response && response->status == 200;
    result.answered += answered;
    result.slowestMs = std::max(result.slowestMs,
                                answered ? secondsSince(asked) * 1000.0 : kTimeoutSeconds * 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  done = true;
  dripping.join();
  for (const int fd : slow) {
    result.stillOpen += !closedByServer(fd, nullptr);
    close(fd);
  }
  return result;
}

StopResult stopUnderAttack(PreviewSession& session, int slowConnections) {
  std::vector<int> slow;
  for (int i = 0; i < slowConnections; ++i) {
    const int fd = connectTo(session.port());
    if (fd >= 0) {
      send(fd, "GET /api/effect?tok", 19, MSG_NOSIGNAL | MSG_DONTWAIT);
      slow.push_back(fd);
    }
  }
  std::thread flooding([&] { floodHeaders(session, 1L << 40, 30.0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  StopResult result;
  const auto start = Clock::now();
  const cli_test::CommandResult ended = session.stop(SIGTERM);
  result.seconds = secondsSince(start);
  result.exitStatus = ended.exitStatus;
  flooding.join();
  for (const int fd : slow) close(fd);
  return result;
}

int startRequest(const PreviewSession& session, const std::string& target) {
  const int fd = connectTo(session.port());
  if (fd < 0) return -1;
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(session.port()) +
                              "\r\n\r\n";
  pollfd wait{fd, POLLOUT, 0};
  if (poll(&wait, 1, 5000) != 1 || send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                                       static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

int wholeAnswerOf(int fd, double seconds) {
  std::string answer;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) == 1) ended = closedByServer(fd, &answer);
  }
  if (ended && answer.empty()) return 0;
  const std::size_t headEnd = answer.find("\r\n\r\n");
  const std::size_t length = answer.find("Content-Length: ");
  if (!ended || headEnd == std::string::npos || length == std::string::npos || length > headEnd) {
    return -1;
  }
  const std::size_t bodyBytes = std::stoul(answer.substr(length + 16));
  return answer.size() == headEnd + 4 + bodyBytes ? statusOf(answer) : -1;
}

const Params& endlessRender() {
  static const Params params = {{"min-depth", "-20"}, {"max-depth", "20"}, {"supersample", "16"}};
  return params;
}

void writeBigPicture(const std::string& path) {
  cli_test::writeFixture(path, 2048, 1536, 4, OIIO::TypeDesc::FLOAT);
}

}  // namespace preview_test
