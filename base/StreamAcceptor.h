// StreamAcceptor: the accepting side of the program's small stream servers. One thread
// accepts on a listening socket and serves each connection on a thread of its own.
// A server of a Unix socket may ask that only peers of its own user (SO_PEERCRED) are
// served: any other peer is closed at once. At most `maxConnections` are served at
// once (a further peer is closed unserved); finished connections give their places
// back. Stop wakes the accepting thread, shuts every connection down (so that a serve
// blocked on its socket returns), waits for the threads and closes the descriptors.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StreamAcceptor {
 public:
  struct Options {
    int maxConnections = 16;
    /// Unix sockets: a peer whose user is not ours is refused.
    bool sameUserOnly = false;
  };
  /// Serves one connection on its own thread; the acceptor closes `fd` after it returns.
  using Serve = std::function<void(int fd)>;
  /// Told of a peer refused for its user (its user id), on the accepting thread,
  /// before the peer is closed.
  using Refused = std::function<void(uid_t user)>;

  StreamAcceptor() = default;
  ~StreamAcceptor();
  StreamAcceptor(const StreamAcceptor&) = delete;
  StreamAcceptor& operator=(const StreamAcceptor&) = delete;

  /// Takes over `listenFd` (bound and listening; it is closed by Stop, and at once
  /// when Start fails) and starts accepting. False with `error` set.
  bool Start(int listenFd, const Options& options, Serve serve, Refused refused, std::string* error);
  /// Safe to call repeatedly; returns once every connection's thread has ended.
  void Stop();
  bool IsRunning() const { return m_listenFd >= 0; }
  /// Connections being served now (finished ones not yet given back included).
  size_t GetConnectionCount();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  /// Joins and closes the finished connections; under m_lock.
  void Reap();

  Options m_options;
  Serve m_serve;
  Refused m_refused;
  int m_listenFd = -1;
  int m_wakePipe[2] = {-1, -1};
  std::thread m_acceptThread;
  std::atomic<bool> m_stopping{false};
  std::mutex m_lock;  // guards m_connections
  std::vector<std::unique_ptr<Connection>> m_connections;
};
