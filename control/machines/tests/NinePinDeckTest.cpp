// A 9-pin master machine in a rack on the host card, driving the simulated deck over
// the card's own pty in real time: the command bytes and their spacing as the deck
// receives them, the time the card catches from the deck's replies, a deck that
// falls silent and comes back, and a slave answered by the card in kernel mode.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "platform/HostCommCard.h"
#include "platform/SimulatedNinePinDeck.h"

namespace {

using DeckBytes = std::vector<uint8_t>;

int64_t DeckClockUs() { return CurrentClock().Counter() / 1000; }

void DeckTick(void* data, int32_t, uint32_t fieldOne, int32_t numerator, int32_t denominator, int32_t flag, uint32_t,
              uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
  const int64_t ms = int64_t(uint64_t(stampLow) | uint64_t(stampHigh) << 32);
  static_cast<MachineControlGroup*>(data)->ProcessTick(true, fieldOne != 0, numerator, denominator, false,
                                                       uint8_t(flag), ms, int32_t(count));
}

class NinePinDeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetSystemSampleRate(48000, 1);
    auto made = std::make_unique<plat::HostCommCard>(&DeckClockUs, [](const char* text) { plat::DebugOutput(text); });
    m_card = made.get();
    m_card->SetChannelPath(0, "pty");
    m_card->SetChannelPath(1, "pty");
    TheCommsCardDriver().InstallDevice(std::move(made));
    PciCommsCard().SetVsyncThreadRuns(false);
    ASSERT_TRUE(PciCommsCard().Initialise(false));
    m_rack = Ptr<MachineControlGroup>(new MachineControlGroup());
    PciCommsCard().SetVsyncCallback(&DeckTick, m_rack.get());
  }
  void TearDown() override {
    PciCommsCard().SetVsyncCallback(nullptr, nullptr);
    while (m_rack && m_rack->GetMachineCount() > 0) m_rack->RemoveMachine(0);
    PciCommsCard().DisconnectPort(0);
    PciCommsCard().DisconnectPort(1);
    PciCommsCard().Shutdown();
    TheCommsCardDriver().CloseDevice();
  }
  /// Fields at the PAL field rate in real time.
  template <typename F>
  void RunFields(int fields, F each) {
    auto next = std::chrono::steady_clock::now();
    for (int f = 0; f < fields; ++f) {
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      m_card->StepField();
      PciCommsCard().ProcessVsyncEvent();
      each();
    }
  }
  void RunFields(int fields) {
    RunFields(fields, [] {});
  }

  plat::HostCommCard* m_card = nullptr;
  std::mutex m_sendLock;
  std::vector<int64_t> m_sends;
  Ptr<MachineControlGroup> m_rack;
  LogCapture m_log;
};

