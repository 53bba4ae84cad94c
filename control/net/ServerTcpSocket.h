// ServerTcpSocket: a listening stream socket, bound to one address (loopback unless
// told otherwise) and a port (0: any free port; BoundPort tells which).
#pragma once

#include "control/net/TcpSocket.h"

class ServerTcpSocket : public TcpSocket {
 public:
  /// Binds the address and port and listens with a backlog of 128.
  bool Open() override;
  /// Waits up to `waitMs` (unless -1) for a connection and accepts it: the new handle
  /// (the caller owns it) with the peer, or -1.
  int Accept(NetAddress* peer, int waitMs);
  /// The port bound, after Open.
  uint16_t BoundPort() const { return m_address.port; }
  /// The error (errno) of the last Open that failed, 0 after one that succeeded.
  int OpenError() const { return m_openError; }

 private:
  int m_openError = 0;
};
