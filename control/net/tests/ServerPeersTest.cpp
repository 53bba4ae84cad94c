// Many peers at once on each of the program's servers: quiet connections held open do
// not hold a valid request up, a connection that sends nothing for the idle limit is
// closed, and a connection beyond the limit is closed as it arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "control/net/tests/NetTestSupport.h"
#include "control/net/tests/ServerPeersSupport.h"

using nettest::Client;
using nettest::WaitUntil;
using servedtest::AllServers;
using servedtest::Served;
using servedtest::Settings;

namespace {

constexpr int kIdleLimitMs = 3000;

TEST(ServerPeers, EightQuietPeersHoldNoRequestUpAndAreClosedAfterTheIdleLimit) {
  for (const std::unique_ptr<Served>& served : AllServers()) {
    SCOPED_TRACE(served->Name());
    Server& server = served->Get();
    ASSERT_TRUE(served->Start(Settings(kIdleLimitMs, 16)));
    std::vector<std::unique_ptr<Client>> quiet;
    for (int i = 0; i < 8; ++i) {
      quiet.push_back(std::make_unique<Client>(server.Port()));
      ASSERT_TRUE(quiet.back()->Connected());
    }
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 8; }));
    // A valid request is answered well within the idle limit, however many sit quiet.
    const auto asked = std::chrono::steady_clock::now();
    Client asking(server.Port());
    ASSERT_TRUE(asking.Send(served->Request()));
    EXPECT_EQ(asking.Read(served->AnswerLength(), kIdleLimitMs).size(), served->AnswerLength());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kIdleLimitMs));
    // The quiet ones are closed once they have sent nothing for the idle limit.
    for (auto& client : quiet) EXPECT_TRUE(client->ClosedByPeer(3 * kIdleLimitMs));
    EXPECT_GE(server.IdleClosed(), 8u);
    EXPECT_EQ(server.RefusedBusy(), 0u);
    served->Stop();
  }
}

TEST(ServerPeers, AConnectionBeyondTheLimitIsClosedAtOnceAndTheServerServesAgainAfter) {
  for (const std::unique_ptr<Served>& served : AllServers()) {
    SCOPED_TRACE(served->Name());
    Server& server = served->Get();
    ASSERT_TRUE(served->Start(Settings(20000, 4)));
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<Client>(server.Port()));
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 4; }));
    {
      Client beyond(server.Port());
      ASSERT_TRUE(beyond.Connected());  // the listening socket took it, then the server closed it
      EXPECT_TRUE(beyond.ClosedByPeer(5000));
    }
    EXPECT_EQ(server.RefusedBusy(), 1u);
    // One of the four goes: its place is free again.
    held.pop_back();
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 3; }));
    Client asking(server.Port());
    ASSERT_TRUE(asking.Send(served->Request()));
    EXPECT_EQ(asking.Read(served->AnswerLength()).size(), served->AnswerLength());
    held.clear();
    served->Stop();
    EXPECT_FALSE(server.IsRunning());
  }
}

}  // namespace
