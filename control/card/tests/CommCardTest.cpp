// The comm-card layer over the host card: the access layer's register programming,
// memory sharing, the port layer's connections over ptys, the card's own 9-pin
// services (reply mode, time-data catch, edit field, echo) and the vsync service on a
// stepped field clock.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MidiMachine.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/MidiTimecode.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

namespace {

using Bytes = std::vector<uint8_t>;

int64_t ClockUs() { return CurrentClock().Counter() / 1000; }

template <typename Condition>
bool WaitFor(Condition condition, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// The far end of a channel's pty, as a deck or controller would hold it.
class Peer {
 public:
  explicit Peer(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios t{};
    if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(m_fd, TCSANOW, &t);
    }
  }
  ~Peer() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool IsOpen() const { return m_fd >= 0; }
  void Write(const Bytes& bytes) { ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  /// Reads exactly `n` bytes or what came within the deadline.
  Bytes Read(std::size_t n, int ms = 5000) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 10) != 1) continue;
      uint8_t b[256];
      const ssize_t got = ::read(m_fd, b, std::min(sizeof b, n - out.size()));
      if (got > 0) out.insert(out.end(), b, b + got);
    }
    return out;
  }

 private:
  int m_fd;
};

Bytes WithSum(Bytes b) {
  unsigned sum = 0;
  for (uint8_t x : b) sum += x;
  b.push_back(uint8_t(sum));
  return b;
}

/// Refuses to keep a sharing request: it completes at once.
class ImmediateShareCard : public plat::HostCommCard {
 public:
  using HostCommCard::HostCommCard;
  int ShareMemory(plat::CardSharedBlock*, uint32_t) override { return plat::kCardDone; }
};

class CommCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(m_logLock);
      m_log.append(text);
    });
  }
  void TearDown() override {
    if (processor) processor->Shutdown();
    processor.reset();
    TheCommsCardDriver().CloseDevice();
    plat::SetDebugOutputSink({});
  }

  void Open(const std::map<int, std::string>& channels, int version = plat::HostCommCard::kVersion,
            bool immediateShare = false, bool starts = true) {
    std::unique_ptr<plat::HostCommCard> made;
    auto log = [](const char* text) { plat::DebugOutput(text); };
    if (immediateShare) {
      made = std::make_unique<ImmediateShareCard>(&ClockUs, log);
    } else {
      made = std::make_unique<plat::HostCommCard>(&ClockUs, log);
    }
    card = made.get();
    for (const auto& [channel, path] : channels) card->SetChannelPath(channel, path);
    card->SetReportedVersion(version);
    TheCommsCardDriver().InstallDevice(std::move(made));
    processor = std::make_unique<MultiPortCommProcessor>();
    processor->SetVsyncThreadRuns(false);
    ASSERT_EQ(processor->Initialise(false), starts);
  }

  bool LogHas(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_log.find(text) != std::string::npos;
  }
  bool TraceHas(const std::vector<std::string>& trace, const std::string& line) {
    for (const auto& t : trace) {
      if (t == line) return true;
    }
    return false;
  }

  plat::HostCommCard* card = nullptr;
  std::unique_ptr<MultiPortCommProcessor> processor;

 private:
  std::mutex m_logLock;
  std::string m_log;
};

// --- The access layer. ---

TEST_F(CommCardTest, SetUpProgramsUartsTimecodeChipAndVsyncLine) {
  Open({});
  const std::vector<std::string> setup = card->TakeRegisterTrace();
  // 9-pin channels at 38400 8O1, MIDI channels at 31250 8N1.
  EXPECT_TRUE(TraceHas(setup, "channel 2 divisor 3 rate 38400 8O1"));
  EXPECT_TRUE(TraceHas(setup, "channel 6 divisor 4 rate 31250 8N1"));
  EXPECT_TRUE(TraceHas(setup, "channel 0 register 8 = 102"));
  EXPECT_TRUE(TraceHas(setup, "timecode register 50 = 129"));  // 25 fps
  EXPECT_TRUE(TraceHas(setup, "timecode register 182 LTC divisor 3579"));
  EXPECT_TRUE(TraceHas(setup, "sync register 0 bi-level"));

  CommsCardDriver& driver = TheCommsCardDriver();
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> trace;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"31250 baud", [&] { driver.SetBaudRate(3, 31250); }, {"channel 3 divisor 4 rate 31250 8O1"}, nullptr},
      {"a rate not in the table", [&] { driver.SetBaudRate(3, 12345); }, {}, "Invalid baud rate 12345"},
      {"vsync line 300, field 0", [&] { driver.CommsCardSetVsyncLine(300, 0); },
       {"timecode register 60 = 44", "timecode register 61 = 128"}, nullptr},
      {"vsync line 50, field 0", [&] { driver.CommsCardSetVsyncLine(50, 0); },
       {"timecode register 60 = 49", "timecode register 61 = 0"}, nullptr},
      {"LTC at 29.97", [&] { driver.SetLtcDivisor(29.97); }, {"timecode register 182 LTC divisor 2985"}, nullptr},
      {"LTC at 24", [&] { driver.SetLtcDivisor(24); }, {"timecode register 182 LTC divisor 3728"}, nullptr},
      {"LTC at 23.976", [&] { driver.SetLtcDivisor(23.976); }, {"timecode register 182 LTC divisor 3731"}, nullptr},
      {"LTC at 30", [&] { driver.SetLtcDivisor(30); }, {"timecode register 182 LTC divisor 2982"}, nullptr},
      {"LTC at 50", [&] { driver.SetLtcDivisor(50); }, {"timecode register 182 LTC divisor 2985"},
       "ERROR - Unknown frame rate for LTC"},
  };
  for (const Case& c : cases) {
    c.run();
    const std::vector<std::string> trace = card->TakeRegisterTrace();
    EXPECT_EQ(trace, c.trace) << c.what;
    if (c.log) {
      EXPECT_TRUE(LogHas(c.log)) << c.what;
    }
  }
}

