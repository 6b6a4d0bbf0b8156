/*
 * Takes connections on a loopback port, collects request heads without blocking and passes
 * complete ones to worker threads, where a callback serves them. The thread in run() owns the
 * half-read heads and the refused connections still closing; it shares the queue, the served map
 * and the connection counts with the workers under _mutex. While serving, a connection is counted
 * in accept(), moves to the workers in readHead(), and is uncounted by closeWaiting() or
 * released(). bind() has to succeed before run(), which ends in endServing() after stop().
 */
#include "reception.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "reason_line.h"

namespace recurva::cli::preview {

namespace {

using Clock = std::chrono::steady_clock;

// Ids of epoll entries that are not connections; connections count from 1 up, closing ones
// carry their descriptor under kClosingTag.
constexpr std::uint64_t kListenerId = ~std::uint64_t{0};
// This id and the listener's both have bit 62 set, so run() has to compare with them before it
// tests kClosingTag.
constexpr std::uint64_t kWakeId = ~std::uint64_t{0} - 1;
constexpr std::uint64_t kClosingTag = std::uint64_t{1} << 62;

// Answers the reception gave stay open this long at most, so the client reads them before the
// close; what it sends meanwhile is read and dropped.
constexpr auto kClosingTime = std::chrono::seconds(1);
constexpr std::size_t kMostClosing = 256;

// The worker's connection, for GoneWatch.
thread_local std::shared_ptr<ClientConnection> servedHere;

const char* statusText(int status) {
  switch (status) {
    case 408:
      return "Request Timeout";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Service Unavailable";
  }
}

std::string clientOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

// Time left in whole milliseconds for poll(): 250 ms left with a limit of 100 gives 100, a moment
// already past gives 0. The cast drops fractions, so less than 1 ms counts as time up. A negative
// result would make poll() wait without end.
int millisecondsUntil(Clock::time_point when, std::chrono::milliseconds most) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), most).count());
}

}  // namespace

struct Reception::Waiting {
  int fd;
  std::uint64_t id;
  std::string client;
  Clock::time_point deadline;
  std::string head;
  // Bytes before this index have been searched for line ends, so a head arriving in small pieces
  // is not searched again.
  std::size_t scanned = 0;
  std::size_t lineStart = 0;
  int lines = 0;  // complete lines so far, the request line among them
};

ClientConnection::ClientConnection(int fd, std::uint64_t id, std::string client,
                                   std::string buffered, Clock::time_point deadline,
                                   std::chrono::milliseconds answerTime)
    : _fd(fd),
      _id(id),
      _client(std::move(client)),
      _buffered(std::move(buffered)),
      _deadline(deadline),
      _answerTime(answerTime) {}

// Runs when the last holder lets go, which may be the reception thread while it reports a closed
// client. Until then the descriptor number cannot pass to a new connection.
ClientConnection::~ClientConnection() {
  shutdown(_fd, SHUT_WR);
  close(_fd);
}

