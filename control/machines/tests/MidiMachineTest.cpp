// The MIDI machines: MMC sent byte-exact, MTC followed through the card's data with
// its flywheel by device kind, and received MMC turned into rack requests.
#include <gtest/gtest.h>

#include <vector>

#include "control/machines/MidiMachine.h"
#include "control/machines/MidiSlaveMachine.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "platform/MidiTimecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Posted {
  int32_t command, source, execute;
  int64_t ptu;
};

void Capture(void* data, const MachineRequest& r) {
  static_cast<std::vector<Posted>*>(data)->push_back({r.command, r.source, r.execute, r.time.GetPtu()});
}

class MidiMachineTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m_sent.clear();
    m_posted.clear();
    m_block = {};
    m_data = {};
    m_machine = Ptr<MidiMachine>(new MidiMachine());
    m_machine->SetCardData(
        [this](plat::CardTimecodeBlock** b, plat::CardChannelData** d) {
          *b = &m_block;
          *d = &m_data;
        },
        [this](const uint8_t* bytes, int n) {
          m_sent.emplace_back(bytes, bytes + n);
          return true;
        });
    m_machine->SetStateCallback(&Capture, &m_posted);
  }
  // MTC captured by the card at vsync `count`: frame `frame`, running.
  void Mtc(int32_t frame, uint32_t count, bool running = true) {
    m_data.midiRate = 25;
    m_data.midiRunning = running ? 1 : 0;
    m_block.caughtFrame = frame;
    m_block.frameOffset = int32_t((count + 1) / 2) - frame;
    m_block.caughtCount = int32_t(count);
  }
  void Tick(int32_t tick) {
    Advance(40);
    m_machine->ProcessVsync(Now(), tick, SAMPLE64(int64_t(0)));
  }
  int Reports(int command) {
    int n = 0;
    for (const Posted& p : m_posted) n += p.command == command && p.source == 4 && p.execute == 0;
    return n;
  }

  Ptr<MidiMachine> m_machine;
  plat::CardTimecodeBlock m_block{};
  plat::CardChannelData m_data{};
  std::vector<Bytes> m_sent;
  std::vector<Posted> m_posted;
};

TEST_F(MidiMachineTest, SendsMmcByteExact) {
  SAMPLE64 t;
  t.SetHMSF(1, 2, 3, 4, 0, 0);
  ASSERT_TRUE(m_machine->Locate(t));
  ASSERT_TRUE(m_machine->Play());
  for (int track : {0, 1, 2}) m_machine->SetRecordPresetTrack(track, true);
  ASSERT_TRUE(m_machine->ArmPresetTracks(true));
  EXPECT_FALSE(m_machine->Record(t));  // only while playing
  ASSERT_EQ(m_sent.size(), 3u);
  EXPECT_EQ(m_sent[0], (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7}));
  EXPECT_EQ(m_sent[1], (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}));
  EXPECT_EQ(m_sent[2][8], 0x60);
  EXPECT_EQ(m_sent[2][9], 0x01);
  EXPECT_TRUE(m_machine->IsTrackArmed(2));
  EXPECT_FALSE(m_machine->IsTrackArmed(3));
}

// MTC running makes it play with the detected rate; a gap of 10 fields keeps a "Not
// Protools" device playing on the flywheel and stops a "Protools" one with a locate
// back to the play start; 20 fields stop both.
TEST_F(MidiMachineTest, FollowsTimecodeWithItsFlywheel) {
  struct Case {
    int kind, gapFields;
    bool playing;
  };
  for (const Case c : {Case{1, 10, true}, Case{0, 10, false}, Case{1, 20, false}, Case{0, 20, false}}) {
    SCOPED_TRACE(std::to_string(c.kind) + " gap " + std::to_string(c.gapFields));
    SetUp();
    MachineSettings s = m_machine->GetSettings();
    s.midiDeviceKind = c.kind;
    m_machine->SetSettings(s);
    int32_t tick = 2;
    for (int i = 0; i < 10; ++i, tick += 2) {
      Mtc(90000 + i, uint32_t(tick));
      Tick(tick);
    }
    ASSERT_TRUE(m_machine->IsPlaying());
    EXPECT_EQ(m_machine->GetDetectedFrameRate(), 25);
    EXPECT_EQ(Reports(7), 1);
    const int32_t last = tick - 2;
    for (; tick <= last + c.gapFields; tick += 2) Tick(tick);
    EXPECT_EQ(m_machine->IsPlaying(), c.playing);
    EXPECT_EQ(Reports(6), c.playing ? 0 : 1);
    int locates = 0;
    for (const Posted& p : m_posted) locates += p.command == 1 && p.execute == 1;
    EXPECT_EQ(locates, !c.playing && c.kind == 0 ? 1 : 0);
  }
}

class MidiSlaveMachineTest : public MachineTest {};

TEST_F(MidiSlaveMachineTest, ReceivedMmcBecomesRequests) {
  Ptr<MidiSlaveMachine> m(new MidiSlaveMachine());
  std::vector<Posted> posted;
  m->SetStateCallback(&Capture, &posted);
  auto feed = [&](const Bytes& bytes) {
    for (uint8_t b : bytes) m->TakeByte(b);
  };
  struct Case {
    uint8_t command;
    int32_t request;
  };
  for (const Case c : {Case{1, 6}, Case{2, 7}, Case{3, 7}, Case{4, 11}, Case{5, 12}, Case{6, 8}, Case{7, 6},
                       Case{9, 6}}) {
    posted.clear();
    feed(plat::MmcCommand(c.command, 0x10));
    ASSERT_EQ(posted.size(), 1u) << int(c.command);
    EXPECT_EQ(posted[0].command, c.request);
    EXPECT_EQ(posted[0].source, 4);
    EXPECT_EQ(posted[0].execute, 1);
  }
  posted.clear();
  feed(plat::MmcCommand(0x20));
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(m_log.Count("Unknown MMC Comand -- 32"), 1);
  // A locate with time-code type bits in its hours locates to the hour in the low bits.
  Bytes locate = plat::MmcLocate(1, 2, 3, 4, 0, 0x10);
  locate[7] |= 0x60;
  feed(locate);
  ASSERT_EQ(posted.size(), 1u);
  SAMPLE64 expected;
  expected.SetHMSF(1, 2, 3, 4, 0, 0);
  EXPECT_EQ(posted[0].command, 1);
  EXPECT_EQ(posted[0].ptu, expected.GetPtu());
  // Record-ready tracks and an oversize SysEx.
  feed(plat::MmcRecordReady(0x5));
  EXPECT_TRUE(m->IsTrackArmed(0));
  EXPECT_FALSE(m->IsTrackArmed(1));
  EXPECT_TRUE(m->IsTrackArmed(2));
  Bytes longer(60, 0x01);
  longer[0] = 0xF0;
  longer.push_back(0xF7);
  feed(longer);
  EXPECT_EQ(m_log.Count("MMC Read overflow."), 1);
  // Active sensing: receiving for four ticks.
  feed({0xFE});
  EXPECT_TRUE(m->IsReceivingTimecode());
  for (int i = 0; i < 4; ++i) m->FollowMasterTime(2 * i, Now(), SAMPLE64(int64_t(0)));
  EXPECT_FALSE(m->IsReceivingTimecode());
}

}  // namespace
