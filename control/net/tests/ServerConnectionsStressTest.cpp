// A thousand connections to each of the program's servers from eight threads at once:
// peers that ask and read the answer, peers that connect and go, peers that send half a
// packet and go, peers that stay quiet. The server stays up and answers afterwards, every
// connection is given back, and the process does not grow with the connections served.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/net/tests/NetTestSupport.h"
#include "control/net/tests/ServerPeersSupport.h"

using nettest::Client;
using nettest::WaitUntil;
using servedtest::AllServers;
using servedtest::Served;
using servedtest::Settings;

namespace {

/// The process's resident size in KiB (0 where /proc does not say).
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

/// `count` connections of the four kinds from `threads` threads; the answers read whole.
int Connections(Served& served, int count, int threads) {
  const uint16_t port = served.Get().Port();
  const std::vector<uint8_t> request = served.Request();
  std::atomic<int> next{0}, answered{0};
  std::vector<std::thread> peers;
  for (int t = 0; t < threads; ++t) {
    peers.emplace_back([&] {
      for (int i = next++; i < count; i = next++) {
        Client client(port);
        if (!client.Connected()) continue;
        switch (i % 4) {
          case 0:  // asks; the answer, or the close of a server serving its limit
            if (client.Send(request) && client.Read(served.AnswerLength()).size() == served.AnswerLength()) ++answered;
            break;
          case 1:  // connects and goes
            break;
          case 2:  // half a packet, then goes
            client.Send(request.data(), request.size() / 2);
            break;
          default:  // quiet until the server closes it or a short while passed
            client.ClosedByPeer(50);
            break;
        }
      }
    });
  }
  for (std::thread& t : peers) t.join();
  return answered.load();
}

TEST(ServerConnectionsStress, AThousandConnectionsLeaveEachServerUpAndAsItWas) {
  for (const std::unique_ptr<Served>& served : AllServers()) {
    SCOPED_TRACE(served->Name());
    Server& server = served->Get();
    ASSERT_TRUE(served->Start(Settings(1000, 16)));
    Connections(*served, 200, 8);  // the threads' and buffers' first use
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 0; }, 30000));
    const long before = ResidentKiB();
    const int answered = Connections(*served, 1000, 8);
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(server.IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 0; }, 30000)) << server.ActiveConnections();
    // Nothing a connection needs is kept after it: 1,000 connections that each kept their
    // 48 KiB receive block would be 48 MiB.
    const long after = ResidentKiB();
#if !defined(ORVIX_ASAN_BUILD) && !defined(ORVIX_TSAN_BUILD)
    // (The sanitizers' allocators hold freed blocks back, the address sanitizer's in its
    // quarantine, so the figure means something only in the plain build.)
    EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";
#else
    (void)before;
    (void)after;
#endif
    Client asking(server.Port());
    ASSERT_TRUE(asking.Send(served->Request()));
    EXPECT_EQ(asking.Read(served->AnswerLength()).size(), served->AnswerLength());
    EXPECT_GE(server.Connections(), 1000u);
    served->Stop();
  }
}

}  // namespace
