#include "control/net/QuillonTcpTransportServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "control/net/EditEngineCacheStatus.h"
#include "control/net/NetworkSettings.h"
#include "control/net/RemoteCommandQueue.h"
#include "control/net/tests/NetTestSupport.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"
#include "video/DifVideoSource.h"

using namespace netpkt;
using nettest::BytesOf;
using nettest::operator+;
using nettest::Client;
using nettest::TextBytes;
using nettest::WaitUntil;

namespace {

class Recorder : public TransportServerObserver {
 public:
  void OnPosted(int32_t code, bool queued) override {
    std::lock_guard<std::mutex> guard(lock);
    posted.push_back(code);
    if (!queued) ++dropped;
  }
  void OnReply(const uint8_t*, std::size_t) override {}
  std::size_t Posted() {
    std::lock_guard<std::mutex> guard(lock);
    return posted.size();
  }
  std::mutex lock;
  std::vector<int32_t> posted;
  int dropped = 0;
};

class HalfCached : public TransportCacheStatusSource {
 public:
  int32_t FillCacheStatus(uint8_t (&map)[128]) override {
    for (int i = 0; i < 100; i += 2) map[i] = 1;
    return 100;
  }
};

ServerSettings QuickSettings() {
  ServerSettings settings;
  settings.listen = NetAddress::Loopback(0);
  settings.acceptWaitMs = 200;
  settings.connectionPauseMs = 0;
  return settings;
}

std::vector<int32_t> Drain() {
  std::vector<int32_t> codes;
  int32_t code;
  while (RemoteCommandQueue::Instance().Take(&code)) codes.push_back(code);
  return codes;
}

class TransportServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteCommandQueue::Instance().Clear();
    server.SetObserver(&recorder);
  }
  void TearDown() override {
    server.End();
    RemoteCommandQueue::Instance().Clear();
    SetNetworkClientOff(false);
  }
  bool Begin(const ServerSettings& settings = QuickSettings(), TransportCacheStatusSource* source = nullptr) {
    return server.Begin(settings, source);
  }
  QuillonTcpTransportServer server;
  Recorder recorder;
};

TEST_F(TransportServerTest, PacketTypesBecomeCodesAndTheQueueHoldsNine) {
  ASSERT_TRUE(Begin());
  Client client(server.Port());
  ASSERT_TRUE(client.Connected());
  // Types 0-10 and 32-46, drained as they arrive, so that the queue never fills.
  std::vector<int32_t> got;
  for (int32_t type = 0; type <= 46; ++type) {
    if (type > 10 && type < 32) continue;
    const std::size_t before = recorder.Posted();
    if (type == kTcCacheStatusRequest) {
      ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(type))));
      ASSERT_EQ(168u, client.Read(168).size());
      continue;
    }
    ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(type))));
    if (type == 2 || type == 4 || type == 6 || type == 7) continue;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() > before; })) << type;
    for (int32_t code : Drain()) got.push_back(code);
  }
  std::vector<int32_t> want = {0, 1, 2, 4, 9, 10};
  for (int32_t code = 32; code <= 46; ++code) want.push_back(code);
  EXPECT_EQ(want, got);
  EXPECT_TRUE(WaitUntil([] { return IsNetworkClientOff() == false; }));

  // Ten stops before a drain: nine are queued, the tenth is dropped.
  std::vector<uint8_t> ten;
  for (int i = 0; i < 10; ++i) ten = ten + BytesOf(MakeTcHeader(kTcStop));
  const std::size_t before = recorder.Posted();
  ASSERT_TRUE(client.Send(ten));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() == before + 10; }));
  EXPECT_EQ(1, recorder.dropped);
  EXPECT_EQ(std::vector<int32_t>(9, 0), Drain());
}

