// The program's servers on a port another program listens on (a second program of the
// same settings): each stays off, says in the log which service it is and which port is
// in use, and leaves the program that holds the port serving.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/tests/LogCapture.h"
#include "control/net/DebugServer.h"
#include "control/net/MediaFileServer.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/ServerTcpSocket.h"
#include "control/net/tests/NetTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ConfigSection.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

TEST(ServerOnATakenPort, StaysOffAndNamesItsServiceAndPort) {
  // The other program: a listener on a free loopback port of the test's own.
  ServerTcpSocket holder;
  holder.SetAddress(NetAddress::Loopback(0));
  ASSERT_TRUE(holder.Open());
  const int port = holder.BoundPort();
  ServerSettings taken;
  taken.listen = NetAddress::Loopback(static_cast<uint16_t>(port));
  taken.acceptWaitMs = 200;
  taken.connectionPauseMs = 0;
  const std::string inUse =
      " is not running: port " + std::to_string(port) + " of 127.0.0.1 is in use by another program";

  ScopedTempFolder root("orvix-net-taken");
  DebugServer debug;
  QuillonTcpTransportServer transport;
  MediaFileServer media(root.Path(), false);
  struct Case {
    const char* service;
    Server& server;
    std::function<bool()> start;
  };
  const Case cases[] = {
      {"The debug server", debug, [&] { return debug.Begin(taken, 36897); }},
      {"The transport-control server", transport, [&] { return transport.Begin(taken, nullptr); }},
      {"The media file server", media, [&] { return media.Start(taken, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    LogCapture log("orvix-net-taken-log");
    EXPECT_FALSE(c.start());
    EXPECT_FALSE(c.server.IsRunning());
    EXPECT_TRUE(log.Contains(std::string(c.service) + inUse)) << log.Text();
    EXPECT_TRUE(log.Contains("Couldnt bind socket. Error 98"));
  }
  // The network headers go on carrying the default transport port, not the one refused.
  EXPECT_EQ(LocalTransportPort(), 36880);
  nettest::Client client(static_cast<uint16_t>(port));
  EXPECT_TRUE(client.Connected());

  // The program's own start of the debug server, on the port its "Network" settings name.
  ScopedConfigFolder settings;
  ConfigSection(u"Network").WriteInt(u"Debug Port", port);
  LogCapture log("orvix-net-taken-log");
  EXPECT_FALSE(DebugServerBegin());
  EXPECT_FALSE(DebugServer::Instance().IsRunning());
  EXPECT_TRUE(log.Contains("The debug server" + inUse)) << log.Text();
  DebugServerEnd();
}

}  // namespace
