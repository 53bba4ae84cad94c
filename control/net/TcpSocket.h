// The socket layer: VSocket, the abstract socket; TcpSocket, a connected stream; and
// ServerTcpSocket, a listening one (ServerTcpSocket.h). IPv4 over POSIX sockets.
//
// Messages of the layer go to the central log. A socket is used by one thread at a
// time and holds no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/net/NetAddress.h"

class VSocket {
 public:
  virtual ~VSocket() = default;
  VSocket(const VSocket&) = delete;
  VSocket& operator=(const VSocket&) = delete;

  /// Waits `waitMs` (unless -1) for data, then one receive of at most `size` bytes.
  /// True with the count when data arrived; false with 0 when the wait ran out, the
  /// peer closed or the receive failed.
  virtual bool Receive(void* buffer, std::size_t size, int waitMs, NetAddress* from, std::size_t* received) = 0;
  /// Sends the whole block; false when the socket failed.
  virtual bool Send(const void* data, std::size_t length) = 0;
  /// True when the socket is readable within `milliseconds`.
  virtual bool WaitReadable(int milliseconds);

  bool IsOpen() const { return m_fd >= 0 && m_open; }
  int Handle() const { return m_fd; }
  const NetAddress& Address() const { return m_address; }
  void SetAddress(const NetAddress& address) { m_address = address; }
  void Close();

 protected:
  VSocket() = default;
  int m_fd = -1;
  NetAddress m_address;
  bool m_open = false;
};

class TcpSocket : public VSocket {
 public:
  static constexpr int kBufferBytes = 8 * 1024 * 1024;

  TcpSocket() = default;
  /// Around an accepted handle, which it then owns: counts as connected.
  TcpSocket(int acceptedHandle, const NetAddress& peer);
  ~TcpSocket() override { Close(); }

  /// Connects to the address: 8 MiB buffers, no-delay when asked. True when connected.
  virtual bool Open();
  /// Records the flag and applies TCP_NODELAY at once when connected.
  void SetNoDelay(bool on);

  bool Receive(void* buffer, std::size_t size, int waitMs, NetAddress* from, std::size_t* received) override;
  bool Send(const void* data, std::size_t length) override;
  /// Receives exactly `size` bytes, each receive waiting at most `waitMs`; false when
  /// the wait ran out or the peer closed first.
  bool ReceiveExactly(void* buffer, std::size_t size, int waitMs);

 protected:
  bool m_noDelay = false;
};
