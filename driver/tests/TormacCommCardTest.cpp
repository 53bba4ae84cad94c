// The driver card behind the program's comm-card layer, with its own threads and the
// system clock: the access layer's open, event, read-notify, memory-sharing and stop
// sequence, its register programming of the UARTs, a 9-pin controller answered over
// a pty through the port layer's set-up, bytes reaching the port layer, the program's
// vsync service ticked by the card's video reference in real time, and the setting
// "Card" that chooses the driver card.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "driver/SerialChannelEngine.h"
#include "driver/TormacCommCard.h"
#include "platform/DebugOutput.h"
#include "runtime/ConfigSection.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Summed(Bytes b) {
  unsigned sum = 0;
  for (uint8_t x : b) sum += x;
  b.push_back(uint8_t(sum));
  return b;
}

template <typename Condition>
bool WaitUntil(Condition condition, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// The far end of a channel's pty.
class PtyPeer {
 public:
  explicit PtyPeer(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios t{};
    if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(m_fd, TCSANOW, &t);
    }
  }
  ~PtyPeer() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool IsOpen() const { return m_fd >= 0; }
  void Write(const Bytes& b) { ASSERT_EQ(::write(m_fd, b.data(), b.size()), ssize_t(b.size())); }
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

class TormacCommCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(m_logLock);
      m_log.append(text);
      m_log.push_back('\n');
    });
  }
  void TearDown() override {
    if (processor) processor->Shutdown();
    processor.reset();
    TheCommsCardDriver().CloseDevice();
    plat::SetDebugOutputSink({});
  }
  void Open(const std::vector<int>& ptys, bool fields = false) {
    tormac::TormacDriver::Options options;
    options.calibrationRounds = 1000;
    options.eventLogLevel = 0;
    auto made = std::make_unique<tormac::TormacCommCard>(options);
    card = made.get();
    for (int channel : ptys) ASSERT_TRUE(card->SetChannel(channel, "pty"));
    if (fields) {
      card->Card().SetFieldClock(plat::SimTormacCard::FieldClockMode::kRealTime);
      card->Card().SetFieldRate(50, 1);
    }
    TheCommsCardDriver().InstallDevice(std::move(made));
    processor = std::make_unique<MultiPortCommProcessor>();
    processor->SetVsyncThreadRuns(fields);
    ASSERT_TRUE(processor->Initialise(false));
  }
  bool LogHas(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_log.find(text) != std::string::npos;
  }

  tormac::TormacCommCard* card = nullptr;
  std::unique_ptr<MultiPortCommProcessor> processor;
  std::mutex m_logLock;
  std::string m_log;
};

TEST_F(TormacCommCardTest, TheAccessLayerOpensSharesAndStopsThroughTheDriver) {
  Open({});
  CommsCardDriver& access = TheCommsCardDriver();
  EXPECT_TRUE(access.IsPresent());
  EXPECT_TRUE(access.IsMemoryShared());
  plat::CardSharedBlock* block = processor->GetSharedBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->signature, plat::kSharedSignature) << "a driver of version 183 gets the version-4 block";
  EXPECT_TRUE(access.GetReceiveEvent());
  EXPECT_TRUE(access.GetVsyncEvent());
  for (int channel = 0; channel < plat::kCardChannels; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_TRUE(access.GetPortEvent(channel)) << "every channel has its read-notify mode and port event";
    const bool midi = channel == 6 || channel == 7;
    EXPECT_EQ(card->Card().LineSettings(channel), midi ? "4 8N1" : "3 8O1");
  }
  EXPECT_EQ(card->Card().ReadRegister(0x08), 0x66) << "the LTC set-up reaches board register 0x08";
  EXPECT_NE(card->Card().TimecodeRegister(0xB6) | card->Card().TimecodeRegister(0xB7) << 8, 0)
      << "the LTC divisor, low byte then high byte";
  EXPECT_EQ(card->Driver().Serial().Mode(2), uint32_t(tormac::TMCKRN_SONYPKT));
  EXPECT_EQ(card->Driver().Serial().Mode(6), uint32_t(tormac::TMCKRN_MIDISYNC1));
  processor->Shutdown();
  access.CloseDevice();
  processor.reset();
  EXPECT_TRUE(LogHas("Mems stopped"));
  EXPECT_FALSE(LogHas("failed! Error"));
  EXPECT_FALSE(LogHas("Parameter error!"));
}

struct FieldsSeen {
  std::mutex lock;
  std::vector<uint32_t> counts, fieldOnes;
  std::vector<int32_t> accurate, rates;
};

void CountField(void* data, int32_t fieldAccurate, uint32_t fieldOne, int32_t rateNumerator, int32_t rateDenominator,
                int32_t, uint32_t, uint32_t, uint32_t, uint32_t count) {
  auto* seen = static_cast<FieldsSeen*>(data);
  std::lock_guard<std::mutex> lock(seen->lock);
  seen->counts.push_back(count);
  seen->fieldOnes.push_back(fieldOne);
  seen->accurate.push_back(fieldAccurate);
  seen->rates.push_back(rateDenominator == 1 ? rateNumerator : -1);
}

