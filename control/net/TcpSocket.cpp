#include "control/net/TcpSocket.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "control/net/ServerTcpSocket.h"
#include "control/net/UdpSocket.h"

namespace {

bool RaiseBuffers(int fd) {
  for (int option : {SO_RCVBUF, SO_SNDBUF}) {
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(fd, SOL_SOCKET, option, &size, &length) != 0) return false;
    if (size >= TcpSocket::kBufferBytes) continue;
    const int want = TcpSocket::kBufferBytes;
    // The system may cap the size (net.core.rmem_max); what it grants is used.
    ::setsockopt(fd, SOL_SOCKET, option, &want, sizeof want);
  }
  return true;
}

}  // namespace

bool VSocket::WaitReadable(int milliseconds) {
  if (m_fd < 0) return false;
  pollfd p{m_fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, milliseconds);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      LogMessage("Socket error %d: %s", errno, std::strerror(errno));
      return false;
    }
    return n > 0;
  }
}

void VSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_open = false;
}

TcpSocket::TcpSocket(int acceptedHandle, const NetAddress& peer) {
  m_fd = acceptedHandle;
  m_address = peer;
  m_open = acceptedHandle >= 0;
}

bool TcpSocket::Open() {
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    LogMessage("ERROR - didnt make socket");
    return false;
  }
  if (!RaiseBuffers(m_fd)) {
    Close();
    return false;
  }
  if (m_noDelay) {
    const int on = 1;
    if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) LogMessage("Warning - could not set no-delay");
  }
  const sockaddr_in address = m_address.ToSockaddr();
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  m_open = true;
  return true;
}

void TcpSocket::SetNoDelay(bool on) {
  m_noDelay = on;
  if (!IsOpen()) return;
  const int value = on ? 1 : 0;
  if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
    LogMessage("Warning - could not setsockopt(TCP_NODELAY)");
}

bool TcpSocket::Receive(void* buffer, std::size_t size, int waitMs, NetAddress* from, std::size_t* received) {
  *received = 0;
  if (!IsOpen()) return false;
  if (waitMs != -1 && !WaitReadable(waitMs)) return false;
  ssize_t n;
  do {
    n = ::recv(m_fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    LogMessage("TCP Socket (): Error %d", errno);
    return false;
  }
  if (n == 0) return false;
  if (from != nullptr) *from = m_address;
  *received = static_cast<std::size_t>(n);
  return true;
}

bool TcpSocket::Send(const void* data, std::size_t length) {
  if (!IsOpen()) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      LogMessage("send failed. %s", std::strerror(errno));
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TcpSocket::ReceiveExactly(void* buffer, std::size_t size, int waitMs) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    std::size_t got = 0;
    if (!Receive(p, size, waitMs, nullptr, &got)) return false;
    p += got;
    size -= got;
  }
  return true;
}

bool ServerTcpSocket::Open() {
  Close();
  m_openError = 0;
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    m_openError = errno;
    LogMessage("ERROR - didnt make socket");
    return false;
  }
  const int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = m_address.ToSockaddr();
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 128) != 0) {
    m_openError = errno;
    LogMessage("Couldnt bind socket. Error %d", m_openError);
    Close();
    return false;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) m_address.port = ntohs(bound.sin_port);
  m_open = true;
  return true;
}

int ServerTcpSocket::Accept(NetAddress* peer, int waitMs) {
  if (!IsOpen()) {
    LogMessage("Error cant accept connection on unmade socket");
    return -1;
  }
  if (waitMs != -1 && !WaitReadable(waitMs)) return -1;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  if (peer != nullptr) *peer = NetAddress::FromSockaddr(address);
  return fd;
}

bool UdpSocket::Open(const NetAddress& local) {
  Close();
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    LogMessage("ERROR - didnt make socket");
    return false;
  }
  NetAddress any = local;
  any.port = 0;
  const sockaddr_in address = any.ToSockaddr();
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    LogMessage("Couldnt bind socket");
    Close();
    return false;
  }
  if (!RaiseBuffers(m_fd)) {
    Close();
    return false;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    LogMessage("Error couldnt get socket name");
    Close();
    return false;
  }
  m_localPort = ntohs(bound.sin_port);
  LogMessage("Socket was bound to %s", NetAddress::FromSockaddr(bound).ToText().c_str());
  m_open = true;
  return true;
}

bool UdpSocket::Receive(void* buffer, std::size_t size, int waitMs, NetAddress* from, std::size_t* received) {
  *received = 0;
  if (!IsOpen()) return false;
  if (waitMs != -1 && !WaitReadable(waitMs)) return false;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const ssize_t n = ::recvfrom(m_fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
  if (n < 0) {
    LogMessage("UDP Socket (): Error %d", errno);
    return false;
  }
  if (from != nullptr) *from = NetAddress::FromSockaddr(address);
  *received = static_cast<std::size_t>(n);
  return true;
}

bool UdpSocket::Send(const void* data, std::size_t length) {
  if (!IsOpen()) return false;
  const sockaddr_in address = m_address.ToSockaddr();
  if (::sendto(m_fd, data, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    LogMessage("send failed. %s", std::strerror(errno));
    return false;
  }
  return true;
}
