#include "control/net/DebugServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/LogRing.h"
#include "base/SDebug.h"
#include "base/SDebugsHolder.h"
#include "base/tests/LogCapture.h"
#include "control/net/ServerTcpSocket.h"
#include "control/net/tests/NetTestSupport.h"

using namespace netpkt;
using nettest::BytesOf;
using nettest::operator+;
using nettest::Client;
using nettest::WaitUntil;

namespace {

ServerSettings QuickSettings() {
  ServerSettings settings;
  settings.listen = NetAddress::Loopback(0);
  settings.acceptWaitMs = 200;
  settings.connectionPauseMs = 0;
  return settings;
}

/// A listener on a free loopback port, standing in for the diagnostics tool's stream port.
class StreamListener {
 public:
  StreamListener() {
    socket.SetAddress(NetAddress::Loopback(0));
    EXPECT_TRUE(socket.Open());
  }
  uint16_t Port() const { return socket.BoundPort(); }
  /// Accepts the stream's connection (within 10 s); -1 when none came.
  int Accept(int ms = 10000) {
    NetAddress peer;
    return socket.Accept(&peer, ms);
  }
  ServerTcpSocket socket;
};

std::vector<uint8_t> Update(const std::vector<DebugFlagRecord>& records, std::size_t extra = 0) {
  std::vector<uint8_t> bytes =
      BytesOf(MakeNetHeader(kNetDebugUpdate, static_cast<int32_t>(records.size() * sizeof(DebugFlagRecord) + extra)));
  for (const DebugFlagRecord& r : records) bytes = bytes + BytesOf(r);
  bytes.resize(bytes.size() + extra);
  return bytes;
}

class DebugServerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    server.End();
    StopDebugBuffering();
  }
  DebugServer server;
};

TEST_F(DebugServerTest, ListsEveryFlagAndUpdatesByIndex) {
  StreamListener listener;
  ASSERT_TRUE(server.Begin(QuickSettings(), listener.Port()));
  Client client(server.Port());
  ASSERT_TRUE(client.Send(BytesOf(MakeNetHeader(kNetDebugListRequest))));
  const std::vector<uint8_t> head = client.Read(56);
  ASSERT_EQ(56u, head.size());
  ASSERT_TRUE(VerifyNetHeader(head.data(), head.size()));
  NetHeader header;
  std::memcpy(&header, head.data(), sizeof header);
  EXPECT_EQ(kNetReadReply, header.command);
  EXPECT_EQ(0, header.status);
  SDebugsHolder& holder = SDebugsHolder::Get();
  int live = 0;
  for (int i = 0; i < holder.GetCount(); ++i) live += holder.GetDebug(i) != nullptr;
  ASSERT_EQ(316 * live, header.dataLength);
  const std::vector<uint8_t> records = client.Read(static_cast<std::size_t>(header.dataLength));
  ASSERT_EQ(static_cast<std::size_t>(header.dataLength), records.size());
  unsigned char first[316];
  holder.GetDebug(0)->CopyRecord(first);
  EXPECT_EQ(0, std::memcmp(first, records.data(), 316));

  // An update of index 3 to level 1 switches the third flag and sets its debugger output
  // and hidden flags; its name, description and defaults in the record are ignored.
  SDebug* third = holder.GetDebug(2);
  ASSERT_NE(nullptr, third);
  ASSERT_EQ(3, third->GetIndex());
  const int32_t before = third->GetLevel();
  const bool outputBefore = third->GetDebuggerOutput();
  const bool hiddenBefore = third->IsHidden();
  const int32_t defaultBefore = third->GetDefaultLevel();
  const std::string nameBefore = third->GetName();
  DebugFlagRecord record{};
  std::strcpy(record.name, "not its name");
  record.index = 3;
  record.level = 1;
  record.debuggerOutput = outputBefore ? 0 : 1;
  record.hidden = hiddenBefore ? 0 : 1;
  record.defaultLevel = defaultBefore + 5;
  DebugFlagRecord unknown{};
  unknown.index = 999999;
  unknown.level = 7;
  // Two records and a rest that does not make a third.
  ASSERT_TRUE(client.Send(Update({record, unknown}, 100)));
  EXPECT_TRUE(WaitUntil([&] {
    return third->GetLevel() == 1 && third->GetDebuggerOutput() != outputBefore && third->IsHidden() != hiddenBefore;
  }));
  EXPECT_EQ(!outputBefore, third->GetDebuggerOutput());
  EXPECT_EQ(!hiddenBefore, third->IsHidden());
  EXPECT_EQ(defaultBefore, third->GetDefaultLevel());
  EXPECT_EQ(nameBefore, third->GetName());
  // The list sends the flag as it now stands.
  unsigned char now[316];
  third->CopyRecord(now);
  EXPECT_EQ(hiddenBefore ? 0 : 1, now[293]);
  third->SetLevel(before);
  third->SetDebuggerOutput(outputBefore);
  third->SetHidden(hiddenBefore);

  // A header that does not verify ends the connection and changes nothing.
  std::vector<uint8_t> bad = Update({record});
  bad[47] ^= 1;
  ASSERT_TRUE(client.Send(bad));
  EXPECT_TRUE(client.ClosedByPeer());
  EXPECT_EQ(before, third->GetLevel());
}

