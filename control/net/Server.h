// Server: the framework of the program's TCP servers. A server listens on one address
// (the loopback address unless the settings name another). One thread accepts the
// connections and hands each to a connection thread of its own (ServerThread), so
// several peers are served at once; a connection beyond the server's connection limit
// is closed as it arrives, and a connection that sends nothing for the idle limit is
// closed, so no number of quiet or slow peers holds a valid request up for longer.
//
// A connection from a peer that is not allowed is closed at accept and logged: with an
// allow-list only the peers on it, without one only peers of this computer. The stream
// of a connection is framed by the sizes in each packet's header (ServerThread's
// CheckFrame): a packet split over several segments is handled once, two packets in
// one segment are both handled, and a packet that does not verify ends the connection.
// The packets of all connections are handled one at a time (the servers' handlers
// share their state), each with its own connection to reply on.
//
// A connection thread that waits the accept wait without a connection calls OnIdle;
// a stop wakes every wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "control/net/NetAddress.h"
#include "control/net/NetPackets.h"
#include "control/net/ServerTcpSocket.h"

class Server;

struct ServerSettings {
  /// The address and port to listen on; port 0 is any free port.
  NetAddress listen = NetAddress::Loopback();
  /// The peers served; empty: only peers of this computer (127.x.x.x).
  std::vector<NetAddress> allowedPeers;
  int acceptWaitMs = 20000;
  /// How long a connection thread rests after a connection before it takes another.
  int connectionPauseMs = 0;
  /// A connection that sends nothing for this long is closed; a reply its peer does
  /// not take for this long is given up.
  int idleLimitMs = 5000;
  /// Connections served at once; one more is closed as soon as it is accepted.
  int connectionLimit = 16;
};

class ServerThread {
 public:
  static constexpr std::size_t kReceiveBlock = 49152;

  virtual ~ServerThread() = default;

  /// Frames the stream: whether the bytes begin with a complete packet, need more or
  /// can never make one.
  virtual netpkt::FrameCheck CheckFrame(const uint8_t* data, std::size_t size) = 0;
  /// Handles one framed packet. `connection` may be null (nothing can be sent back).
  virtual void ProcessPacket(const uint8_t* packet, std::size_t length, const NetAddress& peer,
                             TcpSocket* connection) = 0;
  /// Called when a wait for a connection ended without one.
  virtual void OnIdle() {}
  /// Called when a connection ends with `length` bytes that made no whole packet.
  virtual void OnConnectionEnd(const uint8_t* rest, std::size_t length, const NetAddress& peer,
                               TcpSocket* connection);

  /// Appends received bytes to `pending` and handles every complete packet in it,
  /// leaving an incomplete rest. False when a packet is bad: the connection must end.
  bool Consume(std::vector<uint8_t>& pending, const uint8_t* data, std::size_t size, const NetAddress& peer,
               TcpSocket* connection);

  Server* GetServer() const { return m_server; }

 private:
  friend class Server;
  void Run();
  void Serve(int fd, const NetAddress& peer);
  Server* m_server = nullptr;
  int m_index = -1;
  std::thread m_thread;
};

class Server {
 public:
  static constexpr int kMaxThreads = 128;

  Server() = default;
  virtual ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// A new connection thread of the server's own kind.
  virtual std::unique_ptr<ServerThread> CreateThread() = 0;
  /// The service, as the log names it ("The debug server").
  virtual const char* ServiceName() const { return "The server"; }

  /// Opens the listening socket and starts the accepting thread and a connection thread
  /// for each connection of the limit (at least `threadCount`, at most kMaxThreads).
  /// False, and not running, when
  /// the socket cannot be opened: the log names the service, the address and the port
  /// and why (a port another program listens on is "in use"). Nothing else changes, so
  /// the program goes on without the service.
  virtual bool Start(const ServerSettings& settings, int threadCount = 1);
  /// Closes the listening socket and every connection and waits for the threads.
  virtual void Stop();
  bool IsRunning() const { return m_running.load(); }
  /// The port listened on (the free port chosen for 0).
  uint16_t Port() const { return m_port.load(); }

  bool IsAllowedPeer(const NetAddress& peer) const;
  /// Connections closed at accept because their peer was not allowed.
  uint64_t RefusedPeers() const { return m_refused.load(); }
  /// Connections served.
  uint64_t Connections() const { return m_connections.load(); }
  /// Connections closed at accept because the server served its limit.
  uint64_t RefusedBusy() const { return m_busy.load(); }
  /// Connections closed because their peer sent nothing for the idle limit.
  uint64_t IdleClosed() const { return m_idleClosed.load(); }
  /// Connections being served or waiting for their thread.
  int ActiveConnections() const { return m_active.load(); }
  bool IsStopping() const { return m_stopping.load(); }

 private:
  friend class ServerThread;
  struct Pending {
    int fd;
    NetAddress peer;
  };
  /// Waits up to `ms` for `fd` to be readable or the server to stop: 1 readable, 0 not,
  /// -1 stopping.
  int WaitFor(int fd, int ms) const;
  void AcceptLoop();
  /// The next accepted connection for a connection thread: false after `ms` without
  /// one, or when the server stops (then `*stopping`).
  bool TakeConnection(Pending* next, int ms, bool* stopping);
  void ConnectionEnded();

  ServerSettings m_settings;
  ServerTcpSocket m_listen;
  std::vector<std::unique_ptr<ServerThread>> m_threads;
  std::thread m_acceptor;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<uint16_t> m_port{0};
  std::atomic<uint64_t> m_refused{0};
  std::atomic<uint64_t> m_connections{0};
  std::atomic<uint64_t> m_busy{0};
  std::atomic<uint64_t> m_idleClosed{0};
  std::atomic<int> m_active{0};
  std::mutex m_queueLock;
  std::condition_variable m_queueReady;
  std::vector<Pending> m_queue;  // under m_queueLock
  std::mutex m_handleLock;       // one packet handled at a time
};