TEST_F(CommCardTest, RequestsOutOfRangeAreRefused) {
  Open({});
  CommsCardDriver& driver = TheCommsCardDriver();
  EXPECT_FALSE(driver.SetReadNotify(12, 3));
  EXPECT_FALSE(driver.SetReadNotify(-1, 3));
  uint8_t out[4];
  EXPECT_EQ(driver.RxRead(4, 12, out), 0);
  EXPECT_FALSE(driver.RegWrite(1, 12, 3));
  EXPECT_THROW(driver.TxWrite(8193, out, 2), std::length_error);
  std::vector<uint8_t> block(8192, 0x55);
  EXPECT_EQ(driver.TxWrite(8192, block.data(), 2), 8192);
  // The card itself checks the channel word of a receive request.
  uint8_t in[16] = {};
  in[12] = 12;
  uint32_t returned = 0;
  EXPECT_EQ(driver.Device()->Receive(in, out, 4, &returned), plat::kCardInvalidParameter);
  EXPECT_EQ(processor->GetPortName(12), nullptr);
  EXPECT_EQ(std::u16string(processor->GetPortName(2)), u"VTR 1");
  EXPECT_EQ(std::u16string(processor->GetPortDescription(11)), u"Extended 9-Pin VTR 8");
}

TEST_F(CommCardTest, SharingThatCompletesAtOnceIsAFailure) {
  Open({}, plat::HostCommCard::kVersion, true);
  EXPECT_EQ(processor->GetSharedBlock(), nullptr);
  EXPECT_FALSE(TheCommsCardDriver().IsMemoryShared());
  EXPECT_TRUE(LogHas("ERROR - could not share kernel memory"));
  EXPECT_EQ(processor->GetKernelPortBlock(2), nullptr);
}

TEST_F(CommCardTest, SignatureFollowsTheCardVersion) {
  struct Case {
    int version;
    bool shared;
    uint32_t signature;
    bool channelData;
  };
  for (const Case c : {Case{123, false, 0, false}, Case{179, true, plat::kSharedSignatureOld, false},
                       Case{180, true, plat::kSharedSignature, true}}) {
    // A card older than 159 is refused (the user is told); one from 159 on starts.
    Open({}, c.version, false, c.version >= 159);
    plat::CardSharedBlock* block = processor->GetSharedBlock();
    EXPECT_EQ(block != nullptr, c.shared) << c.version;
    if (block) {
      EXPECT_EQ(block->signature, c.signature) << c.version;
    }
    EXPECT_EQ(processor->GetKernelPortBlock(2) != nullptr, c.shared) << c.version;
    EXPECT_EQ(processor->GetKernelChannelData(2) != nullptr, c.channelData) << c.version;
    if (block) {
      EXPECT_EQ(block->portBlock[3].size, 40);
      EXPECT_EQ(block->portBlock[3].senseData, 1);
      EXPECT_EQ(block->ltcBlock.size, 40);
    }
    processor->Shutdown();
    processor.reset();
    TheCommsCardDriver().CloseDevice();
  }
}

// --- The port layer. ---

TEST_F(CommCardTest, ConnectRefusesChannel12AndASecondConnect) {
  Open({});
  EXPECT_EQ(processor->ConnectPort(12), nullptr);
  EXPECT_EQ(processor->ConnectPort(-1), nullptr);
  SinglePortConnection* c = processor->ConnectPort(2);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->GetClassName(), "SinglePortConnection");
  EXPECT_EQ(processor->ConnectPort(2), nullptr);
  processor->DisconnectPort(2);
  EXPECT_TRUE(LogHas("Comms card: Port 2 Disconnected"));
  delete c;
  SinglePortConnection* again = processor->ConnectPort(2);
  EXPECT_NE(again, nullptr);
  // Single bytes never go to channels 8 and 9.
  SinglePortConnection* eight = processor->ConnectPort(8);
  ASSERT_NE(eight, nullptr);
  EXPECT_FALSE(eight->SendByte(0x20));
  const uint8_t block[3] = {0x20, 0x01, 0x21};
  EXPECT_TRUE(eight->Send(block, 3));  // the host card reports a version above 170
}