TEST_F(TransportServerTest, SplitAndCoalescedRequestsAreEachHandledOnce) {
  ASSERT_TRUE(Begin());
  Client client(server.Port());
  const std::vector<uint8_t> play = BytesOf(MakeTcHeader(kTcPlay));
  // Written in two parts 50 ms apart.
  ASSERT_TRUE(client.Send(play.data(), 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(client.Send(play.data() + 20, play.size() - 20));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() == 1; }));
  // Two in one write, the second a text command.
  ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(kTcRewind)) + TextBytes("!VSR%ORVIX[s]clip01.wav") +
                          std::vector<uint8_t>(kTextEndMarker, kTextEndMarker + 4)));
  const std::string reply = "!VSR%ORVIX Add clip01.wav";
  const std::vector<uint8_t> answer = client.Read(reply.size());
  EXPECT_EQ(reply, std::string(answer.begin(), answer.end()));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() == 3; }));
  EXPECT_EQ((std::vector<int32_t>{1, 9, 20}), Drain());
  EXPECT_EQ(u"clip01.wav", GetRemoteAddFileName());
  // Nothing more arrives: the reply carried no terminator.
  EXPECT_TRUE(client.Read(1, 100).empty());
}

TEST_F(TransportServerTest, CacheStatusReplyIs168Bytes) {
  HalfCached source;
  ASSERT_TRUE(Begin(QuickSettings(), &source));
  Client client(server.Port());
  ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(kTcCacheStatusRequest))));
  const std::vector<uint8_t> reply = client.Read(168);
  ASSERT_EQ(168u, reply.size());
  EXPECT_TRUE(VerifyTcHeader(reply.data(), reply.size()));
  CacheStatusReply status;
  std::memcpy(&status, reply.data(), sizeof status);
  EXPECT_EQ(36, status.header.headerSize);
  EXPECT_EQ(1, status.header.version);
  EXPECT_EQ(kTcCacheStatusReply, status.header.type);
  EXPECT_EQ(132, status.header.payloadLength);
  EXPECT_EQ(0, status.header.zero);
  EXPECT_EQ(100, status.count);
  EXPECT_EQ(1, status.map[0]);
  EXPECT_EQ(0, status.map[1]);
  EXPECT_EQ(0, status.map[100]);
  EXPECT_TRUE(client.Read(1, 100).empty());
}

// The program's answer: the loaded flags of the first track's video cache, n frames (its
// slots, at most 128) from n/2 before the play head, wrapping within the day.
TEST_F(TransportServerTest, CacheStatusReadsTheFirstVideoTracksCache) {
  const int32_t day = g_pTimeDomain->GetFramesPerDay();
  ASSERT_GT(day, 1000);
  ASSERT_EQ(0, day % 20);  // the frames each case marks lie in different slots of the ring
  const struct {
    const char* what;
    bool videoFirst;
    int32_t slots;
    int32_t playHead;
    std::vector<int32_t> loaded;  // frames marked loaded, each in a slot of its own
    int32_t count;                // expected count
    std::vector<int32_t> set;     // expected map indices set
  } cases[] = {
      {"audio track first", false, 20, 100, {100}, 0, {}},
      {"window around the play head", true, 20, 100, {89, 90, 100, 108}, 20, {0, 10, 18}},
      {"window across midnight", true, 20, 3, {day - 8, day - 7, day - 1, 0, 11}, 20, {0, 6, 7, 18}},
      {"at most 128 frames", true, 130, 1000, {936, 1063, 1064}, 128, {0, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditEngine edit;
    Ptr<VProjectInfo> info(new VProjectInfo());
    ASSERT_TRUE(edit.NewProject(info));
    // The engine keeps video tracks above audio ones: a project whose first track is an
    // audio track has no video track.
    Ptr<VideoTrack> video(new VideoTrack());
    ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new AudioTrack())));
    if (c.videoFirst) {
      ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(video)));
    }
    std::u16string line = u"-VIDEO_CACHE_FRAMES";
    for (const char digit : std::to_string(c.slots)) line += char16_t(digit);
    SetConfigCommandLine(line.c_str());
    Ptr<CVideoCache> cache(new CVideoCache());
    ASSERT_TRUE(cache->CreateCache(0, 4));
    SetConfigCommandLine(u"");
    ASSERT_EQ(c.slots, cache->GetNumFrames());
    for (int32_t f : c.loaded) cache->MarkFrameFilled(FRAME(f));
    video->SetVideoCache(Ptr<VCache>(cache));
    const int32_t playHead = c.playHead;
    EditEngineCacheStatus source(edit, [playHead] { return SAMPLE64(FRAME(playHead)); });
    server.End();
    ASSERT_TRUE(Begin(QuickSettings(), &source));
    Client client(server.Port());
    ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(kTcCacheStatusRequest))));
    const std::vector<uint8_t> reply = client.Read(168);
    ASSERT_EQ(168u, reply.size());
    CacheStatusReply status;
    std::memcpy(&status, reply.data(), sizeof status);
    EXPECT_EQ(c.count, status.count);
    std::vector<int32_t> set;
    for (int32_t i = 0; i < 128; ++i) {
      if (status.map[i] != 0) set.push_back(i);
    }
    EXPECT_EQ(c.set, set);
    server.End();
  }
}

