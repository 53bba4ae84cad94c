// The "Network" settings section: where the program's servers listen and whom they
// serve.
//   "Listen Address"      dotted address the servers bind, default 127.0.0.1
//   "Allowed Peers"       dotted addresses, separated by commas, semicolons or blanks;
//                         empty: only peers of this computer
//   "Transport Port"      base port of the transport-control server, default 36880
//                         (the server listens on the base plus the number after "-TCP")
//   "Debug Port"          the debug server's port, default 36896
//   "Debug Stream Port"   the peer's port the debug stream goes to, default 36897
//   "Accept Wait"         milliseconds a server waits for a connection at a time, 20000
//   "Connection Pause"    milliseconds a connection thread rests after a connection, 0
//   "Idle Limit"          milliseconds a connection may send nothing before it is
//                         closed, 5000
//   "Connection Limit"    connections a server serves at once, 16 (at most 128); one
//                         more is closed as it arrives
// A port of 0 is any free port. A value that does not parse falls back to its default,
// with a log line.
#pragma once

#include <string>
#include <vector>

#include "control/net/NetAddress.h"
#include "control/net/Server.h"

struct NetworkSettings {
  NetAddress listenAddress = NetAddress::Loopback();
  std::vector<NetAddress> allowedPeers;
  int transportPort = 36880;
  int debugPort = 36896;
  int debugStreamPort = 36897;
  int acceptWaitMs = 20000;
  int connectionPauseMs = 0;
  int idleLimitMs = 5000;
  int connectionLimit = 16;

  /// Reads the section (writes nothing).
  static NetworkSettings Load();
  /// Server settings for a server on `port`.
  ServerSettings ForPort(int port) const;
};

/// The transport-control port for the command line: the base plus the decimal number
/// that follows "-TCP" directly (none: the base). -1 without "-TCP".
int TransportPortFromCommandLine(const std::u16string& commandLine, int basePort);