TEST_F(CommCardTest, BytesArriveOneByOneAndNeverAfterDisconnect) {
  Open({{2, "pty"}});
  Peer peer(card->GetPtyPath(2));
  ASSERT_TRUE(peer.IsOpen());
  SinglePortConnection* c = processor->ConnectPort(2);
  ASSERT_NE(c, nullptr);
  struct Seen {
    std::mutex lock;
    Bytes bytes;
    std::atomic<bool> inside{false};
    std::atomic<bool> hold{false};
  } seen;
  c->SetReceiveCallback(
      [](void* data, uint8_t b) {
        auto* s = static_cast<Seen*>(data);
        s->inside.store(true);
        {
          std::lock_guard<std::mutex> lock(s->lock);
          s->bytes.push_back(b);
        }
        while (s->hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s->inside.store(false);
      },
      &seen);
  peer.Write({'a', 'b', 'c'});
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(seen.lock);
    return seen.bytes.size() == 3;
  }));
  EXPECT_EQ(seen.bytes, (Bytes{'a', 'b', 'c'}));

  // Disconnect while the callback is inside a delivery: it returns only after.
  seen.hold.store(true);
  peer.Write({'d', 'e'});
  ASSERT_TRUE(WaitFor([&] { return seen.inside.load(); }));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen.hold.store(false);
  });
  processor->DisconnectPort(2);
  EXPECT_FALSE(seen.inside.load());
  std::size_t atDisconnect;
  {
    std::lock_guard<std::mutex> lock(seen.lock);
    atDisconnect = seen.bytes.size();
  }
  release.join();
  peer.Write({'f'});
  processor->Shutdown();  // the receive thread has ended: nothing more can come
  std::lock_guard<std::mutex> lock(seen.lock);
  EXPECT_EQ(seen.bytes.size(), atDisconnect);
  delete c;
}

TEST_F(CommCardTest, PortWithoutConnectionIsDrained) {
  Open({{3, "pty"}});
  Peer peer(card->GetPtyPath(3));
  std::atomic<int> traced{0};
  card->SetByteTrace([&](int channel, uint8_t) {
    if (channel == 3) ++traced;
  });
  peer.Write({1, 2, 3, 4});
  ASSERT_TRUE(WaitFor([&] { return traced.load() == 4; }));
  const auto event = TheCommsCardDriver().GetPortEvent(3);
  ASSERT_TRUE(event);
  ASSERT_TRUE(WaitFor([&] { return !event->IsSet(); }));
  uint8_t out[8];
  EXPECT_EQ(TheCommsCardDriver().RxRead(8, 3, out), 0);
}

TEST_F(CommCardTest, EchoCopiesPatchedPortsBothWays) {
  Open({{2, "pty"}, {3, "pty"}});
  Peer a(card->GetPtyPath(2)), b(card->GetPtyPath(3));
  // The send trace sees each byte as it leaves, on the channel it leaves on.
  std::mutex sentLock;
  std::vector<std::pair<int, uint8_t>> sent;
  card->SetSendTrace([&](int channel, uint8_t byte) {
    std::lock_guard<std::mutex> hold(sentLock);
    sent.emplace_back(channel, byte);
  });
  processor->PatchPorts(2, 3);
  a.Write({'x', 'y'});
  EXPECT_EQ(b.Read(2), (Bytes{'x', 'y'}));
  {
    std::lock_guard<std::mutex> hold(sentLock);
    EXPECT_EQ(sent, (std::vector<std::pair<int, uint8_t>>{{3, 'x'}, {3, 'y'}}));
  }
  b.Write({'z'});
  EXPECT_EQ(a.Read(1), (Bytes{'z'}));
  processor->UnpatchPorts(2, 3);
  a.Write({'q'});
  b.Write({'r'});
  EXPECT_EQ(a.Read(1, 200), (Bytes{}));  // the echo has gone
}

// --- The card's own 9-pin services. ---