// Bytes that came along with the head count as readable even after the deadline. The client's end
// also makes poll() return above 0, so true may mean that read() will give 0.
bool ClientConnection::readable() {
  if (_bufferedAt < _buffered.size()) return true;
  for (;;) {
    const int wait = millisecondsUntil(_deadline, std::chrono::milliseconds(100));
    if (wait == 0) return false;
    pollfd ready{_fd, POLLIN, 0};
    const int got = poll(&ready, 1, wait);
    if (got > 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

// Returns the count of bytes, 0 at the client's end, -1 on failure or when the time is up.
// Buffered bytes go first and are not mixed with the socket's: with 10 left and room for 4096, it
// returns 10.
ssize_t ClientConnection::read(char* into, std::size_t size) {
  if (_bufferedAt < _buffered.size()) {
    const std::size_t n = std::min(size, _buffered.size() - _bufferedAt);
    std::memcpy(into, _buffered.data() + _bufferedAt, n);
    _bufferedAt += n;
    return static_cast<ssize_t>(n);
  }
  while (readable()) {
    const ssize_t got = recv(_fd, into, size, MSG_DONTWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
  }
  return -1;
}

ssize_t ClientConnection::write(const char* from, std::size_t size) {
  // The zero time point marks that nothing has been written yet. Later calls keep the deadline, so
  // an answer sent in many pieces has one answerTime in all.
  if (_answerDeadline == Clock::time_point{}) _answerDeadline = Clock::now() + _answerTime;
  std::size_t done = 0;
  while (done < size) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process. MSG_DONTWAIT leaves the waiting to the timed poll() below.
    const ssize_t sent = send(_fd, from + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready{_fd, POLLOUT, 0};
    const int wait = millisecondsUntil(_answerDeadline, _answerTime);
    if (wait == 0 || poll(&ready, 1, wait) <= 0 || (ready.revents & (POLLERR | POLLHUP))) {
      return -1;
    }
  }
  return static_cast<ssize_t>(size);
}

// work() sets servedHere, so on another thread the watch does nothing. Checking _gone and storing
// the callback under one lock leaves no gap in which a close goes unreported. The callback runs
// with _goneMutex held, so it must not create or destroy a watch on the same connection.
Reception::GoneWatch::GoneWatch(std::function<void()> gone) : _connection(servedHere) {
  if (!_connection) return;
  std::lock_guard lock(_connection->_goneMutex);
  if (_connection->_gone) {
    gone();
  } else {
    _connection->_onGone = std::move(gone);
  }
}

// Taking the lock waits for a callback already running on the reception thread, so what it refers
// to may be destroyed once this returns.
Reception::GoneWatch::~GoneWatch() {
  if (!_connection) return;
  std::lock_guard lock(_connection->_goneMutex);
  _connection->_onGone = nullptr;
}

Reception::Reception(ReceptionLimits limits, std::function<void(ClientConnection&)> serve,
                     std::function<void()> abortWork)
    : _limits(limits), _serve(std::move(serve)), _abortWork(std::move(abortWork)) {
  _epoll = epoll_create1(EPOLL_CLOEXEC);
  _wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (_epoll >= 0 && _wake >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeId;
    epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &event);
  }
}

// stop() only asks run() to end, so run() has to have returned before this begins: it uses the
// descriptors closed below.
Reception::~Reception() {
  stop();
  for (std::thread& worker : _workers) {
    if (worker.joinable()) worker.join();
  }
  for (const auto& [id, waiting] : _waiting) close(waiting->fd);
  for (const Closing& closing : _closing) close(closing.fd);
  if (_listener >= 0) close(_listener);
  if (_wake >= 0) close(_wake);
  if (_epoll >= 0) close(_epoll);
}

int Reception::bind(int port) {
  if (_epoll < 0 || _wake < 0) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // SO_REUSEADDR only lets a restarted preview take its port back from connections still in
  // TIME_WAIT; a listening port stays its own. Never SO_REUSEPORT: with it a second preview on
  // the same port would listen too and the kernel would share the connections between them.
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kListenerId;
  epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event);
  _listener = fd;
  return ntohs(address.sin_port);
}

bool Reception::running() const {
  std::lock_guard lock(_mutex);
  return _running;
}

void Reception::stop() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  const std::uint64_t one = 1;
  if (_wake >= 0) (void)!::write(_wake, &one, sizeof one);
}

bool Reception::run() {
  {
    std::lock_guard lock(_mutex);
    if (_stopping) return true;
    if (_listener < 0) return false;
    // Set before the workers start: work() returns when the queue is empty and _running is false,
    // so they would end at once.
    _running = true;
  }
  for (int i = 0; i < _limits.workers; ++i) _workers.emplace_back([this] { work(); });

  bool failed = false;
  epoll_event events[64];
  for (;;) {
    {
      std::lock_guard lock(_mutex);
      if (_stopping) break;
    }
    // The 100 ms limit brings the loop round to the deadlines below even when no connection
    // reports anything.
    const int count = epoll_wait(_epoll, events, 64, 100);
    if (count < 0 && errno != EINTR) {
      failed = true;
      break;
    }
    for (int i = 0; i < count; ++i) {
      const std::uint64_t id = events[i].data.u64;
      if (id == kListenerId) {
        accept();
      } else if (id == kWakeId) {
        std::uint64_t value;
        (void)!::read(_wake, &value, sizeof value);
      } else if (id & kClosingTag) {
        const int fd = static_cast<int>(id & ~kClosingTag);
        char dropped[16384];
        ssize_t got;
        while ((got = recv(fd, dropped, sizeof dropped, MSG_DONTWAIT)) > 0) {
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          // The entry goes together with its descriptor; left behind, it would make drainClosing()
          // close that number again, by then perhaps another connection's.
          _closing.erase(std::remove_if(_closing.begin(), _closing.end(),
                                        [fd](const Closing& c) { return c.fd == fd; }),
                         _closing.end());
          close(fd);
        }
      } else if (const auto waiting = _waiting.find(id); waiting != _waiting.end()) {
        readHead(*waiting->second);
      } else {
        // A connection being served: its client has closed it or it broke.
        std::shared_ptr<ClientConnection> served;
        {
          // The copied pointer keeps the connection alive while the callback runs, after _mutex is
          // released. No entry means that its worker has already finished with it.
          std::lock_guard lock(_mutex);
          const auto found = _served.find(id);
          if (found != _served.end()) served = found->second;
        }
        if (served) {
          std::lock_guard lock(served->_goneMutex);
          served->_gone = true;
          if (served->_onGone) served->_onGone();
        }
      }
    }
    // Heads that took too long, and answers that have had their time.
    const auto now = Clock::now();
    // Collected first, because closeWaiting() erases from the map being walked.
    std::vector<std::uint64_t> late;
    for (const auto& [id, waiting] : _waiting) {
      if (waiting->deadline <= now) late.push_back(id);
    }
    for (const std::uint64_t id : late) {
      const int fd = _waiting.at(id)->fd;
      closeWaiting(id);
      answerAndClose(fd, 408, "the request did not arrive in time");
    }
    drainClosing();
  }
  endServing();
  return !failed;
}

void Reception::accept() {
  for (;;) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(_listener, reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the connection waits in the backlog until one is free.
      if (errno == EMFILE || errno == ENFILE) {
        // The listener stays readable while connections wait, so without this pause run() would
        // spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return;
    }
    const std::string client = clientOf(address);
    std::uint64_t id = 0;
    {
      std::lock_guard lock(_mutex);
      if (_open < _limits.mostConnections &&
          _openOfClient[client] < _limits.mostConnectionsPerClient) {
        ++_open;
        ++_openOfClient[client];
        id = _nextId++;
      } else if (_openOfClient[client] == 0) {
        _openOfClient.erase(client);
      }
    }
    if (id == 0) {
      answerAndClose(fd, 503, "too many connections: try again");
      continue;
    }
    auto waiting = std::make_unique<Waiting>();
    waiting->fd = fd;
    waiting->id = id;
    waiting->client = client;
    waiting->deadline = Clock::now() + _limits.requestTime;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = id;
    epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event);
    _waiting.emplace(id, std::move(waiting));
  }
}

