// A 9-pin master machine in a rack on the host card, driving the simulated deck over
// the card's own pty: the command bytes and their spacing as the deck receives them,
// the time the card catches from the deck's replies, a deck that falls silent and
// comes back, and a slave answered by the card in kernel mode.
//
// The fields run on a clock the test moves: the machine, the card and their stopwatches
// see 20 ms pass at each field and no time while a field's bytes cross the line, so
// what the machine sends in each field is what it does at the time the test gives it
// (on time, or handled late as a busy computer would), however busy the computer
// running the test is. Each field waits (in real time, with a deadline) until the line
// is quiet: every message sent has reached the deck and every byte the deck answered
// has reached the machine.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/VirtualController.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "platform/HostCommCard.h"
#include "platform/SimulatedNinePinDeck.h"

namespace {

using DeckBytes = std::vector<uint8_t>;

constexpr int64_t kDeckFieldMs = 20;                              // PAL fields
constexpr std::chrono::seconds kDeckLineDeadline{30};             // real time, for one field's bytes
constexpr std::chrono::seconds kDeckWindDeadline{120};            // real time, for the deck's wind

int64_t DeckClockUs() { return CurrentClock().Counter() / 1000; }

void DeckTick(void* data, int32_t, uint32_t fieldOne, int32_t numerator, int32_t denominator, int32_t flag, uint32_t,
              uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
  const int64_t ms = int64_t(uint64_t(stampLow) | uint64_t(stampHigh) << 32);
  static_cast<MachineControlGroup*>(data)->ProcessTick(true, fieldOne != 0, numerator, denominator, false,
                                                       uint8_t(flag), ms, int32_t(count));
}

class NinePinDeckTest : public ::testing::Test {
 protected:
  // First: installed before the card and the machines are made, removed after they are gone.
  ScopedManualClock m_clock;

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

  /// Fields at the PAL field rate on the test's clock, each handled `m_late(count)` ms
  /// after its interrupt (at once without m_late); false (with the counts) when a
  /// field's bytes did not cross the line in time.
  template <typename F>
  [[nodiscard]] bool RunFields(int fields, F each) {
    for (int f = 0; f < fields; ++f) {
      m_clock->AdvanceMilliseconds(kDeckFieldMs - m_lateBy);
      m_card->StepField();
      m_lateBy = m_late ? std::min<int64_t>(m_late(m_card->GetFieldCount()), kDeckFieldMs) : 0;
      m_clock->AdvanceMilliseconds(m_lateBy);
      PciCommsCard().ProcessVsyncEvent();
      each();
      if (!WaitForQuietLine()) return false;
    }
    return true;
  }
  [[nodiscard]] bool RunFields(int fields) {
    return RunFields(fields, [] {});
  }

  /// The deck on the card's channel 0, the machine on the port: the machine's sends are
  /// stamped on the test's clock, the deck's messages and replies counted, and the bytes
  /// the card delivers counted on their way to the machine.
  SinglePortConnection* Attach(plat::SimulatedNinePinDeck& deck, NinePinMasterMachine* machine) {
    m_machine = machine;
    deck.SetTrace(&NinePinDeckTest::DeckTrace, this);
    SinglePortConnection* port = PciCommsCard().ConnectPort(0);
    machine->SetMessageObserver([this](bool sent, const uint8_t*, int) {
      if (!sent) return;
      std::lock_guard<std::mutex> lock(m_sendLock);
      m_sends.push_back(DeckClockUs());
      m_sent.fetch_add(1);
    });
    machine->SetConnection(port);
    port->SetReceiveCallback(&NinePinDeckTest::LineTap, this);
    return port;
  }
  /// The deck's faults as the line sees them: a silent deck owes no reply, and a deck that
  /// splits its replies pauses 20 ms after the first byte of each.
  void SetDeckFault(plat::SimulatedNinePinDeck& deck, plat::SimulatedNinePinDeck::Fault fault) {
    m_deckAnswers.store(fault != plat::SimulatedNinePinDeck::Fault::kSilent);
    m_deckSplits.store(fault == plat::SimulatedNinePinDeck::Fault::kSplitReply);
    deck.SetFault(fault);
  }

  plat::HostCommCard* m_card = nullptr;
  std::function<int64_t(uint32_t count)> m_late;
  std::mutex m_sendLock;
  std::vector<int64_t> m_sends;
  Ptr<MachineControlGroup> m_rack;
  LogCapture m_log;