TEST_F(CommCardTest, ReplyModeAnswersFromTheReplyBlock) {
  Open({{2, "pty"}});
  Peer peer(card->GetPtyPath(2));
  SinglePortConnection* c = processor->ConnectPort(2);
  ASSERT_NE(c, nullptr);
  c->SetKernelReply(true, 1);
  plat::CardReplyBlock reply{};
  reply.currentFrame = 90000;
  reply.currentFps = 25;
  reply.deviceTypeHigh = 0x20;
  reply.deviceTypeLow = 0x25;
  for (int i = 0; i < 16; ++i) reply.status[i] = uint8_t(0x10 + i);
  reply.editPreset = 0x44;
  reply.recordPreset = 0x03;
  reply.prerollFrame = 75;
  reply.prerollFps = 25;
  c->WritePortSettings(reply);

  Bytes status14 = {0x7E, 0x20};
  for (int i = 0; i < 14; ++i) status14.push_back(uint8_t(0x10 + i));
  struct Case {
    const char* what;
    Bytes request;
    Bytes reply;
  };
  const std::vector<Case> cases = {
      {"current time sense", {0x61, 0x0C, 0x01, 0x6E}, {0x74, 0x04, 0x00, 0x00, 0x00, 0x01, 0x79}},
      {"device type", {0x00, 0x11, 0x11}, {0x12, 0x11, 0x20, 0x25, 0x68}},
      {"status sense of 14", {0x61, 0x20, 0x0E, 0x8F}, WithSum(status14)},
      {"status sense past the end", WithSum({0x61, 0x20, 0xF5}), WithSum({0x71, 0x20, 0x1F})},
      {"preroll time sense", WithSum({0x60, 0x31}), WithSum({0x74, 0x31, 0x00, 0x03, 0x00, 0x00})},
      {"timer mode sense", WithSum({0x60, 0x36}), WithSum({0x71, 0x36, 0x00})},
      // Edit preset sense: the request byte's low nibble is the count asked for, at most two.
      {"edit preset sense of 7", WithSum({0x61, 0x30, 0x07}), WithSum({0x72, 0x30, 0x44, 0x03})},
      {"edit preset sense of 1", WithSum({0x61, 0x30, 0x01}), WithSum({0x71, 0x30, 0x44})},
      {"edit preset sense of 0", WithSum({0x62, 0x30, 0x00, 0x00}), WithSum({0x70, 0x30})},
      {"anything else: play", {0x20, 0x01, 0x21}, {0x10, 0x01, 0x11}},
  };
  for (const Case& k : cases) {
    peer.Write(k.request);
    EXPECT_EQ(peer.Read(k.reply.size()), k.reply) << k.what;
  }
  // A bad checksum gets no answer.
  peer.Write({0x61, 0x0C, 0x01, 0x6F});
  peer.Write({0x00, 0x11, 0x11});
  EXPECT_EQ(peer.Read(5), (Bytes{0x12, 0x11, 0x20, 0x25, 0x68}));

  // Drop-frame time at 29.97: one hour is 107892 frames.
  reply.currentFrame = 107892;
  reply.currentFps = 30;
  reply.currentDrop = 1;
  c->WritePortSettings(reply);
  peer.Write({0x61, 0x0C, 0x01, 0x6E});
  EXPECT_EQ(peer.Read(7), WithSum({0x74, 0x04, 0x40, 0x00, 0x00, 0x01}));
  processor->DisconnectPort(2);
  delete c;
}

TEST_F(CommCardTest, CatchModeTakesTimeDataAndEditFields) {
  Open({{4, "pty"}});
  Peer peer(card->GetPtyPath(4));
  SinglePortConnection* c = processor->ConnectPort(4);  // catch mode, 25 fps in the port block
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 10; ++i) card->StepField();
  plat::CardTimecodeBlock* tc = c->GetKernelPortBlock();
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ(tc->fps, 25);
  peer.Write(WithSum({0x74, 0x04, 0x00, 0x00, 0x00, 0x10}));  // 10:00:00:00
  ASSERT_TRUE(WaitFor([&] { return tc->caughtCount != 0; }));
  EXPECT_EQ(tc->caughtFrame, 900000);
  EXPECT_EQ(tc->frameOffset, 5 - 900000);
  EXPECT_EQ(tc->caughtCount, 10);

  // An edit controller's Edit On and Edit Off keep their field; every message is queued.
  plat::CardChannelData* data = c->GetKernelChannelData();
  ASSERT_NE(data, nullptr);
  card->StepField();
  peer.Write({0x20, 0x65, 0x85});
  ASSERT_TRUE(WaitFor([&] { return data->editOnCount != 0; }));
  EXPECT_EQ(data->editOnCount, 11);
  card->StepField();
  card->StepField();
  peer.Write({0x20, 0x64, 0x84});
  ASSERT_TRUE(WaitFor([&] { return data->editOffCount != 0; }));
  EXPECT_EQ(data->editOffCount, 13);
  EXPECT_EQ(data->queueIndex, 3);
  EXPECT_EQ(data->queue[0].command, 0x704);
  EXPECT_EQ(data->queue[1].command, 0x265);
  EXPECT_EQ(data->queue[1].count, 11);

  // Without a rate nothing is caught.
  tc->fps = 0;
  tc->caughtCount = 0;
  peer.Write(WithSum({0x74, 0x04, 0x00, 0x00, 0x00, 0x11}));
  ASSERT_TRUE(WaitFor([&] { return LogHas("catchReceivedTimeFps is 0"); }));
  EXPECT_EQ(tc->caughtCount, 0);
  processor->DisconnectPort(4);
  delete c;
}

TEST_F(CommCardTest, PortBlockCountdownSendsTimeSenseOncePerFrame) {
  Open({{5, "pty"}});
  Peer peer(card->GetPtyPath(5));
  plat::CardTimecodeBlock* tc = processor->GetKernelPortBlock(5);
  ASSERT_NE(tc, nullptr);
  tc->senseData = 3;
  tc->senseCountdown = 2;
  for (int i = 0; i < 6; ++i) card->StepField();
  EXPECT_EQ(peer.Read(8), (Bytes{0x61, 0x0C, 0x03, 0x70, 0x61, 0x0C, 0x03, 0x70}));
  EXPECT_EQ(tc->senseCountdown, 0);
}

// --- The vsync service. ---

struct Dispatch {
  uint32_t count;
  uint32_t fieldOne;
  int32_t numerator, denominator, flag;
  int64_t stamp;
};

