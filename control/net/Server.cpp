#include "control/net/Server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"

Server::~Server() { Stop(); }

bool Server::Start(const ServerSettings& settings, int threadCount) {
  if (m_running) return true;
  m_settings = settings;
  m_listen.SetAddress(settings.listen);
  if (!m_listen.Open()) {
    const int error = m_listen.OpenError();
    if (error == EADDRINUSE) {
      LogMessage("%s is not running: port %d of %s is in use by another program", ServiceName(),
                 int(settings.listen.port), settings.listen.AddressText().c_str());
    } else {
      LogMessage("%s is not running: it cannot listen on port %d of %s (%s)", ServiceName(), int(settings.listen.port),
                 settings.listen.AddressText().c_str(), std::strerror(error));
    }
    return false;
  }
  // Several threads may wait on the socket: the one that loses an accept goes back to waiting.
  ::fcntl(m_listen.Handle(), F_SETFL, ::fcntl(m_listen.Handle(), F_GETFL) | O_NONBLOCK);
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    LogMessage("%s is not running: %s", ServiceName(), std::strerror(errno));
    m_listen.Close();
    return false;
  }
  m_port = m_listen.BoundPort();
  m_stopping = false;
  m_active = 0;
  if (m_settings.connectionLimit < 1) m_settings.connectionLimit = 1;
  if (m_settings.connectionLimit > kMaxThreads) m_settings.connectionLimit = kMaxThreads;
  if (m_settings.idleLimitMs < 1) m_settings.idleLimitMs = 1;
  const int workers = std::min(std::max(threadCount, m_settings.connectionLimit), kMaxThreads);
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<ServerThread> thread = CreateThread();
    thread->m_server = this;
    thread->m_index = i;
    m_threads.push_back(std::move(thread));
  }
  for (auto& thread : m_threads) {
    ServerThread* raw = thread.get();
    raw->m_thread = std::thread([raw] { raw->Run(); });
  }
  m_acceptor = std::thread([this] { AcceptLoop(); });
  m_running = true;
  return true;
}

void Server::Stop() {
  if (!m_running) return;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_stopping = true;
  }
  m_queueReady.notify_all();
  const char byte = 1;
  while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  if (m_acceptor.joinable()) m_acceptor.join();
  for (auto& thread : m_threads) {
    if (thread->m_thread.joinable()) thread->m_thread.join();
  }
  m_threads.clear();
  for (const Pending& p : m_queue) ::close(p.fd);
  m_queue.clear();
  m_active = 0;
  m_listen.Close();
  ::close(m_wake[0]);
  ::close(m_wake[1]);
  m_wake[0] = m_wake[1] = -1;
  m_running = false;
}

void Server::AcceptLoop() {
  uint64_t busyLogged = 0;
  while (!m_stopping) {
    const int ready = WaitFor(m_listen.Handle(), m_settings.acceptWaitMs);
    if (ready < 0) break;
    if (ready == 0) continue;
    NetAddress peer;
    const int fd = m_listen.Accept(&peer, -1);
    if (fd < 0) continue;
    if (!IsAllowedPeer(peer)) {
      ++m_refused;
      LogMessage("Server on port %d: closed a connection from %s, not an allowed peer", Port(), peer.ToText().c_str());
      ::close(fd);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      if (m_active.load() < m_settings.connectionLimit) {
        ++m_active;
        m_queue.push_back({fd, peer});
        m_queueReady.notify_one();
        continue;
      }
    }
    // Every connection of the limit is taken: this one is closed at once, not kept
    // waiting behind them.
    const uint64_t busy = ++m_busy;
    if (busy - 1 == busyLogged || busy % 100 == 0) {
      LogMessage("%s on port %d: closed a connection from %s, %d connections are served already (%llu so far)",
                 ServiceName(), int(Port()), peer.ToText().c_str(), m_settings.connectionLimit,
                 static_cast<unsigned long long>(busy));
      busyLogged = busy;
    }
    ::close(fd);
  }
}

bool Server::TakeConnection(Pending* next, int ms, bool* stopping) {
  std::unique_lock<std::mutex> lock(m_queueLock);
  const bool any =
      m_queueReady.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load() || !m_queue.empty(); });
  *stopping = m_stopping.load();
  if (*stopping || !any) return false;
  *next = m_queue.front();
  m_queue.erase(m_queue.begin());
  return true;
}