 private:
  static void DeckTrace(void* data, bool sent, int64_t, const uint8_t*, int count) {
    auto* self = static_cast<NinePinDeckTest*>(data);
    if (!sent) {
      // Owed before heard: a quiet line never misses a reply on its way.
      if (self->m_deckAnswers.load()) self->m_repliesOwed.fetch_add(1);
      self->m_deckHeard.fetch_add(1);
    } else {
      self->m_replyBytesOwed.fetch_add(count);
      self->m_repliesOwed.fetch_sub(1);
    }
  }
  static void LineTap(void* data, uint8_t byte) {
    auto* self = static_cast<NinePinDeckTest*>(data);
    NinePinMasterMachine::ReceiveCallback(self->m_machine, byte);
    if (self->m_deckSplits.load()) {
      if (self->m_replyLeft == 0) {
        self->m_replyLeft = 2 + (byte & 0x0F);
        self->m_clock->AdvanceMilliseconds(20);  // the deck's pause inside the reply
      } else {
        --self->m_replyLeft;
      }
    }
    self->m_replyBytesOwed.fetch_sub(1);
  }
  bool WaitForQuietLine() {
    const auto deadline = std::chrono::steady_clock::now() + kDeckLineDeadline;
    for (;;) {
      if (m_deckHeard.load() == m_sent.load() && m_repliesOwed.load() == 0 && m_replyBytesOwed.load() == 0) {
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the line did not go quiet: the machine sent " << m_sent.load() << " messages, the deck heard "
                      << m_deckHeard.load() << " and owes " << m_repliesOwed.load() << " replies, "
                      << m_replyBytesOwed.load() << " reply bytes not delivered";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  int64_t m_lateBy = 0;  // how late the last field was handled
  NinePinMasterMachine* m_machine = nullptr;
  std::atomic<int> m_sent{0};
  std::atomic<int> m_deckHeard{0};
  std::atomic<int> m_repliesOwed{0};
  std::atomic<int64_t> m_replyBytesOwed{0};
  std::atomic<bool> m_deckAnswers{true};
  std::atomic<bool> m_deckSplits{false};
  int m_replyLeft = 0;  // the receive thread's
};

TEST_F(NinePinDeckTest, MasterDrivesTheDeckThroughTheCard) {
  plat::SimulatedNinePinDeck::Options options;
  options.startFrame = 89000;  // a short wind to 01:00:00:00
  plat::SimulatedNinePinDeck deck(options);
  ASSERT_TRUE(deck.Open(m_card->GetPtyPath(0)));
  Ptr<NinePinMasterMachine> machine(new NinePinMasterMachine());
  m_rack->AddMachine(machine);
  SinglePortConnection* port = Attach(deck, machine.get());
  SAMPLE64 t;
  t.SetHMSF(1, 0, 0, 0, 0, 0);
  machine->Locate(t);
  // Two fields handled late, as on a busy computer: the status poll of field 14 leaves
  // 15 ms late, so field 15's time request, 5 ms after it, waits; field 21 is handled
  // 10 ms late, past the time request's window, and goes without one.
  m_late = [](uint32_t count) -> int64_t { return count == 14 ? 15 : count == 21 ? 10 : 0; };
  ASSERT_TRUE(RunFields(50));
  m_late = nullptr;
  EXPECT_EQ(m_log.Count("Cant send tc request - too late 10"), 1);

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
  // The machine never sent two messages within 11 ms, by the clock it runs on.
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
  // The deck winds on its own clock, in real time.
  const auto windEnd = std::chrono::steady_clock::now() + kDeckWindDeadline;
  while (!deck.IsCued() && std::chrono::steady_clock::now() < windEnd) {
    ASSERT_TRUE(RunFields(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(deck.IsCued());
  ASSERT_TRUE(RunFields(30));  // a status poll and a time reply after the wind
  EXPECT_EQ(FRAME(machine->GetReportedTime()).GetValue(), 90000);
  EXPECT_TRUE(machine->IsStopped());

  // Silent: time-out after 40 ms, then only device-type requests every 20 ticks.
  SetDeckFault(deck, plat::SimulatedNinePinDeck::Fault::kSilent);
  bool timedOut = false;
  ASSERT_TRUE(RunFields(10, [&] { timedOut = timedOut || machine->GetStatusText() == "**TIME-OUT**"; }));
  EXPECT_TRUE(timedOut);
  deck.ClearReceived();
  ASSERT_TRUE(RunFields(84));
  const auto silent = deck.GetReceived();
  ASSERT_GE(silent.size(), 1u);
  for (const auto& r : silent) EXPECT_EQ(r.bytes, DeckBytes({0x00, 0x11, 0x11}));
  EXPECT_LE(silent.size(), 3u);
  SetDeckFault(deck, plat::SimulatedNinePinDeck::Fault::kNone);
  ASSERT_TRUE(RunFields(50));
  EXPECT_FALSE(machine->IsTimedOut());
  EXPECT_EQ(machine->GetDeviceType(), 0x2025);

  // A reply split by a 20 ms pause is dropped by the machine; whole ones are used.
  SetDeckFault(deck, plat::SimulatedNinePinDeck::Fault::kSplitReply);
  m_log.Clear();
  ASSERT_TRUE(RunFields(10));
  EXPECT_GE(m_log.Count("Sony Timeout received=1"), 1);
  SetDeckFault(deck, plat::SimulatedNinePinDeck::Fault::kNone);
  machine->SetMessageObserver(nullptr);
  machine->SetConnection(nullptr);
  port->Close();
  delete port;
  deck.SetTrace(nullptr, nullptr);
  deck.Close();
}

// The speed is measured over the last four frames caught: from the first frame caught,
// and again from the first after a cue-up, the position is the deck's and the speed 0,
// not the distance from an empty history (a deck at 01:00:00:00 first read at
// 01:07:30:00, a chase sent winding backwards).
TEST_F(NinePinDeckTest, FirstFrameCaughtIsTheDecksPositionAtSpeedZero) {
  plat::SimulatedNinePinDeck::Options options;
  options.startFrame = 90000;  // standing at 01:00:00:00
  plat::SimulatedNinePinDeck deck(options);
  ASSERT_TRUE(deck.Open(m_card->GetPtyPath(0)));
  Ptr<NinePinMasterMachine> machine(new NinePinMasterMachine());
  m_rack->AddMachine(machine);
  SinglePortConnection* port = Attach(deck, machine.get());
  int caught = 0;
  // Judged from a frame caught in an earlier field, which the machine has read: a reply
  // to this field's request may be caught (on the card's thread) after the machine looked.
  const auto watch = [&](int64_t deckFrame) {
    return [&, deckFrame] {
      const plat::CardTimecodeBlock* block = port->GetKernelPortBlock();
      const int32_t at = block != nullptr ? block->caughtCount : 0;
      if (at == 0 || uint32_t(at) >= m_card->GetFieldCount()) return;
      ++caught;
      EXPECT_EQ(FRAME(machine->GetReportedTime()).GetValue(), deckFrame) << "field " << m_card->GetFieldCount();
      EXPECT_EQ(machine->GetSpeed(), 0) << "field " << m_card->GetFieldCount();
    };
  };
  ASSERT_TRUE(RunFields(30, watch(90000)));
  EXPECT_GT(caught, 10);
  // A cue-up a long way off: the deck winds there in real time; once it is cued the
  // position is the deck's again and the speed 0.
  SAMPLE64 t;
  t.SetHMSF(1, 0, 4, 0, 0, 0);
  machine->Locate(t);
  const auto windEnd = std::chrono::steady_clock::now() + kDeckWindDeadline;
  while (!deck.IsCued() && std::chrono::steady_clock::now() < windEnd) {
    ASSERT_TRUE(RunFields(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(deck.IsCued());
  ASSERT_TRUE(RunFields(20));  // the time replies of the cued deck fill the history
  caught = 0;
  ASSERT_TRUE(RunFields(20, watch(90100)));
  EXPECT_GT(caught, 5);
  machine->SetMessageObserver(nullptr);
  machine->SetConnection(nullptr);
  port->Close();
  delete port;
  deck.SetTrace(nullptr, nullptr);
  deck.Close();
}

// A deck standing 2 s behind a playing master: the chase starts once the deck's time is
// known and winds it forward; no command moves it backwards before it has gone forward
// (the deck winds in real time, so it may overshoot later and be brought back).
TEST_F(NinePinDeckTest, ChaseFromTwoSecondsBehindStartsForward) {
  plat::SimulatedNinePinDeck::Options options;
  options.startFrame = 90000;
  plat::SimulatedNinePinDeck deck(options);
  ASSERT_TRUE(deck.Open(m_card->GetPtyPath(0)));
  Ptr<VirtualController> master(new VirtualController());
  m_rack->AddMachine(master);
  Ptr<NinePinMasterMachine> machine(new NinePinMasterMachine());
  m_rack->AddMachine(machine);
  machine->SetChaseEnabled(true);
  machine->SetChaseMode(VMachine::kVarispeedLinear);
  ASSERT_TRUE(m_rack->SetTimecodeMaster(0));
  SinglePortConnection* port = Attach(deck, machine.get());
  master->SetReportedPosition(SAMPLE64(FRAME(90050)), GetMillisecondTime(), 0);
  master->Play();
  // The motion commands in the order the deck heard them: +1 forward, -1 backward.
  const auto motions = [&] {
    std::vector<int> out;
    for (const auto& r : deck.GetReceived()) {
      if (r.bytes.size() < 2 || (r.bytes[0] & 0xF0) != 0x20) continue;
      const uint8_t cmd = r.bytes[1];
      if (cmd == 0x01 || cmd == 0x10 || cmd == 0x11 || cmd == 0x12 || cmd == 0x13) out.push_back(1);
      if (cmd == 0x20 || cmd == 0x21 || cmd == 0x22 || cmd == 0x23) out.push_back(-1);
    }
    return out;
  };
  int64_t firstError = 0;
  ASSERT_TRUE(RunFields(40, [&] {
    if (firstError == 0 && machine->GetLastChaseError() != 0) firstError = machine->GetLastChaseError();
  }));
  const std::vector<int> heard = motions();
  ASSERT_FALSE(heard.empty()) << "the chase sent nothing";
  EXPECT_EQ(heard.front(), 1) << "the first motion command winds backwards";
  // The first error measured is the deck's 2 s (give or take the frames the master
  // played before the deck's time came in), not thousands of frames.
  EXPECT_GT(firstError, int64_t(40 * 1920));
  EXPECT_LT(firstError, int64_t(60 * 1920));
  machine->SetMessageObserver(nullptr);
  machine->SetConnection(nullptr);
  port->Close();
  delete port;
  deck.SetTrace(nullptr, nullptr);
  deck.Close();
}

// A controller on the card's line is answered the same with kernel mode on (the card
// answers from the slave's reply data) and off (the slave answers itself).
TEST_F(NinePinDeckTest, CardAnswersTheControllerFromTheSlavesReplyData) {
  for (const int kernelMode : {1, 0}) {
    SCOPED_TRACE(kernelMode == 1 ? "kernel mode" : "normal mode");
    Ptr<NinePinSlaveMachine> slave(new NinePinSlaveMachine());
    MachineSettings settings = slave->GetSettings();
    settings.kernelMode = kernelMode;
    slave->SetSettings(settings);
    m_rack->AddMachine(slave);
    SinglePortConnection* port = PciCommsCard().ConnectPort(1);
    slave->SetConnection(port);
    SAMPLE64 t;
    t.SetHMSF(10, 0, 0, 0, 0, 0);
    slave->Locate(t);
    slave->Play();
    ASSERT_TRUE(RunFields(4));
    // A controller on the pty asks for the time.
    const std::string path = m_card->GetPtyPath(1);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    DeckBytes reply;
    auto readReply = [&] {
      uint8_t b[32];
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n > 0) reply.insert(reply.end(), b, b + n);
    };
    // Fields go on until the answer is in (in real time, with a deadline), and two more,
    // so that anything sent after it shows.
    const auto ask = [&](DeckBytes request, std::size_t length) {
      request.push_back(ninepin::Checksum(request.data(), int(request.size())));
      reply.clear();
      if (::write(fd, request.data(), request.size()) != ssize_t(request.size())) return DeckBytes();
      const auto until = std::chrono::steady_clock::now() + kDeckLineDeadline;
      while (reply.size() < length && std::chrono::steady_clock::now() < until) {
        if (!RunFields(1, readReply)) return DeckBytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!RunFields(2, readReply)) return DeckBytes();
      return reply;
    };
    const auto withSum = [](DeckBytes bytes) {
      bytes.push_back(ninepin::Checksum(bytes.data(), int(bytes.size())));
      return bytes;
    };
    const DeckBytes time = ask({0x61, 0x0C, 0x01}, 7);
    ASSERT_EQ(time.size(), 7u);
    EXPECT_EQ(time[0], 0x74);
    EXPECT_EQ(time[1], 0x04);
    EXPECT_EQ(time[5], 0x10);  // hours 10
    EXPECT_EQ(time[6], ninepin::Checksum(time.data(), 6));

    // The controller presets a preroll of 5 s; preroll time sense answers it. It presets
    // tracks 0 and 1 with the preset flag and record tracks 0 and 2; edit preset sense
    // answers as many bytes as its request byte's low nibble asks for, at most the two
    // of the standard layout.
    EXPECT_EQ(ask({0x44, 0x31, 0x00, 0x05, 0x00, 0x00}, 3), withSum({0x10, 0x01}));
    EXPECT_EQ(ask({0x60, 0x31}, 7), withSum({0x74, 0x31, 0x00, 0x05, 0x00, 0x00}));
    EXPECT_EQ(ask({0x42, 0x30, 0x13, 0x05}, 3), withSum({0x10, 0x01}));
    ASSERT_TRUE(RunFields(2));  // the reply data follows the preset
    const uint8_t preset = slave->GetEditPresetStatusByte(), armed = slave->GetArmedTracksNibble();
    EXPECT_EQ(armed, 0x05);
    EXPECT_EQ(ask({0x61, 0x30, 0x07}, 5), withSum({0x72, 0x30, preset, armed}));
    EXPECT_EQ(ask({0x61, 0x30, 0x01}, 4), withSum({0x71, 0x30, preset}));
    ::close(fd);
    slave->SetConnection(nullptr);
    m_rack->RemoveMachine(m_rack->FindSlot(slave.get()));
    port->Close();
    delete port;
  }
}

}  // namespace
