// UdpSocket: a datagram socket bound to any free local port.
#pragma once

#include "control/net/TcpSocket.h"

class UdpSocket : public VSocket {
 public:
  ~UdpSocket() override { Close(); }
  /// Binds `local` (the loopback address by default) with any free port and raises the
  /// buffers to 8 MiB.
  bool Open(const NetAddress& local = NetAddress::Loopback());
  uint16_t LocalPort() const { return m_localPort; }
  bool Receive(void* buffer, std::size_t size, int waitMs, NetAddress* from, std::size_t* received) override;
  /// Sends one datagram to the socket's address.
  bool Send(const void* data, std::size_t length) override;

 private:
  uint16_t m_localPort = 0;
};