TEST_F(NinePinDeckTest, MasterDrivesTheDeckThroughTheCard) {
  plat::SimulatedNinePinDeck::Options options;
  options.startFrame = 89000;  // a short wind to 01:00:00:00
  plat::SimulatedNinePinDeck deck(options);
  ASSERT_TRUE(deck.Open(m_card->GetPtyPath(0)));
  Ptr<NinePinMasterMachine> machine(new NinePinMasterMachine());
  m_rack->AddMachine(machine);
  SinglePortConnection* port = PciCommsCard().ConnectPort(0);
  machine->SetMessageObserver([this](bool sent, const uint8_t*, int) {
    if (!sent) return;
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_sends.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
  });
  machine->SetConnection(port);
  SAMPLE64 t;
  t.SetHMSF(1, 0, 0, 0, 0, 0);
  machine->Locate(t);
  RunFields(50);

  // The deck saw the cue-up once, time requests, status polls; never two within 11 ms.
  const auto received = deck.GetReceived();
  int cues = 0, polls = 0, senses = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i].bytes == DeckBytes({0x24, 0x31, 0x00, 0x00, 0x00, 0x01, 0x56})) ++cues;
    if (received[i].bytes == DeckBytes({0x61, 0x20, 0x0E, 0x8F})) ++polls;
    if (received[i].bytes == DeckBytes({0x61, 0x0C, 0x01, 0x6E})) ++senses;
  }
  EXPECT_EQ(cues, 1);
  EXPECT_EQ(polls, 3);
  EXPECT_GE(senses, 20);
  // The machine never sent two messages within 11 ms (the deck's own stamps lump what a
  // busy computer delivers late, so the spacing is taken where the bytes leave).
  std::vector<int64_t> sends;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    sends = m_sends;
  }
  ASSERT_GE(sends.size(), 25u);
  for (std::size_t i = 1; i < sends.size(); ++i) EXPECT_GE(sends[i] - sends[i - 1], 11000) << i;
  EXPECT_FALSE(machine->IsTimedOut());
  EXPECT_EQ(machine->GetDeviceType(), 0);  // nobody asked yet

  // The deck's wind ends cued on the target; the card's caught time is the position.
  const bool cued = [&] {
    for (int i = 0; i < 400 && !deck.IsCued(); ++i) RunFields(1);
    return deck.IsCued();
  }();
  ASSERT_TRUE(cued);
  RunFields(30);  // a status poll and a time reply after the wind
  EXPECT_EQ(FRAME(machine->GetReportedTime()).GetValue(), 90000);
  EXPECT_TRUE(machine->IsStopped());

  // Silent: time-out after 40 ms, then only device-type requests every 20 ticks.
  deck.SetFault(plat::SimulatedNinePinDeck::Fault::kSilent);
  bool timedOut = false;
  RunFields(10, [&] { timedOut = timedOut || machine->GetStatusText() == "**TIME-OUT**"; });
  EXPECT_TRUE(timedOut);
  deck.ClearReceived();
  RunFields(84);
  const auto silent = deck.GetReceived();
  ASSERT_GE(silent.size(), 1u);
  for (const auto& r : silent) EXPECT_EQ(r.bytes, DeckBytes({0x00, 0x11, 0x11}));
  EXPECT_LE(silent.size(), 3u);
  deck.SetFault(plat::SimulatedNinePinDeck::Fault::kNone);
  RunFields(50);
  EXPECT_FALSE(machine->IsTimedOut());
  EXPECT_EQ(machine->GetDeviceType(), 0x2025);

  // A reply split by a 20 ms pause is dropped by the machine; whole ones are used.
  deck.SetFault(plat::SimulatedNinePinDeck::Fault::kSplitReply);
  m_log.Clear();
  RunFields(10);
  EXPECT_GE(m_log.Count("Sony Timeout received=1"), 1);
  deck.SetFault(plat::SimulatedNinePinDeck::Fault::kNone);
  machine->SetMessageObserver(nullptr);
  machine->SetConnection(nullptr);
  port->Close();
  delete port;
  deck.Close();
}

TEST_F(NinePinDeckTest, CardAnswersTheControllerFromTheSlavesReplyData) {
  Ptr<NinePinSlaveMachine> slave(new NinePinSlaveMachine());
  m_rack->AddMachine(slave);
  SinglePortConnection* port = PciCommsCard().ConnectPort(1);
  slave->SetConnection(port);
  SAMPLE64 t;
  t.SetHMSF(10, 0, 0, 0, 0, 0);
  slave->Locate(t);
  slave->Play();
  RunFields(4);
  // A controller on the pty asks for the time: the card answers from the reply data.
  const std::string path = m_card->GetPtyPath(1);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  const uint8_t sense[4] = {0x61, 0x0C, 0x01, 0x6E};
  ASSERT_EQ(::write(fd, sense, 4), 4);
  DeckBytes reply;
  RunFields(5, [&] {
    uint8_t b[32];
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n > 0) reply.insert(reply.end(), b, b + n);
  });
  ::close(fd);
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_EQ(reply[0], 0x74);
  EXPECT_EQ(reply[1], 0x04);
  EXPECT_EQ(reply[5], 0x10);  // hours 10
  EXPECT_EQ(reply[6], ninepin::Checksum(reply.data(), 6));
  slave->SetConnection(nullptr);
  port->Close();
  delete port;
}

}  // namespace