class VsyncTest : public CommCardTest {
 protected:
  void Start(int version, bool perFrame) {
    card = nullptr;
    Open({}, version);
    card->SetPerFrameInterrupt(perFrame);
    processor->SetVsyncCallback(
        [](void* data, int32_t, uint32_t fieldOne, int32_t num, int32_t den, int32_t flag, uint32_t, uint32_t low,
           uint32_t high, uint32_t count) {
          static_cast<std::vector<Dispatch>*>(data)->push_back(
              {count, fieldOne, num, den, flag, int64_t(uint64_t(low) | uint64_t(high) << 32)});
        },
        &dispatches);
  }
  /// One interrupt `us` after the last, optionally served.
  void Field(int64_t us, bool serve = true) {
    m_clock->AdvanceMicroseconds(us);
    card->StepField();
    if (serve) processor->ProcessVsyncEvent();
  }

  ScopedManualClock m_clock;
  std::vector<Dispatch> dispatches;
};

TEST_F(VsyncTest, MissedFieldsAreReplayedUpToTwentyOldestFirst) {
  Start(plat::HostCommCard::kVersion, false);
  for (int i = 0; i < 100; ++i) Field(20000);
  ASSERT_EQ(dispatches.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(dispatches[i].count, i + 1);
    EXPECT_EQ(dispatches[i].fieldOne, (i + 1) % 2 ? MultiPortCommProcessor::kFieldOne : 0u);
  }
  // No new field: nothing is dispatched. Two at once: both, in order.
  processor->ProcessVsyncEvent();
  ASSERT_EQ(dispatches.size(), 100u);
  EXPECT_TRUE(LogHas("You should never see this"));
  Field(20000, false);
  Field(20000);
  ASSERT_EQ(dispatches.size(), 102u);
  EXPECT_EQ(dispatches[100].count, 101u);
  EXPECT_EQ(dispatches[101].count, 102u);
  dispatches.resize(100);
  for (int i = 0; i < 24; ++i) Field(20000, false);
  Field(20000);
  ASSERT_EQ(dispatches.size(), 120u);
  for (std::size_t i = 100; i < 120; ++i) {
    EXPECT_EQ(dispatches[i].count, 108 + (i - 100));
    EXPECT_EQ(dispatches[i].stamp - dispatches[i - 1].stamp, i == 100 ? 160 : 20);
  }
  // A look-up answers only while the ring still holds the field.
  const uint32_t now = dispatches.back().count;
  EXPECT_EQ(processor->LookupVsyncTime(now), dispatches.back().stamp);
  EXPECT_EQ(processor->LookupVsyncTime(now - 49), dispatches.back().stamp - 49 * 20);
  EXPECT_EQ(processor->LookupVsyncTime(now - 50), 0);
  EXPECT_EQ(processor->GetVsyncFrameCount(), now / 2);
  EXPECT_EQ(processor->GetFrameVsyncTime(), processor->LookupVsyncTime(now & ~1u));
}

TEST_F(VsyncTest, RateIsDetectedFromTheSpanOrTheStamps) {
  struct Case {
    const char* what;
    int version;
    bool perFrame;
    int64_t fieldUs;
    int32_t numerator, denominator, flag;
  };
  const Case cases[] = {
      {"span 200000", 183, false, 20000, 25, 1, 0},
      {"span 400000 per frame", 183, true, 40000, 25, 1, 0},
      {"span at 29.97", 183, false, 16683, 30000, 1001, 0},
      {"span at 23.976", 183, false, 20854, 24000, 1001, 1},
      {"span at 50", 183, false, 10000, 50, 1, 0},
      {"stamps 40 ms", 171, false, 20000, 25, 1, 0},
      {"stamps 33.37 ms", 171, false, 16685, 30000, 1001, 0},
      {"stamps 41.71 ms", 171, false, 20855, 24, 1, 0},
  };
  for (const Case& c : cases) {
    dispatches.clear();
    Start(c.version, c.perFrame);
    for (int i = 0; i < 80; ++i) Field(c.fieldUs);
    ASSERT_FALSE(dispatches.empty());
    EXPECT_EQ(dispatches.back().numerator, c.numerator) << c.what;
    EXPECT_EQ(dispatches.back().denominator, c.denominator) << c.what;
    EXPECT_EQ(dispatches.back().flag, c.flag) << c.what;
    processor->Shutdown();
    processor.reset();
    TheCommsCardDriver().CloseDevice();
  }
}

}  // namespace

// --- The MIDI units. ---

/// A folder of FIFOs made with mkfifo(1), gone with the test.
class FifoFolder {
 public:
  FifoFolder() {
    std::string name = TempFolderPattern("orvix-fifo");
    if (::mkdtemp(name.data()) != nullptr) m_path = name;
  }
  ~FifoFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::string Fifo(const std::string& name) const {
    const std::string path = m_path + "/" + name;
    const std::string command = "mkfifo '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

/// One end of a FIFO held by the far end (a reader or a writer), without waiting for the card.
class FifoEnd {
 public:
  FifoEnd(const std::string& path, int flags) : m_fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoEnd() { Close(); }
  bool IsOpen() const { return m_fd >= 0; }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  void Write(const Bytes& bytes) { ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  Bytes Read(std::size_t n, int ms = 5000) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 10) != 1 || (p.revents & POLLIN) == 0) continue;
      uint8_t b[256];
      const ssize_t got = ::read(m_fd, b, std::min(sizeof b, n - out.size()));
      if (got > 0) out.insert(out.end(), b, b + got);
    }
    return out;
  }

 private:
  int m_fd;
};

