#include "control/net/Server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
  for (int i = 0; i < threadCount && i < kMaxThreads; ++i) {
    std::unique_ptr<ServerThread> thread = CreateThread();
    thread->m_server = this;
    thread->m_index = i;
    m_threads.push_back(std::move(thread));
  }
  for (auto& thread : m_threads) {
    ServerThread* raw = thread.get();
    raw->m_thread = std::thread([raw] { raw->Run(); });
  }
  m_running = true;
  return true;
}

void Server::Stop() {
  if (!m_running) return;
  m_stopping = true;
  const char byte = 1;
  while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  for (auto& thread : m_threads) {
    if (thread->m_thread.joinable()) thread->m_thread.join();
  }
  m_threads.clear();
  m_listen.Close();
  ::close(m_wake[0]);
  ::close(m_wake[1]);
  m_wake[0] = m_wake[1] = -1;
  m_running = false;
}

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
  while (!server.IsStopping()) {
    const int ready = server.WaitFor(server.m_listen.Handle(), server.m_settings.acceptWaitMs);
    if (ready < 0) break;
    if (ready == 0) {
      OnIdle();
      continue;
    }
    NetAddress peer;
    const int fd = server.m_listen.Accept(&peer, -1);
    if (fd < 0) continue;  // another thread took it
    if (!server.IsAllowedPeer(peer)) {
      ++server.m_refused;
      LogMessage("Server on port %d: closed a connection from %s, not an allowed peer", server.Port(),
                 peer.ToText().c_str());
      ::close(fd);
      continue;
    }
    ++server.m_connections;
    Serve(fd, peer);
    if (server.m_settings.connectionPauseMs > 0 && server.WaitFor(-1, server.m_settings.connectionPauseMs) < 0) break;
  }
}

void ServerThread::Serve(int fd, const NetAddress& peer) {
  Server& server = *m_server;
  debugflags::Server.Debug("++++++++++++++ tcp connected %s", peer.ToText().c_str());
  TcpSocket connection(fd, peer);
  // A peer that stops reading cannot hold a reply's send, and with it the server, for long.
  const timeval sendWait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
  std::vector<uint8_t> pending;
  std::vector<uint8_t> block(kReceiveBlock);
  bool portLogged = false;
  for (;;) {
    const int ready = server.WaitFor(fd, server.m_settings.receiveWaitMs);
    if (ready < 0) break;
    if (ready == 0) continue;
    std::size_t got = 0;
    if (!connection.Receive(block.data(), block.size(), -1, nullptr, &got)) {
      if (!pending.empty()) OnConnectionEnd(pending.data(), pending.size(), peer, &connection);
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
    ProcessPacket(pending.data() + at, check.length, peer, connection);
    at += check.length;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  return ok;
}

void ServerThread::OnConnectionEnd(const uint8_t*, std::size_t, const NetAddress& peer, TcpSocket*) {
  LogMessage("ERror - insufficient bytes received from %s", peer.ToText().c_str());
}
