#ifndef RECURVA_CLI_PREVIEW_RECEPTION_H
#define RECURVA_CLI_PREVIEW_RECEPTION_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the preview's connections come in, before the HTTP library sees them. One thread waits
// on every connection at once (epoll) and reads each request's head into a buffer of bounded
// size, within a bounded time; only a complete head goes to one of a few workers, so a client
// that sends slowly or without end holds neither a worker nor memory that grows with what it
// sends. Each connection carries one request and is closed after its answer.
namespace recurva::cli::preview {

struct ReceptionLimits {
  std::size_t mostHeadBytes = 16 * 1024;  // the request line and the headers
  int mostHeaderLines = 64;
  // From the connection's start to the end of its request (head and body): a client slower
  // than that is answered 408 and cut off.
  std::chrono::milliseconds requestTime{3000};
  // How long sending an answer may take in all: a client that reads it slowly is cut off.
  std::chrono::milliseconds answerTime{10000};
  int mostConnections = 512;
  // Everyone reaches the preview from this machine, the page's browser too, so this only keeps
  // one address from taking every connection.
  int mostConnectionsPerClient = 256;
  int workers = 8;
  // At a stop, how long requests being served may go on before `abortWork` is called, and
  // how long they then have to send their answers before their connections are cut: the two
  // keep a stop within a second.
  std::chrono::milliseconds stopGrace{300};
  std::chrono::milliseconds abortedAnswerTime{600};
};

// A request's connection as a worker serves it: the bytes read past the head come first, then
// the socket's, until the request's time is up.
class ClientConnection;

class Reception {
 public:
  // `serve` answers one request on a worker thread; `abortWork` is called once at a stop, when
  // requests are still being served after the grace time, to make them end.
  Reception(ReceptionLimits limits, std::function<void(ClientConnection&)> serve,
            std::function<void()> abortWork);
  ~Reception();
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  // Listens on 127.0.0.1:port (0: a free port); returns the port, or -1 with errno set.
  int bind(int port);
  // Serves until stop(); returns false when waiting for connections failed.
  bool run();
  // Whether run() has started: from then on stop() ends it.
  bool running() const;
  // From any thread, also before run() (which then returns at once).
  void stop();

  // On a worker, while it serves a request: `gone` is called (on another thread) when the
  // client closes its connection before the answer, until the watch is destroyed; at once when
  // it already has.
  class GoneWatch {
   public:
    explicit GoneWatch(std::function<void()> gone);
    ~GoneWatch();
    GoneWatch(const GoneWatch&) = delete;
    GoneWatch& operator=(const GoneWatch&) = delete;

   private:
    std::shared_ptr<ClientConnection> _connection;
  };

 private:
  struct Waiting;
  void accept();
  void readHead(Waiting& waiting);
  void answerAndClose(int fd, int status, const char* reason);
  void drainClosing();
  void closeWaiting(std::uint64_t id);
  void released(const ClientConnection& connection);
  void work();
  void endServing();

  const ReceptionLimits _limits;
  const std::function<void(ClientConnection&)> _serve;
  const std::function<void()> _abortWork;
  int _listener = -1;
  int _epoll = -1;
  int _wake = -1;  // an eventfd stop() writes to

  mutable std::mutex _mutex;
  std::condition_variable _changed;
  bool _running = false;
  bool _stopping = false;
  std::uint64_t _nextId = 1;
  std::map<std::string, int> _openOfClient;
  int _open = 0;
  std::map<std::uint64_t, std::unique_ptr<Waiting>> _waiting;          // the reception thread's own
  std::map<std::uint64_t, std::shared_ptr<ClientConnection>> _served;  // queued or served
  std::deque<std::shared_ptr<ClientConnection>> _queue;
  struct Closing {
    int fd;
    std::chrono::steady_clock::time_point until;
  };
  std::vector<Closing> _closing;  // answered by the reception, read and dropped until closed
  std::vector<std::thread> _workers;
};

class ClientConnection {
 public:
  ClientConnection(int fd, std::uint64_t id, std::string client, std::string buffered,
                   std::chrono::steady_clock::time_point deadline,
                   std::chrono::milliseconds answerTime);
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Waits until there is something to read, the request's time is up or the connection ends.
  bool readable();
  ssize_t read(char* into, std::size_t size);
  // Writes all of it; -1 when the client went away or did not take it within the answer's
  // time (counted from the first write).
  ssize_t write(const char* from, std::size_t size);
  int fd() const { return _fd; }
  const std::string& client() const { return _client; }

 private:
  friend class Reception;
  const int _fd;
  const std::uint64_t _id;
  const std::string _client;
  std::string _buffered;
  std::size_t _bufferedAt = 0;
  const std::chrono::steady_clock::time_point _deadline;
  const std::chrono::milliseconds _answerTime;
  std::chrono::steady_clock::time_point _answerDeadline{};

  std::mutex _goneMutex;
  bool _gone = false;
  std::function<void()> _onGone;
};

}  // namespace recurva::cli::preview

#endif