// What a channel may be given besides a pty or the sequencer: a serial device, a
// character device that is no terminal (a raw MIDI device, here /dev/null), a FIFO (with
// no reader yet: the open does not wait), or "IN,OUT" FIFOs. A regular file, a folder,
// a missing path or a pair naming other than FIFOs is refused with a reason, and the
// card still opens with its other channels.
TEST_F(CommCardTest, ChannelsTakeRawDevicesAndFifosAndRefuseOtherFiles) {
  FifoFolder folder;
  const std::string in = folder.Fifo("in"), out = folder.Fifo("out");
  const std::string file = folder.Path("take.wav");
  std::ofstream(file) << "not a line";
  struct Case {
    std::string path;
    const char* problem;  // empty: taken
  };
  const std::vector<Case> cases = {
      {"/dev/null", ""},
      {out, ""},
      {in + "," + out, ""},
      {in + ",", ""},
      {"," + out, ""},
      {file, "is not a serial device, MIDI device or FIFO"},
      {folder.Path(""), "is not a serial device, MIDI device or FIFO"},
      {folder.Path("missing"), "cannot open"},
      {in + "," + file, "take.wav is not a FIFO"},
      {file + "," + out, "take.wav is not a FIFO"},
      {in + "," + folder.Path("missing"), "cannot open"},
      {",", "no FIFO named"},
  };
  for (const Case& c : cases) {
    Open({{7, c.path}, {2, "pty"}});
    const std::string problem = card->GetChannelProblem(7);
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
    EXPECT_NE(card->GetPtyPath(2), "") << c.path;
    processor->Shutdown();
    processor.reset();
    TheCommsCardDriver().CloseDevice();
  }
  // The file given was only looked at.
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not a line");
}

// MIDI timecode into a FIFO: nothing is sent while no one reads it (the quarter frames
// leave into nothing rather than waiting there to arrive stale); a reader gets the
// quarter frames from the one sent after it came; when it goes the card carries on
// (no broken-pipe signal ends the program) and the next reader is served in turn.
TEST_F(CommCardTest, MidiUnitSendsTimecodeIntoAFifoWhileItIsRead) {
  FifoFolder folder;
  const std::string out = folder.Fifo("mtc");
  Open({{7, out}});
  ASSERT_EQ(card->GetChannelProblem(7), "");
  std::atomic<int> sent{0};
  card->SetSendTrace([&](int channel, uint8_t) {
    if (channel == 7) ++sent;
  });
  ASSERT_TRUE(TheCommsCardDriver().SetMidiSyncMode(7, true));
  ASSERT_TRUE(TheCommsCardDriver().SetMidiSyncLocate(4, 3, 7, 2, 1));  // 01:02:03:04
  const std::array<uint8_t, 16> run = plat::MtcQuarterFrames(plat::MtcTime{1, 2, 3, 4, 1});
  auto piece = [&](int i) { return Bytes(run.begin() + 2 * i, run.begin() + 2 * i + 2); };
  for (int i = 0; i < 2; ++i) {
    card->StepField();
    card->StepHalfField();
  }
  EXPECT_EQ(sent.load(), 0);

  {
    FifoEnd reader(out, O_RDONLY);
    ASSERT_TRUE(reader.IsOpen());
    card->StepField();
    EXPECT_EQ(reader.Read(2), piece(4));
    card->StepHalfField();
    EXPECT_EQ(reader.Read(2), piece(5));
    EXPECT_TRUE(reader.Read(1, 50).empty());
  }
  card->StepField();  // the reader has gone
  card->StepHalfField();
  EXPECT_EQ(sent.load(), 4);

  FifoEnd next(out, O_RDONLY);
  ASSERT_TRUE(next.IsOpen());
  card->StepField();
  EXPECT_EQ(next.Read(2), piece(0));
  card->StepHalfField();
  EXPECT_EQ(next.Read(2), piece(1));
}

// A MIDI unit on two FIFOs reads the one and sends on the other: the timecode written to
// it is assembled, also from a second writer after the first has gone (the card's end is
// never hung up), and what the channel sends arrives on the other FIFO only, never read
// back as received.
TEST_F(CommCardTest, MidiUnitReadsOneFifoAndSendsOnTheOther) {
  FifoFolder folder;
  const std::string in = folder.Fifo("in"), out = folder.Fifo("out");
  Open({{6, in + "," + out}});
  ASSERT_EQ(card->GetChannelProblem(6), "");
  std::atomic<int> received{0};
  card->SetByteTrace([&](int, uint8_t) { ++received; });
  for (int i = 0; i < 4; ++i) card->StepField();
  plat::CardChannelData* data = processor->GetKernelChannelData(6);
  plat::CardTimecodeBlock* tc = processor->GetKernelPortBlock(6);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(tc, nullptr);
  {
    FifoEnd writer(in, O_WRONLY);
    ASSERT_TRUE(writer.IsOpen());
    const std::array<uint8_t, 16> qf = plat::MtcQuarterFrames(plat::MtcTime{1, 0, 0, 0, 1});
    writer.Write(Bytes(qf.begin(), qf.end()));
    // The receive thread sets the running flag first and the port block's time after it;
    // the field count comes last.
    ASSERT_TRUE(WaitFor([&] { return data->midiRunning != 0 && tc->caughtCount != 0; }));
    EXPECT_EQ(data->midiRate, 25);
    EXPECT_EQ(tc->caughtFrame, 90000 + 2);
  }
  FifoEnd again(in, O_WRONLY);
  ASSERT_TRUE(again.IsOpen());
  again.Write(plat::MtcFullFrame(plat::MtcTime{2, 0, 0, 5, 3}));
  // The field count does not move without a field: the full frame's time is the sign.
  ASSERT_TRUE(WaitFor([&] { return data->midiRunning == 0 && tc->caughtFrame == 2 * 108000 + 5; }))
      << "running " << int(data->midiRunning) << ", frame " << tc->caughtFrame;
  const int before = received.load();

  FifoEnd reader(out, O_RDONLY);
  ASSERT_TRUE(reader.IsOpen());
  const Bytes mmc = {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};
  EXPECT_EQ(TheCommsCardDriver().TxWrite(int(mmc.size()), mmc.data(), 6), int(mmc.size()));
  EXPECT_EQ(reader.Read(mmc.size()), mmc);
  card->StepField();
  EXPECT_EQ(received.load(), before);
}