// Reads what has come of a request's head; answers and closes the connection once the head
// is over a limit, hands it to a worker once it is complete.
void Reception::readHead(Waiting& waiting) {
  // At least 1, since a head that fills the limit is handed on or refused in the same call. With
  // no room, recv() would return 0 and look like a closed connection.
  const std::size_t room = _limits.mostHeadBytes - waiting.head.size();
  char part[4096];
  const ssize_t got = recv(waiting.fd, part, std::min(room, sizeof part), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    const int fd = waiting.fd;
    closeWaiting(waiting.id);
    close(fd);
    return;
  }
  waiting.head.append(part, static_cast<std::size_t>(got));

  bool complete = false;
  for (; waiting.scanned < waiting.head.size(); ++waiting.scanned) {
    if (waiting.head[waiting.scanned] != '\n') continue;
    const std::size_t length = waiting.scanned - waiting.lineStart;
    // A blank line ends the head, with or without '\r'. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
    // that is the third line, of length 1.
    const bool empty = length == 0 || (length == 1 && waiting.head[waiting.lineStart] == '\r');
    ++waiting.lines;
    waiting.lineStart = waiting.scanned + 1;
    if (empty) {
      complete = true;
      ++waiting.scanned;
      break;
    }
  }
  // Takes off the request line and, once it has come, the blank one: the three lines of that
  // example leave 1. Before the first line end this is -1, which passes the check.
  const int headerLines = waiting.lines - 1 - (complete ? 1 : 0);
  int refusal = 0;
  const char* reason = nullptr;
  if (headerLines > _limits.mostHeaderLines) {
    refusal = 431;
    reason = "the request has too many header lines";
  } else if (!complete && waiting.head.size() >= _limits.mostHeadBytes) {
    refusal = waiting.lines == 0 ? 414 : 431;
    reason = waiting.lines == 0 ? "the request is too long" : "the request's headers are too large";
  }
  if (refusal != 0) {
    const int fd = waiting.fd;
    closeWaiting(waiting.id);
    answerAndClose(fd, refusal, reason);
    return;
  }
  if (!complete) return;

  // The head goes along whole, with any part of the body that came in the same reads, so the
  // worker can parse from the request's start.
  auto connection = std::make_shared<ClientConnection>(waiting.fd, waiting.id, waiting.client,
                                                       std::move(waiting.head), waiting.deadline,
                                                       _limits.answerTime);
  // From now on only its end is watched, for GoneWatch.
  const std::uint64_t id = waiting.id;
  // Edge-triggered, so a hang-up is reported once; otherwise it would make epoll_wait() return at
  // once until the worker is done. This comes before the queueing, since after that a worker may
  // release the descriptor at any moment.
  epoll_event event{};
  event.events = EPOLLRDHUP | EPOLLET;
  event.data.u64 = id;
  epoll_ctl(_epoll, EPOLL_CTL_MOD, waiting.fd, &event);
  _waiting.erase(id);
  {
    std::lock_guard lock(_mutex);
    _served.emplace(connection->_id, connection);
    _queue.push_back(std::move(connection));
  }
  _changed.notify_all();
}