TEST_F(DebugServerTest, StreamGoesOnlyToTheFirstVerifiedPeer) {
  StreamListener listener;
  server.SetStreamLimits(1 << 20, 50);
  StartDebugBuffering(true);
  ASSERT_TRUE(server.Begin(QuickSettings(), listener.Port()));
  {
    // One stray byte aims nothing.
    Client stray(server.Port());
    ASSERT_TRUE(stray.Send("x", 1));
    EXPECT_TRUE(stray.ClosedByPeer());
  }
  EXPECT_FALSE(server.Stream().IsAimed());
  EXPECT_EQ(-1, listener.Accept(100));
  // A hello verifies: it is echoed and the stream connects to the listener.
  std::vector<uint8_t> hello = BytesOf(MakeNetHeader(kNetHello, 256));
  hello.resize(312);
  std::memcpy(hello.data() + 56, "diagnostics", 11);
  Client client(server.Port());
  ASSERT_TRUE(client.Send(hello));
  EXPECT_EQ(hello, client.Read(312));
  const int stream = listener.Accept();
  ASSERT_GE(stream, 0);
  ASSERT_TRUE(WaitUntil([&] { return server.Stream().IsConnected(); }));
  const NetAddress aimed = *server.Stream().Target();
  EXPECT_EQ(listener.Port(), aimed.port);
  // A log line reaches the listener as a stream record: kind, flag index, text, CR LF, zero.
  LogMessage("debug stream marker line");
  TcpSocket reader(stream, aimed);
  std::string received;
  ASSERT_TRUE(WaitUntil([&] {
    char buffer[4096];
    std::size_t got = 0;
    if (reader.Receive(buffer, sizeof buffer, 10, nullptr, &got)) received.append(buffer, got);
    return received.find("debug stream marker line\r\n") != std::string::npos;
  }));
  int32_t kind;
  std::memcpy(&kind, received.data(), 4);
  EXPECT_TRUE(kind >= 1 && kind <= 3) << kind;
  // A later verified peer does not take the stream over (once the first one left: the
  // server serves one connection at a time).
  client.ShutdownWrite();
  EXPECT_TRUE(client.ClosedByPeer());
  Client later(server.Port());
  ASSERT_TRUE(later.Send(hello));
  EXPECT_EQ(hello, later.Read(312));
  EXPECT_EQ(aimed, *server.Stream().Target());
}

TEST_F(DebugServerTest, ListenerThatReadsNothingNeverStallsTheLogWriter) {
  LogCapture log("orvix-debug-stream");
  StreamListener listener;
  server.SetStreamLimits(64 * 1024, 50);
  StartDebugBuffering(true);
  ASSERT_TRUE(server.Begin(QuickSettings(), listener.Port()));
  Client client(server.Port());
  ASSERT_TRUE(client.Send(BytesOf(MakeNetHeader(kNetDebugListRequest))));
  const int stream = listener.Accept();  // accepted, never read
  ASSERT_GE(stream, 0);
  ASSERT_TRUE(WaitUntil([&] { return server.Stream().IsConnected(); }));
  for (int i = 0; i < 100000; ++i) LogMessage("flood line %d of the debug stream test", i);
  // The writer still drains: a line written after the flood reaches the log file (the
  // ring drops lines while it is full, so the line is written until one arrives). The
  // writer flushes the file after ten quiet passes of 200 ms, so each try waits past
  // them before the line is written again: a line every 100 ms kept the file's buffer
  // from being flushed until it filled.
  bool arrived = false;
  for (int attempt = 0; attempt < 60 && !arrived; ++attempt) {
    LogMessage("flood finished");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(arrived = log.Contains("flood finished")) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_TRUE(arrived);
  EXPECT_GT(server.Stream().BytesDropped(), 0u);
  server.End();
  StopDebugBuffering();
  ::close(stream);
}

}  // namespace