// MIDI timecode arriving on a MIDI unit's channel: a run of eight quarter frames gives
// the rate, running and the frame two on in the port block; a full frame the frame,
// not running; an oversize SysEx is dropped with a log line; active sensing counts.
TEST_F(CommCardTest, MidiUnitAssemblesReceivedTimecode) {
  Open({{6, "pty"}});
  Peer peer(card->GetPtyPath(6));
  for (int i = 0; i < 10; ++i) card->StepField();
  plat::CardChannelData* data = processor->GetKernelChannelData(6);
  plat::CardTimecodeBlock* tc = processor->GetKernelPortBlock(6);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(tc, nullptr);
  const std::array<uint8_t, 16> qf = plat::MtcQuarterFrames(plat::MtcTime{1, 0, 0, 0, 1});
  peer.Write(Bytes(qf.begin(), qf.end()));
  // The running flag is set first and the port block's field count last.
  ASSERT_TRUE(WaitFor([&] { return data->midiRunning != 0 && tc->caughtCount != 0; }));
  EXPECT_EQ(data->midiRate, 25);
  EXPECT_EQ(data->midiDrop, 0);
  EXPECT_EQ(tc->caughtFrame, 90000 + 2);
  EXPECT_EQ(tc->caughtCount, 10);
  EXPECT_EQ(tc->frameOffset, 5 - 90002);

  peer.Write(plat::MtcFullFrame(plat::MtcTime{2, 0, 0, 5, 3}));
  // No field between the two: the full frame's time, noted after the flag, is the sign.
  ASSERT_TRUE(WaitFor([&] { return data->midiRunning == 0 && tc->caughtFrame == 2 * 108000 + 5; }))
      << "running " << int(data->midiRunning) << ", frame " << tc->caughtFrame;
  EXPECT_EQ(data->midiRate, 30);

  Bytes longer = {0xF0, 0x7F, 0x10, 0x06};
  longer.resize(80, 0x01);
  longer.push_back(0xF7);
  peer.Write(longer);
  peer.Write({0xFE, 0xFE});
  ASSERT_TRUE(WaitFor([&] { return data->activeSensing == 2; }));
  EXPECT_TRUE(LogHas("MMC Read overflow."));
}

// A MIDI unit with an output channel sends MIDI timecode of its locate bytes: a
// quarter frame at each field and one half a field later, pieces 0 to 7 in order, the
// time taken at piece 0; a stepped clock without the half steps sends the second with
// the next field's first, still in order.
TEST_F(CommCardTest, MidiUnitSendsQuarterFramesOfItsLocateBytes) {
  Open({{7, "pty"}});
  Peer peer(card->GetPtyPath(7));
  ASSERT_TRUE(TheCommsCardDriver().SetMidiSyncMode(7, true));
  ASSERT_TRUE(TheCommsCardDriver().SetMidiSyncLocate(4, 3, 7, 2, 1));  // 01:02:03:04
  const std::array<uint8_t, 16> run = plat::MtcQuarterFrames(plat::MtcTime{1, 2, 3, 4, 1});
  for (int i = 0; i < 4; ++i) {
    card->StepField();
    EXPECT_EQ(peer.Read(2), Bytes(run.begin() + 4 * i, run.begin() + 4 * i + 2));
    EXPECT_TRUE(peer.Read(1, 50).empty()) << "the field's second quarter frame waits for the half field";
    card->StepHalfField();
    EXPECT_EQ(peer.Read(2), Bytes(run.begin() + 4 * i + 2, run.begin() + 4 * i + 4));
  }
  for (int i = 0; i < 4; ++i) card->StepField();
  const Bytes bunched = peer.Read(14);
  ASSERT_EQ(bunched.size(), 14u);
  EXPECT_EQ(bunched, Bytes(run.begin(), run.begin() + 14));
  card->StepHalfField();
  EXPECT_EQ(peer.Read(2), Bytes(run.begin() + 14, run.end()));
  // Switched off: nothing more.
  ASSERT_TRUE(TheCommsCardDriver().SetMidiSyncMode(7, false));
  for (int i = 0; i < 4; ++i) {
    card->StepField();
    card->StepHalfField();
  }
  EXPECT_TRUE(peer.Read(1, 200).empty());
}