TEST_F(TransportServerTest, DvFramesCountIsTakenOnlyWithinItsRange) {
  ASSERT_TRUE(Begin());
  Client client(server.Port());
  globalDVReadFramesAtOncePlaying = 8;
  auto send = [&](int32_t count) {
    std::vector<uint8_t> bytes = BytesOf(MakeTcHeader(kTcSetDvFramesLoad, 4));
    bytes.resize(40);
    std::memcpy(bytes.data() + 36, &count, 4);
    ASSERT_TRUE(client.Send(bytes));
  };
  // A type-2 packet of 36 bytes leaves the count as it was.
  ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(kTcSetDvFramesLoad))));
  for (int32_t refused : {0, -5, 100000}) send(refused);
  send(12);  // the marker that every packet before was handled
  ASSERT_TRUE(WaitUntil([] { return globalDVReadFramesAtOncePlaying.load() == 12; }));
  send(64);
  ASSERT_TRUE(WaitUntil([] { return globalDVReadFramesAtOncePlaying.load() == 64; }));
  send(65);
  send(1);
  ASSERT_TRUE(WaitUntil([] { return globalDVReadFramesAtOncePlaying.load() == 1; }));
  globalDVReadFramesAtOncePlaying = 8;
  EXPECT_TRUE(recorder.posted.empty());
}

TEST_F(TransportServerTest, MalformedPacketsEndTheConnectionWithoutActing) {
  ASSERT_TRUE(Begin());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> secondMagic = BytesOf(MakeTcHeader(kTcStop));
  secondMagic[31] ^= 1;
  std::vector<uint8_t> version = BytesOf(MakeTcHeader(kTcStop));
  version[12] = 2;
  const std::vector<Case> cases = {
      {"second magic", secondMagic},
      {"version 2", version},
      {"huge payload", BytesOf(MakeTcHeader(kTcStop, 0x7FFFFFF0))},
      {"not a packet", TextBytes("hello there, this is no packet at all.")},
      {"endless text", TextBytes("!VSR%ORVIX[s]" + std::string(600, 'a'))},
  };
  for (const Case& c : cases) {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected()) << c.what;
    ASSERT_TRUE(client.Send(c.bytes)) << c.what;
    EXPECT_TRUE(client.ClosedByPeer()) << c.what;
  }
  EXPECT_TRUE(Drain().empty());
  // The server still serves.
  Client client(server.Port());
  ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(kTcFastForward))));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() >= 1; }));
  EXPECT_EQ(std::vector<int32_t>{10}, Drain());
}