// Forgets a connection that never reached a worker; its descriptor is the caller's to close.
void Reception::closeWaiting(std::uint64_t id) {
  const auto found = _waiting.find(id);
  epoll_ctl(_epoll, EPOLL_CTL_DEL, found->second->fd, nullptr);
  std::lock_guard lock(_mutex);
  --_open;
  if (--_openOfClient[found->second->client] == 0) _openOfClient.erase(found->second->client);
  _waiting.erase(found);
}

// The reception thread must not wait for a client, so the short answer is sent in one attempt.
// Ending the write side shows the client that the answer is complete. The descriptor stays open
// for reading, because closing with unread input can reset the connection and lose the answer.
void Reception::answerAndClose(int fd, int status, const char* reason) {
  const std::string body = reasonLine(reason);
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) +
                             "\r\nConnection: close\r\nCache-Control: no-store\r\n"
                             "X-Content-Type-Options: nosniff\r\n\r\n" +
                             body;
  (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(fd, SHUT_WR);
  if (_closing.size() >= kMostClosing) {
    close(fd);
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = kClosingTag | static_cast<std::uint64_t>(fd);
  if (epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
    close(fd);
    return;
  }
  _closing.push_back({fd, Clock::now() + kClosingTime});
}

void Reception::drainClosing() {
  const auto now = Clock::now();
  _closing.erase(std::remove_if(_closing.begin(), _closing.end(),
                                [now](const Closing& closing) {
                                  if (closing.until > now) return false;
                                  close(closing.fd);
                                  return true;
                                }),
                 _closing.end());
}

// The worker still holds the connection here, so the descriptor leaves the epoll set before its
// number can be used again. The notice also reaches endServing(), which waits for _served to
// empty.
void Reception::released(const ClientConnection& connection) {
  epoll_ctl(_epoll, EPOLL_CTL_DEL, connection._fd, nullptr);
  {
    std::lock_guard lock(_mutex);
    _served.erase(connection._id);
    --_open;
    if (--_openOfClient[connection._client] == 0) _openOfClient.erase(connection._client);
  }
  _changed.notify_all();
}

void Reception::work() {
  for (;;) {
    std::shared_ptr<ClientConnection> connection;
    {
      std::unique_lock lock(_mutex);
      _changed.wait(lock, [this] { return !_queue.empty() || !_running; });
      if (_queue.empty()) return;
      connection = std::move(_queue.front());
      _queue.pop_front();
    }
    servedHere = connection;
    try {
      _serve(*connection);
    } catch (...) {
      // The server answers its own failures; one that escapes ends only this request.
    }
    servedHere.reset();
    released(*connection);
  }
}

// After a stop: nothing new is taken; what is being served has the grace time to end, then
// is made to end.
void Reception::endServing() {
  for (const auto& [id, waiting] : _waiting) close(waiting->fd);
  _waiting.clear();
  for (const Closing& closing : _closing) close(closing.fd);
  _closing.clear();
  close(_listener);
  _listener = -1;

  std::unique_lock lock(_mutex);
  // Requests that no worker has begun are dropped unanswered, which leaves in _served the ones
  // being worked on.
  for (const std::shared_ptr<ClientConnection>& queued : _queue) {
    _served.erase(queued->_id);
    --_open;
    if (--_openOfClient[queued->_client] == 0) _openOfClient.erase(queued->_client);
  }
  _queue.clear();
  if (!_changed.wait_for(lock, _limits.stopGrace, [this] { return _served.empty(); })) {
    // Workers need _mutex in released(), so holding it during the abort would keep them from
    // finishing.
    lock.unlock();
    _abortWork();
    lock.lock();
    // Stopped work answers at once; a client that does not take its answer is cut off.
    if (!_changed.wait_for(lock, _limits.abortedAnswerTime, [this] { return _served.empty(); })) {
      for (const auto& [id, served] : _served) shutdown(served->_fd, SHUT_RDWR);
    }
  }
  // Workers may leave only now: with the queue empty, this change makes work() return, and the
  // joins below wait for that.
  _running = false;
  lock.unlock();
  _changed.notify_all();
  for (std::thread& worker : _workers) worker.join();
  _workers.clear();
}

}  // namespace recurva::cli::preview