// MIDI timecode at another rate than the project's is taken frame for frame at the
// project's rate, and the MIDI machine says so in the log, once for each rate it hears.
TEST_F(CommCardTest, MidiTimecodeAtAnotherRateThanTheProjectsIsLogged) {
  Open({{6, "pty"}});
  Peer peer(card->GetPtyPath(6));
  for (int i = 0; i < 4; ++i) card->StepField();
  SinglePortConnection* connection = processor->ConnectPort(6);
  ASSERT_NE(connection, nullptr);
  const plat::CardTimecodeBlock* block = processor->GetKernelPortBlock(6);
  ASSERT_NE(block, nullptr);
  Ptr<MidiMachine> machine(new MidiMachine());
  machine->SetConnection(connection);
  const struct {
    FrameRate project;
    int rateCode;  // of the timecode sent: 0 24 fps, 1 25, 2 29.97 drop frame, 3 30
    int fps;
    const char* logged;  // null: nothing is said
  } cases[] = {
      {FrameRate(25, 1, false), 1, 25, nullptr},
      {FrameRate(25, 1, false), 0, 24, "MIDI timecode arrives at 24 fps, the project runs at 25 fps"},
      {FrameRate(24, 1, false), 0, 24, nullptr},
      {FrameRate(24, 1, false), 2, 30, "MIDI timecode arrives at 30 fps drop frame, the project runs at 24 fps"},
  };
  uint8_t second = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    SetSystemFrameRate(c.project);
    const int32_t before = block->caughtCount;
    const std::array<uint8_t, 16> run = plat::MtcQuarterFrames(plat::MtcTime{1, 0, second++, 2, c.rateCode});
    card->StepField();
    peer.Write(Bytes(run.begin(), run.end()));
    ASSERT_TRUE(WaitFor([&] { return block->caughtCount != before; }));
    machine->ProcessVsync(GetMillisecondTime(), block->caughtCount, SAMPLE64(int64_t(0)));
    EXPECT_EQ(machine->GetDetectedFrameRate(), c.fps);
    if (c.logged != nullptr) {
      EXPECT_TRUE(LogHas(c.logged)) << c.logged;
    }
  }
  EXPECT_FALSE(LogHas("arrives at 25 fps"));
  EXPECT_FALSE(LogHas("arrives at 24 fps, the project runs at 24"));
  SetSystemFrameRate(FrameRate(25, 1, false));
  machine->SetConnection(nullptr);
  processor->DisconnectPort(6);
  delete connection;
}

// A MIDI machine given a MIDI channel is that channel's timecode receiver: each run of
// quarter frames the card assembles reaches it from the receive thread, until it gives
// the channel up (or goes), after which nothing reaches it.
TEST_F(CommCardTest, MidiMachineReceivesItsChannelsTimecode) {
  Open({{6, "pty"}});
  Peer peer(card->GetPtyPath(6));
  for (int i = 0; i < 4; ++i) card->StepField();
  SinglePortConnection* connection = processor->ConnectPort(6);
  ASSERT_NE(connection, nullptr);
  plat::CardChannelData* data = processor->GetKernelChannelData(6);
  ASSERT_NE(data, nullptr);
  {
    Ptr<MidiMachine> machine(new MidiMachine());
    machine->SetConnection(connection);
    const std::array<uint8_t, 16> run = plat::MtcQuarterFrames(plat::MtcTime{1, 2, 3, 4, 1});
    peer.Write(Bytes(run.begin(), run.end()));
    ASSERT_TRUE(WaitFor([&] { return machine->GetReceivedTimecode().count == 1; }));
    const MidiMachine::ReceivedTimecode t = machine->GetReceivedTimecode();
    EXPECT_EQ(t.hours, 1);
    EXPECT_EQ(t.minutes, 2);
    EXPECT_EQ(t.seconds, 3);
    EXPECT_EQ(t.frames, 4);
    EXPECT_TRUE(t.running);

    machine->SetConnection(nullptr);
    const std::array<uint8_t, 16> later = plat::MtcQuarterFrames(plat::MtcTime{1, 2, 4, 0, 1});
    peer.Write(Bytes(later.begin(), later.end()));
    ASSERT_TRUE(WaitFor([&] { return processor->GetKernelPortBlock(6)->caughtFrame == (62 * 60 + 4) * 25 + 2; }));
    peer.Write(plat::MtcFullFrame(plat::MtcTime{1, 0, 0, 0, 1}));
    ASSERT_TRUE(WaitFor([&] { return data->midiRunning == 0; }));
    EXPECT_EQ(machine->GetReceivedTimecode().count, 1u);
    // Attached again, then destroyed while attached: the channel forgets it.
    machine->SetConnection(connection);
  }
  const std::array<uint8_t, 16> after = plat::MtcQuarterFrames(plat::MtcTime{2, 0, 0, 0, 1});
  peer.Write(Bytes(after.begin(), after.end()));
  ASSERT_TRUE(WaitFor([&] { return data->midiRunning != 0; }));
  processor->DisconnectPort(6);
  delete connection;
}