TEST_F(TransportServerTest, TextCommandWithoutMarkerIsAnsweredWhenThePeerEndsIt) {
  ASSERT_TRUE(Begin());
  Client client(server.Port());
  ASSERT_TRUE(client.Send(TextBytes("!VSR%ORVIX[s]clip")));  // 17 bytes, no marker
  client.ShutdownWrite();
  const std::string want = "!VSR%ORVIX Unknown ";
  const std::vector<uint8_t> reply = client.Read(want.size());
  EXPECT_EQ(want, std::string(reply.begin(), reply.end()));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() == 1; }));
  EXPECT_EQ(std::vector<int32_t>{20}, Drain());
  EXPECT_EQ(u"", GetRemoteAddFileName());
}

TEST_F(TransportServerTest, ListensOnLoopbackAndClosesPeersNotAllowed) {
  ServerSettings settings = QuickSettings();
  ASSERT_TRUE(NetAddress::ParseDotted("127.0.0.1", &settings.allowedPeers.emplace_back()));
  ASSERT_TRUE(Begin(settings));
  {
    Client stranger(server.Port(), "127.0.0.2");
    ASSERT_TRUE(stranger.Connected());
    stranger.Send(BytesOf(MakeTcHeader(kTcExit)));
    EXPECT_TRUE(stranger.ClosedByPeer());
  }
  EXPECT_TRUE(WaitUntil([&] { return server.RefusedPeers() == 1; }));
  Client friendly(server.Port(), "127.0.0.1");
  ASSERT_TRUE(friendly.Send(BytesOf(MakeTcHeader(kTcStop))));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() == 1; }));
  EXPECT_EQ(std::vector<int32_t>{0}, Drain());

  // Without an allow-list only this computer's peers are served.
  NetworkSettings network;
  const ServerSettings fallback = network.ForPort(0);
  EXPECT_EQ("127.0.0.1", fallback.listen.AddressText());
  QuillonTcpTransportServer other;
  ASSERT_TRUE(other.Start(fallback));
  EXPECT_TRUE(other.IsAllowedPeer(NetAddress(127, 0, 0, 9)));
  EXPECT_FALSE(other.IsAllowedPeer(NetAddress(10, 0, 0, 9)));
}

TEST_F(TransportServerTest, ServerWhoseSocketCannotOpenIsNotRunning) {
  ASSERT_TRUE(Begin());
  QuillonTcpTransportServer second;
  ServerSettings taken = QuickSettings();
  taken.listen.port = server.Port();
  EXPECT_FALSE(second.Begin(taken, nullptr));
  EXPECT_FALSE(second.IsRunning());
  server.End();
  EXPECT_FALSE(server.IsRunning());
  // Started again after a stop.
  ASSERT_TRUE(Begin());
  Client client(server.Port());
  ASSERT_TRUE(client.Send(BytesOf(MakeTcHeader(kTcPlay))));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Posted() == 1; }));
}

TEST(TransportPort, FollowsTheCommandLine) {
  EXPECT_EQ(36880, TransportPortFromCommandLine(u"orvixzet -TCP", 36880));
  EXPECT_EQ(36885, TransportPortFromCommandLine(u"orvixzet -TCP5 x", 36880));
  EXPECT_EQ(36882, TransportPortFromCommandLine(u"-TCP2", 36880));
  EXPECT_EQ(-1, TransportPortFromCommandLine(u"orvixzet", 36880));
  EXPECT_EQ(36880, LocalTransportPort());
}

TEST(RemoteCommands, CodesMapToTheirActions) {
  struct Case {
    int32_t code, action, argument;
  };
  for (const Case& c : {Case{0, 1, -1}, Case{1, 0, 10000}, Case{2, 23, -1}, Case{9, 4, -1}, Case{10, 3, -1},
                        Case{4, -1, -1}, Case{20, -1, -1}, Case{35, -1, -1}}) {
    const RemoteCommandMapping m = RemoteCommandAction(c.code);
    EXPECT_EQ(c.action, m.action) << c.code;
    EXPECT_EQ(c.argument, m.argument) << c.code;
  }
}

}  // namespace