void Server::ConnectionEnded() { --m_active; }

bool Server::IsAllowedPeer(const NetAddress& peer) const {
  if (m_settings.allowedPeers.empty()) return peer.IsLoopback();
  for (const NetAddress& allowed : m_settings.allowedPeers) {
    if (allowed.SameHost(peer)) return true;
  }
  return false;
}

int Server::WaitFor(int fd, int ms) const {
  pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (m_stopping || (fds[0].revents != 0)) return -1;
    if (n <= 0) return 0;
    return fds[1].revents != 0 ? 1 : 0;
  }
}

void ServerThread::Run() {
  Server& server = *m_server;
  for (;;) {
    Server::Pending next{-1, NetAddress()};
    bool stopping = false;
    if (!server.TakeConnection(&next, server.m_settings.acceptWaitMs, &stopping)) {
      if (stopping) break;
      OnIdle();
      continue;
    }
    ++server.m_connections;
    Serve(next.fd, next.peer);
    server.ConnectionEnded();
    if (server.m_settings.connectionPauseMs > 0 && server.WaitFor(-1, server.m_settings.connectionPauseMs) < 0) break;
  }
}

void ServerThread::Serve(int fd, const NetAddress& peer) {
  Server& server = *m_server;
  debugflags::Server.Debug("++++++++++++++ tcp connected %s", peer.ToText().c_str());
  TcpSocket connection(fd, peer);
  // A peer that stops reading cannot hold a reply's send, and with it the server, for
  // longer than the idle limit.
  const int idle = server.m_settings.idleLimitMs;
  const timeval sendWait{idle / 1000, (idle % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
  std::vector<uint8_t> pending;
  std::vector<uint8_t> block(kReceiveBlock);
  bool portLogged = false;
  for (;;) {
    const int ready = server.WaitFor(fd, idle);
    if (ready < 0) break;
    if (ready == 0) {
      ++server.m_idleClosed;
      debugflags::Server.Debug("closed a connection from %s: nothing came for %d ms", peer.ToText().c_str(), idle);
      break;
    }
    std::size_t got = 0;
    if (!connection.Receive(block.data(), block.size(), -1, nullptr, &got)) {
      if (!pending.empty()) {
        std::lock_guard<std::mutex> handling(server.m_handleLock);
        OnConnectionEnd(pending.data(), pending.size(), peer, &connection);
      }
      break;
    }
    if (!portLogged && pending.empty() && got > 55 && netpkt::VerifyNetHeader(block.data(), got)) {
      int32_t port;
      std::memcpy(&port, block.data() + 40, 4);
      debugflags::Server.Debug("Its port is %d", port);
      portLogged = true;
    }
    if (!Consume(pending, block.data(), got, peer, &connection)) break;
  }
  debugflags::Server.Debug("               tcp disconnected <<<<<<<<<<<<< %s", peer.ToText().c_str());
}

bool ServerThread::Consume(std::vector<uint8_t>& pending, const uint8_t* data, std::size_t size,
                           const NetAddress& peer, TcpSocket* connection) {
  pending.insert(pending.end(), data, data + size);
  std::size_t at = 0;
  bool ok = true;
  while (at < pending.size()) {
    const netpkt::FrameCheck check = CheckFrame(pending.data() + at, pending.size() - at);
    if (check.status == netpkt::Frame::NeedMore) break;
    if (check.status == netpkt::Frame::Bad) {
      LogMessage("%s from %s: connection closed", check.error, peer.ToText().c_str());
      ok = false;
      break;
    }
    {
      std::unique_lock<std::mutex> handling;
      if (m_server != nullptr) handling = std::unique_lock<std::mutex>(m_server->m_handleLock);
      ProcessPacket(pending.data() + at, check.length, peer, connection);
    }
    at += check.length;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  return ok;
}

void ServerThread::OnConnectionEnd(const uint8_t*, std::size_t, const NetAddress& peer, TcpSocket*) {
  LogMessage("ERror - insufficient bytes received from %s", peer.ToText().c_str());
}