TEST_F(TormacCommCardTest, TheProgramsVsyncServiceIsTickedByTheCardsReferenceInRealTime) {
  FieldsSeen seen;
  Open({}, true);
  processor->SetVsyncCallback(&CountField, &seen);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(seen.lock);
        return seen.counts.size() >= 30;
      },
      20000));
  processor->SetVsyncCallback(nullptr, nullptr);
  std::lock_guard<std::mutex> lock(seen.lock);
  std::size_t parityBreaks = 0;
  for (std::size_t i = 1; i < seen.counts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen.counts[i], seen.counts[i - 1] + 1) << "every field once, in order";
    parityBreaks += (seen.fieldOnes[i] != 0) != ((seen.counts[i] & 1) != 0);
    EXPECT_EQ(seen.accurate[i], 1) << "locked";
  }
  // Field one leaves the count odd; only a field a loaded machine merged into the next
  // breaks it, for that field and the one the driver counts in its place.
  std::size_t repairs = 0;
  {
    std::lock_guard<std::mutex> log(m_logLock);
    for (std::size_t at = 0; (at = m_log.find("Skipped a Field", at)) != std::string::npos; ++at) ++repairs;
  }
  EXPECT_LE(parityBreaks, 2 * repairs);
  EXPECT_NE(std::find(seen.rates.begin(), seen.rates.end(), 25), seen.rates.end())
      << "the span of ten fields tells the program 25 frames a second";
}

TEST_F(TormacCommCardTest, AControllerOnAPtyIsAnsweredAndBytesReachThePortLayer) {
  Open({2, 3});
  CommsCardDriver& access = TheCommsCardDriver();
  plat::CardReplyBlock* reply = processor->GetReplyBlock(2);
  ASSERT_NE(reply, nullptr);
  reply->currentFrame = 90000;
  reply->currentFps = 25;
  reply->deviceTypeHigh = 0x20;
  reply->deviceTypeLow = 0x25;
  ASSERT_TRUE(access.SetReadNotify(2, plat::kModeSonyReply));
  PtyPeer controller(card->ChannelPath(2));
  ASSERT_TRUE(controller.IsOpen());
  controller.Write({0x61, 0x0C, 0x01, 0x6E});
  EXPECT_EQ(controller.Read(7), Bytes({0x74, 0x04, 0x00, 0x00, 0x00, 0x01, 0x79}));
  controller.Write({0x00, 0x11, 0x11});
  EXPECT_EQ(controller.Read(5), Bytes({0x12, 0x11, 0x20, 0x25, 0x68}));
  controller.Write(Summed({0x61, 0x20, 0x0E}));
  const Bytes status = controller.Read(17);
  ASSERT_EQ(status.size(), 17u);
  EXPECT_EQ(status[0], 0x7E);
  EXPECT_EQ(status[1], 0x20);

  // A channel in mode 2 hands every byte to its connection, in order.
  SinglePortConnection* connection = processor->ConnectPort(3);
  ASSERT_NE(connection, nullptr);
  ASSERT_TRUE(access.SetReadNotify(3, plat::kModeEvery));
  std::mutex lock;
  Bytes got;
  std::pair<std::mutex*, Bytes*> sink(&lock, &got);
  connection->SetReceiveCallback(
      [](void* data, uint8_t b) {
        auto* p = static_cast<std::pair<std::mutex*, Bytes*>*>(data);
        std::lock_guard<std::mutex> l(*p->first);
        p->second->push_back(b);
      },
      &sink);
  PtyPeer deck(card->ChannelPath(3));
  const Bytes sent = {0x01, 0x02, 0xFE, 0x80};
  deck.Write(sent);
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(lock);
    return got.size() >= sent.size();
  }));
  {
    std::lock_guard<std::mutex> l(lock);
    EXPECT_EQ(got, sent);
  }

  // The program's own transmit leaves on the line.
  ASSERT_TRUE(processor->SendBytes(3, 3, Bytes{0x10, 0x20, 0x30}.data()));
  EXPECT_EQ(deck.Read(3), Bytes({0x10, 0x20, 0x30}));
  processor->DisconnectPort(3);
  delete connection;
}

TEST_F(TormacCommCardTest, TheSettingCardChoosesTheDriverCard) {
  ScopedConfigFolder config;
  tormac::RegisterTormacCard();
  ConfigSection section(u"Machine Control");
  section.WriteString(u"Card", u"tormac");
  section.WriteString(u"Channel 4", u"pty");
  CommsCardDriver& access = TheCommsCardDriver();
  ASSERT_TRUE(access.OpenDevice());
  auto* tormacCard = dynamic_cast<tormac::TormacCommCard*>(access.Device());
  ASSERT_NE(tormacCard, nullptr);
  EXPECT_EQ(tormacCard->ChannelPath(4).rfind("/dev/pts/", 0), 0u);
  int version = 0, revision = 0;
  ASSERT_TRUE(access.ReadVersion(&version, &revision));
  EXPECT_EQ(version, 183);
  EXPECT_EQ(revision, 2);
  access.CloseDevice();
}

}  // namespace
