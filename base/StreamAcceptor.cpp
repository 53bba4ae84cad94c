/*
 * Runs a poll loop on one thread that hands accepted sockets to threads of their own, and tears
 * everything down from Stop. A pipe polled beside the listening socket lets Stop interrupt a wait
 * that has no time-out. The connection list is shared between the accepting thread and callers
 * under m_lock, while a connection's thread reports its end only through its atomic flag.
 */
#include "base/StreamAcceptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

StreamAcceptor::~StreamAcceptor() { Stop(); }

bool StreamAcceptor::Start(int listenFd, const Options& options, Serve serve, Refused refused,
                           std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    if (listenFd >= 0) ::close(listenFd);
    return false;
  };
  if (IsRunning()) return fail("already accepting");
  if (listenFd < 0 || !serve || options.maxConnections < 1) return fail("nothing to accept on");
  if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
    m_wakePipe[0] = m_wakePipe[1] = -1;
    return fail(std::strerror(errno));
  }
  // Everything AcceptLoop reads is stored before the thread exists, since it reads these members
  // without a lock.
  m_options = options;
  m_serve = std::move(serve);
  m_refused = std::move(refused);
  m_listenFd = listenFd;
  m_stopping = false;
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void StreamAcceptor::Stop() {
  if (!IsRunning()) return;
  m_stopping = true;
  const uint8_t byte = 1;
  (void)!::write(m_wakePipe[1], &byte, 1);
  // Joined before the list is taken, so no connection can be added after the swap below.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  std::vector<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& c : m_connections) ::shutdown(c->fd, SHUT_RDWR);
    // Swapped out so that the joins run without m_lock; a slow serve then doesn't block
    // GetConnectionCount.
    connections.swap(m_connections);
  }
  for (auto& c : connections) {
    if (c->thread.joinable()) c->thread.join();
    ::close(c->fd);
  }
  ::close(m_listenFd);
  ::close(m_wakePipe[0]);
  ::close(m_wakePipe[1]);
  // IsRunning turns false here, which makes a repeated Stop return early and lets Start be used
  // again.
  m_listenFd = -1;
  m_wakePipe[0] = m_wakePipe[1] = -1;
}

size_t StreamAcceptor::GetConnectionCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections.size();
}

void StreamAcceptor::Reap() {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      ::close((*it)->fd);
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

void StreamAcceptor::AcceptLoop() {
  while (!m_stopping) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is tested before the listener, so a stop wins over a peer that is already waiting.
    if (fds[1].revents != 0 || m_stopping) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (m_options.sameUserOnly) {
      ucred peer{};
      socklen_t length = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
          peer.uid != ::geteuid()) {
        // Told before the peer hears the close, so that a count is up to date by then.
        if (m_refused) m_refused(peer.uid);
        ::close(fd);
        continue;
      }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Finished entries count until they are reaped. With a limit of 2 and two entries, one of them
    // done, reaping leaves 1 and the new peer is admitted.
    Reap();
    if (static_cast<int>(m_connections.size()) >= m_options.maxConnections) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    // The pointer stays good when the vector grows, because only the owning unique_ptr moves, not
    // the Connection.
    Connection* raw = connection.get();
    m_connections.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] {
      m_serve(raw->fd);
      // The peer hears the end now, not when the place is given back.
      ::shutdown(raw->fd, SHUT_RDWR);
      raw->done = true;
    });
  }
}
