// The LTC reader's flywheel over an LTC block filled as the card fills it, and the
// generator following its master.
#include <gtest/gtest.h>

#include <vector>

#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/LTCMachine.h"
#include "control/machines/VirtualController.h"
#include "control/machines/tests/MachineTestSupport.h"

namespace {

class LtcMachineTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m_requests.clear();
    m_block = {};
    m_reader = Ptr<LTCMachine>(new LTCMachine());
    m_reader->SetBlockSource([this] { return &m_block; }, [](uint32_t) { return int64_t(1000); });
    m_reader->SetStateCallback(
        [](void* data, const MachineRequest& r) {
          static_cast<LtcMachineTest*>(data)->m_requests.push_back({r.command, r.source, r.execute});
        },
        this);
  }

  // The card read LTC frame `frame` just before vsync `count`.
  void Read(int32_t frame, uint32_t count) {
    m_block.caughtFrame = frame;
    m_block.frameOffset = int32_t((count + 1) / 2) - frame - 1;
    m_block.caughtCount = int32_t(count);
    m_block.caughtStamp = 1005;
  }
  // One frame: the reader's vsync at tick `tick`.
  void Tick(int32_t tick) {
    Advance(40);
    m_reader->ProcessVsync(Now(), tick, SAMPLE64(int64_t(0)));
  }
  int32_t Position() { return FRAME(m_reader->GetReportedTime()).GetValue(); }
  int Events(int command) {
    int n = 0;
    for (const Request& r : m_requests) n += r.command == command && r.source == 3 && r.execute == 1;
    return n;
  }
  // LTC running from `first` for `frames` frames from tick `tick`, one frame per two ticks.
  int32_t Run(int32_t first, int frames, int32_t tick) {
    for (int i = 0; i < frames; ++i, tick += 2) {
      Read(first + i, uint32_t(tick));
      Tick(tick);
    }
    return tick;
  }

  struct Request {
    int32_t command, source, execute;
  };
  plat::CardTimecodeBlock m_block{};
  Ptr<LTCMachine> m_reader;
  std::vector<Request> m_requests;
};

TEST_F(LtcMachineTest, NoLtcReportsZeroAndStopped) {
  Tick(2);
  EXPECT_EQ(Position(), 0);
  EXPECT_TRUE(m_reader->IsStopped());
  EXPECT_TRUE(m_requests.empty());
}

TEST_F(LtcMachineTest, PlaysAfterFiveContinuousFramesWithOneEvent) {
  const int32_t start = 900000;  // 10:00:00:00 at 25 fps
  int32_t tick = 2;
  for (int i = 0; i < 5; ++i, tick += 2) {
    Read(start + i, uint32_t(tick));
    Tick(tick);
    EXPECT_FALSE(m_reader->IsPlaying()) << i;
  }
  Read(start + 5, uint32_t(tick));
  Tick(tick);
  EXPECT_TRUE(m_reader->IsPlaying());
  // The position is the frame now running: the one read, continued by the vsync count.
  EXPECT_EQ(Position(), start + 6);
  Run(start + 6, 20, tick + 2);
  EXPECT_EQ(Events(7), 1);
  EXPECT_EQ(Events(6), 0);
  EXPECT_EQ(m_reader->GetStampOffset(), 5);
}

TEST_F(LtcMachineTest, WrongFramesWhilePlaying) {
  struct Case {
    int wrong;
    bool stops;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE(c.wrong);
    SetUp();
    m_log.Clear();
    int32_t tick = Run(1000, 10, 2);
    ASSERT_TRUE(m_reader->IsPlaying());
    for (int i = 0; i < c.wrong; ++i, tick += 2) {
      Read(5000 + 7 * i, uint32_t(tick));  // corrupt frames
      Tick(tick);
    }
    EXPECT_EQ(m_reader->IsPlaying(), !c.stops);
    EXPECT_EQ(Events(6), c.stops ? 1 : 0);
    if (!c.stops) {
      // Replaced by the expected frame, and LTC that continues keeps it playing.
      EXPECT_EQ(m_log.Count("LTC flywheel - changing"), c.wrong);
      EXPECT_EQ(Position(), 1000 + 10 + c.wrong);
      Run(1000 + 10 + c.wrong, 5, tick);
      EXPECT_TRUE(m_reader->IsPlaying());
      EXPECT_EQ(Position(), 1000 + 10 + c.wrong + 5);
    }
  }
}

TEST_F(LtcMachineTest, LtcSixFieldsOldStopsAndKeepsThePosition) {
  int32_t tick = Run(2000, 10, 2);
  ASSERT_TRUE(m_reader->IsPlaying());
  const int32_t held = Position();
  // No new LTC: the block still names the last read at tick - 2.
  Tick(tick);       // two fields old: still live
  Tick(tick + 2);   // four
  EXPECT_EQ(Events(6), 0);
  Tick(tick + 4);   // six fields: not live
  EXPECT_TRUE(m_reader->IsStopped());
  EXPECT_EQ(Events(6), 1);
  EXPECT_EQ(Position(), held + 2);
  Tick(tick + 6);
  EXPECT_EQ(Position(), held + 2);
  EXPECT_EQ(Events(6), 1);
  // LTC coming back (three frames on) plays again only after five continuous frames,
  // never at the position from before the gap.
  tick += 8;
  for (int i = 0; i < 5; ++i, tick += 2) {
    Read(2015 + i, uint32_t(tick));
    Tick(tick);
    EXPECT_FALSE(m_reader->IsPlaying()) << i;
    EXPECT_EQ(Position(), 2015 + i + 1);
  }
  Read(2020, uint32_t(tick));
  Tick(tick);
  EXPECT_TRUE(m_reader->IsPlaying());
  EXPECT_EQ(m_log.Count("LTC flywheel - changing"), 0);
  EXPECT_EQ(Events(7), 2);
}

TEST_F(LtcMachineTest, FarJumpAfterSilenceIsBogus) {
  int32_t tick = Run(3000, 10, 2);
  // 600 ms without LTC, then LTC an hour away.
  for (int i = 0; i < 15; ++i) Tick(tick += 2);
  const int32_t last = Position();
  Advance(600);
  Read(90000 + 3000, uint32_t(tick + 2));
  Tick(tick + 2);
  EXPECT_EQ(m_log.Count("LTC Bogus now"), 1);
  EXPECT_LE(std::abs(Position() - last), 1);
}

TEST_F(LtcMachineTest, GeneratorFollowsTheMaster) {
  Ptr<VMachine> master(new VirtualController());
  Ptr<LTCGeneratorMachine> generator(new LTCGeneratorMachine());
  EXPECT_STREQ(generator->GetClassName(), "LTC Generator");
  EXPECT_TRUE(generator->IsStopped());
  master->Play();
  generator->ChaseTo(SAMPLE64(FRAME(250)), master, Now(), 10);
  EXPECT_TRUE(generator->IsPlaying());
  EXPECT_EQ(generator->GetSpeed(), 10000);
  EXPECT_EQ(FRAME(generator->GetReportedTime()).GetValue(), 250);
  master->Stop();
  generator->ChaseTo(SAMPLE64(FRAME(251)), master, Now(), 12);
  EXPECT_FALSE(generator->IsPlaying());
}

}  // namespace
