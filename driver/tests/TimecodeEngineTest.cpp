// The driver's timecode half over the simulated card, stepped on a manual clock: field
// stamps, the counter and its history in the shared buffer, the skipped-field repair,
// lock, tri-level sync, the hardware timer test, time-sense requests and emulated
// machines at field edges, LTC read and write (checked against libltc's frame coding),
// MIDI timecode and machine-control parsing, and the MIDI timecode generator.
#if ORVIX_HAVE_LIBLTC
#include <ltc.h>
#endif

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/TimecodeArithmetic.h"
#include "driver/TimecodeEngine.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/CommCardDevice.h"
#include "platform/FieldClock.h"

namespace {

using drvtest::Bytes;
using namespace tormac;

constexpr uint32_t kFirst = plat::kVsyncFirstFieldBit;

class TimecodeTest : public drvtest::DriverTest {
 protected:
  void Share(uint32_t signature = plat::kSharedSignature) {
    block = std::make_unique<plat::CardSharedBlock>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof *block);
    block->size = plat::kSharedBlockSize;
    block->signature = signature;
    block->ltcBlock.size = 40;
    share = TmRequest::Direct(handle, IOCTL_TM_MEMSHARE, reinterpret_cast<uint8_t*>(block.get()),
                              plat::kSharedBlockSize);
    ASSERT_EQ(driver->TmControl(share), kStatusPending);
    ASSERT_EQ(Ioctl(IOCTL_TM_CREATE_EVENT, {})->Status(), kStatusSuccess);
  }
  /// The video reference at `num`/`den` fields a second, and the program's set-up of the
  /// line interrupt (video mode 0x38 through the video-mode exchange).
  void VideoOn(int64_t num = 50, int64_t den = 1, const std::string& script = "") {
    card.SetFieldClock(plat::SimTormacCard::FieldClockMode::kStepped);
    card.SetFieldRate(num, den);
    if (!script.empty()) {
      std::vector<plat::FieldScriptEntry> entries;
      std::string error;
      ASSERT_TRUE(plat::ParsePhaseScript(script, &entries, &error)) << error;
      card.SetPhaseScript(entries);
    }
    Bytes io(8, 0);
    io[0] = 7;
    io[2] = 0x38;
    io[4] = 129;
    io[5] = 50;
    ASSERT_EQ(Ioctl(IOCTL_VIDEOMODE_XCHG, io, 8)->Status(), kStatusSuccess);
    driver->Step();  // the reference starts now
  }
  /// Moves the clock to the next field edge and serves it.
  void NextField(int fields = 1) {
    for (int i = 0; i < fields; ++i) {
      const int64_t next = card.NextFieldNs();
      const int64_t now = CurrentClock().Counter();
      if (next > now) clock->AdvanceMicroseconds((next - now + 999) / 1000);
      driver->Step();
    }
  }
  void TcWrite(uint32_t port, uint8_t value) {
    ASSERT_EQ(Ioctl(IOCTL_TC_WRITE, drvtest::RegisterBlock(port, 1, 0, {value}))->Status(), kStatusSuccess);
  }
  void IcsRegister(uint8_t reg, uint8_t value) {
    TcWrite(2, reg);
    TcWrite(3, value);
  }
  uint32_t Count() const { return plat::LoadVsyncCount(block.get()); }
  static int64_t StampMs(const plat::CardVsyncEntry& e) {
    return int64_t(uint64_t(e.stampLow) | uint64_t(e.stampHigh & ~kFirst) << 32);
  }
  bool EventSet(const char* name) {
    auto e = driver->OpenEvent(name);
    return e && e->IsSet();
  }

  std::unique_ptr<plat::CardSharedBlock> block;
  RequestPtr share;
};

// --- Video sync. ---

TEST_F(TimecodeTest, TenSecondsAtFiftyFieldsFillTheCounterAndItsHistory) {
  Start();
  Share();
  VideoOn();
  Advance(10000);
  const uint32_t count = Count();
  EXPECT_GE(count, 499u);
  EXPECT_LE(count, 501u);
  for (uint32_t c = count - 49; c <= count; ++c) {
    const plat::CardVsyncEntry& e = block->ring[c % 50];
    ASSERT_EQ(e.count, c);
    EXPECT_EQ((e.stampHigh & kFirst) != 0, (c & 1) != 0) << c;  // field one leaves the count odd
    if (c > count - 49) {
      EXPECT_EQ(StampMs(e) - StampMs(block->ring[(c - 1) % 50]), 20) << c;
    }
  }
  EXPECT_EQ(block->interruptSpan, 200000u);  // the last ten fields, in microseconds
  EXPECT_EQ(block->fieldAccurate, 1);
  EXPECT_EQ(block->unused1497, 10);
  EXPECT_EQ(block->perFrame, 0);
  EXPECT_TRUE(EventSet("TmVideoLineIrq"));
  EXPECT_EQ(driver->Timecode().FieldsLost(), 0u);
}

TEST_F(TimecodeTest, TheSpanStaysZeroUntilTenFieldsHaveCome) {
  Start();
  Share();
  VideoOn(60000, 1001);
  NextField(10);
  EXPECT_EQ(block->interruptSpan, 0u);  // no made-up span for the program's rate detection
  NextField();
  EXPECT_NEAR(double(block->interruptSpan), 166833.0, 1000.0);
}

TEST_F(TimecodeTest, AVersionThreeBlockGetsTheFieldsAndCapturesButNoReceivedMessages) {
  plat::ScriptedUartPeer* nine = Peer(2);
  plat::ScriptedUartPeer* midi = Peer(6);
  Start();
  Share(plat::kSharedSignatureOld);
  std::memset(static_cast<void*>(block->channelData), 0xA5, sizeof block->channelData);
  block->portBlock[2].fps = 25;
  block->portBlock[6].fps = 25;
  SetMode(2, TMCKRN_SONYPKT_CATCH_LTC);
  SetMode(6, TMCKRN_MIDISYNC1);
  VideoOn();
  NextField(6);
  nine->Feed(drvtest::WithSum({0x74, 0x04, 0x04, 0x03, 0x02, 0x01}));  // 01:02:03:04
  midi->Feed({0xFE, 0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x05, 0xF7});
  Settle();
  NextField(2);
  EXPECT_EQ(Count(), 8u);
  EXPECT_EQ(block->ring[8].count, 8u);
  EXPECT_EQ(block->portBlock[2].caughtFrame, 25 * 3723 + 4);
  EXPECT_EQ(block->portBlock[2].frameOffset, 3 - (25 * 3723 + 4));
  EXPECT_EQ(block->portBlock[6].caughtFrame, 25 * 3723 + 5);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block->channelData);
  std::size_t touched = 0;
  for (std::size_t i = 0; i < sizeof block->channelData; ++i) touched += bytes[i] != 0xA5;
  EXPECT_EQ(touched, 0u);
}

TEST_F(TimecodeTest, ALockedFieldOneThatLeavesTheCounterEvenCountsTheFieldThatNeverCame) {
  Start();
  Share();
  VideoOn(50, 1, "1\n0\n1\n1\n");
  NextField(4);
  EXPECT_EQ(Count(), 5u);
  const plat::CardVsyncEntry& four = block->ring[4];
  const plat::CardVsyncEntry& five = block->ring[5];
  EXPECT_EQ(four.count, 4u);
  EXPECT_NE(four.stampHigh & kFirst, 0u);
  EXPECT_EQ(five.count, 5u);
  EXPECT_EQ(five.stampHigh & kFirst, 0u);  // the other phase
  EXPECT_EQ(StampMs(five), StampMs(four) - 17);
  EXPECT_EQ(StampMs(four) - StampMs(block->ring[3]), 20);
  EXPECT_EQ(TraceStarting("TORMAC: Skipped a Field (vsync) = ").size(), 1u);
}

TEST_F(TimecodeTest, ElevenFieldsOfOnePhaseLoseTheLockAndTheNextChangeRegainsIt) {
  Start();
  Share();
  std::string script;
  for (int i = 0; i < 11; ++i) script += "1\n";
  VideoOn(50, 1, script + "0\n");
  auto lockedByte = [&] {
    Bytes io(8, 0);
    return Ioctl(IOCTL_VIDEOMODE_XCHG, io, 8)->Output()[7];
  };
  NextField(10);  // the first, then nine repeats: still locked, each repeat repaired
  EXPECT_EQ(block->fieldAccurate, 1);
  EXPECT_EQ(lockedByte(), 1);
  EXPECT_EQ(Count(), 19u);
  NextField();  // the tenth repeat
  EXPECT_EQ(block->fieldAccurate, 0);
  EXPECT_EQ(lockedByte(), 0);
  EXPECT_EQ(Count(), 20u);  // unlocked: no repair
  NextField();
  EXPECT_EQ(block->fieldAccurate, 1);
  EXPECT_EQ(lockedByte(), 1);
}

TEST_F(TimecodeTest, TriLevelSyncCountsEachFieldOnceAndTheBiLevelLineStandsInAfterASilence) {
  plat::ScriptedUartPeer* peer = Peer(0);
  Start();
  Share();
  std::string script = "next\nnext\nnext\nnext\n";
  for (int i = 0; i < 8; ++i) script += "next notri\n";
  VideoOn(50, 1, script);
  Bytes word(4, 0);
  word[0] = 0x01;
  word[1] = 0x02;  // 0x201: tri-level
  ASSERT_EQ(Ioctl(IOCTL_TM_SET_TRILEVEL, word)->Status(), kStatusSuccess);
  NextField(4);
  EXPECT_EQ(Count(), 4u);  // the bi-level line of the same fields is not counted again
  EXPECT_NE(block->ring[3].stampHigh & kFirst, 0u);
  // Serial traffic is no field.
  SetMode(0, TMCKRN_EVERY);
  peer->Feed({1, 2, 3, 4, 5, 6, 7, 8});
  Settle();
  EXPECT_EQ(Count(), 4u);
  NextField(5);  // 100 ms without tri-level: not yet
  EXPECT_EQ(Count(), 4u);
  SetDebugMask(kTraceInterrupt);
  NextField(3);
  EXPECT_GT(Count(), 4u);
  EXPECT_TRUE(Traced("temporarily allowing bi level"));
}

TEST_F(TimecodeTest, TheTimerTestRunsItsTicksAndGivesTheProgramItsLineBack) {
  Start();
  Share();
  IcsRegister(0x3C, 0x31);  // the program's video line
  IcsRegister(0x3D, 0x80);
  block->timerTest = 5;
  SetDebugMask(kTraceInterrupt);
  VideoOn();
  NextField();
  EXPECT_EQ(block->timerTest, 0);
  EXPECT_TRUE(Traced("Setting hw Timer test to 5"));
  EXPECT_EQ(card.TimecodeRegister(0x3C), 0x27);
  Advance(10);
  EXPECT_EQ(TraceStarting("Timer interrupt ").size(), 5u);
  EXPECT_TRUE(Traced("Stopped Timer"));
  EXPECT_EQ(card.TimecodeRegister(0x3C), 0x31);
  EXPECT_EQ(card.TimecodeRegister(0x3D), 0x80);
  // A test the program cuts short by setting its line: the other register comes back too.
  IcsRegister(0x3D, 0x00);
  block->timerTest = 50;
  NextField();
  EXPECT_EQ(card.TimecodeRegister(0x3D), 0x80);
  IcsRegister(0x3C, 0x2A);
  EXPECT_EQ(card.TimecodeRegister(0x3C), 0x2A);
  EXPECT_EQ(card.TimecodeRegister(0x3D), 0x00);
  ClearTrace();
  Advance(5);
  EXPECT_TRUE(TraceStarting("Timer interrupt ").empty());
  // The program's own line values that start the chip's timer: its ticks leave them be.
  IcsRegister(0x3C, 0x27);
  IcsRegister(0x3D, 0x80);
  Advance(5);
  EXPECT_FALSE(TraceStarting("Timer interrupt ").empty());
  EXPECT_FALSE(Traced("Stopped Timer"));
  EXPECT_EQ(card.TimecodeRegister(0x3C), 0x27);
  EXPECT_EQ(card.TimecodeRegister(0x3D), 0x80);
}

TEST_F(TimecodeTest, AProgramsRegisterSelectionSurvivesTheDriversOwnAccesses) {
  Start();
  TcWrite(0, 0x18);  // LTC interrupts
  TcWrite(2, 0x34);  // the program selects its register ...
  card.ReceiveLtcDigits({4, 0, 3, 0, 2, 0, 1, 0});
  Settle();          // ... the LTC read DPC walks 0x80..0x87 ...
  TcWrite(3, 0x90);  // ... and the program's value still reaches it
  EXPECT_EQ(card.TimecodeRegister(0x34), 0x90);
  EXPECT_EQ(card.TimecodeRegister(0x88), 0x00);
}

TEST_F(TimecodeTest, FieldOnesSendTimeSenseRequestsAndFieldTwosRunEmulatedMachines) {
  plat::ScriptedUartPeer* master = Peer(3);
  Start();
  Share();
  SetMode(3, TMCKRN_SONYPKT);  // gives channel 3 its reply queue
  SetMode(2, TMCKRN_SONYREPLY);
  block->portBlock[3].senseCountdown = 2;
  block->portBlock[3].senseData = 0x01;
  plat::CardReplyBlock& r = block->reply[2];
  r.currentFrame = 100;
  r.currentFps = 25;
  r.status[1] = 0x01;
  r.status[2] = 0x80;
  VideoOn();
  std::vector<Bytes> sent;
  for (int f = 1; f <= 6; ++f) {
    NextField();
    sent.push_back(master->TakeSent());
  }
  const Bytes sense = {0x61, 0x0C, 0x01, 0x6E};
  EXPECT_EQ(sent, (std::vector<Bytes>{sense, {}, sense, {}, {}, {}}));
  EXPECT_EQ(r.currentFrame, 103);  // one frame at each field two
  // The alternative time, relative to the counter.
  block->portBlock[2].outputValid = 1;
  block->portBlock[2].outputRelative = 1;
  block->portBlock[2].outputValue = -1000;
  NextField(2);
  EXPECT_EQ(r.currentFrame, int32_t(Count() / 2 + 1000));
  block->portBlock[2].outputValid = 0;
  r.currentFrame = 2160000 - 1;  // the last frame of the day
  NextField(2);
  EXPECT_EQ(r.currentFrame, 0);
  r.status[2] = 0;  // stopped
  NextField(2);
  EXPECT_EQ(r.currentFrame, 0);
}

#if ORVIX_HAVE_LIBLTC
/// A libltc frame of the eight digits (flags from the tens digits).
LTCFrame LtcFrameOfDigits(const std::array<uint8_t, 8>& d) {
  LTCFrame f;
  std::memset(&f, 0, sizeof f);
  f.frame_units = d[0];
  f.frame_tens = d[1] & 3;
  f.dfbit = (d[1] >> 2) & 1;
  f.secs_units = d[2];
  f.secs_tens = d[3] & 7;
  f.mins_units = d[4];
  f.mins_tens = d[5] & 7;
  f.hours_units = d[6];
  f.hours_tens = d[7] & 3;
  return f;
}

std::array<uint8_t, 8> DigitsOfLtcFrame(const LTCFrame& f) {
  return {uint8_t(f.frame_units), uint8_t(f.frame_tens | f.dfbit << 2 | f.col_frame << 3), uint8_t(f.secs_units),
          uint8_t(f.secs_tens | f.biphase_mark_phase_correction << 3), uint8_t(f.mins_units),
          uint8_t(f.mins_tens | f.binary_group_flag_bit0 << 3), uint8_t(f.hours_units),
          uint8_t(f.hours_tens | f.binary_group_flag_bit1 << 2 | f.binary_group_flag_bit2 << 3)};
}

struct Sent {
  int hours, minutes, seconds, frames;
  bool drop;
};

Sent DecodeSent(plat::SimTormacCard& card) {
  LTCFrame f = LtcFrameOfDigits(card.LastSentLtc());
  SMPTETimecode t;
  std::memset(&t, 0, sizeof t);
  ltc_frame_to_time(&t, &f, 0);
  return {t.hours, t.mins, t.secs, t.frame, f.dfbit != 0};
}

TEST_F(TimecodeTest, TheLtcSentIsTheAlternativeTimeOrTheProgramsDigits) {
  Start();
  Share();
  TcWrite(0, 0x18);
  IcsRegister(0x34, 0x90);  // the generator runs
  plat::CardTimecodeBlock& ltc = block->ltcBlock;
  ltc.fps = 30;
  ltc.drop = 1;
  ltc.outputValid = 1;
  ltc.outputValue = 1800;  // 00:01:00;02
  Bytes digits(24, 0);
  digits[6] = 0;
  digits[7] = 1;  // the program's own: 10:00:00:00
  ASSERT_EQ(Ioctl(IOCTL_TC_LTC_WRITE, digits)->Information(), 24u);
  VideoOn(60000, 1001);
  NextField(3);  // the first field one asks, the next sends
  ASSERT_GE(card.LtcFramesSent(), 2u);
  Sent s = DecodeSent(card);
  EXPECT_EQ((std::array<int, 4>{s.hours, s.minutes, s.seconds, s.frames}), (std::array<int, 4>{0, 1, 0, 2}));
  EXPECT_TRUE(s.drop);
  // Relative: the counter's frame less the value. The frame sent at a field one was
  // asked for at the one before, whose DPC saw the counter before that field.
  ltc.outputRelative = 1;
  ltc.outputValue = -17982;  // ten minutes on
  const uint32_t counter = Count() + 1;
  NextField(4);
  s = DecodeSent(card);
  const uint32_t label = FramesToDropLabel(counter / 2 + 17982);
  EXPECT_EQ(s.minutes * 1800 + s.seconds * 30 + s.frames, int(label % 108000));
  EXPECT_TRUE(s.drop);
  // A relative time that falls before midnight sends the program's digits, not a
  // wrapped-around number.
  ltc.outputValue = int32_t(Count() / 2 + 1000);
  ASSERT_EQ(Ioctl(IOCTL_TC_LTC_WRITE, digits)->Information(), 24u);
  NextField(4);
  s = DecodeSent(card);
  EXPECT_EQ((std::array<int, 4>{s.hours, s.minutes, s.seconds, s.frames}), (std::array<int, 4>{10, 0, 0, 0}));
  // -1: the program's digits (written again: the alternative times took their place).
  ltc.outputRelative = 0;
  ltc.outputValue = -1;
  ASSERT_EQ(Ioctl(IOCTL_TC_LTC_WRITE, digits)->Information(), 24u);
  NextField(4);
  s = DecodeSent(card);
  EXPECT_EQ((std::array<int, 4>{s.hours, s.minutes, s.seconds, s.frames}), (std::array<int, 4>{10, 0, 0, 0}));
  EXPECT_FALSE(s.drop);
}

TEST_F(TimecodeTest, AReceivedLtcFrameFillsTheLtcRecordAndTheReadRecord) {
  Start();
  Share();
  VideoOn();  // video mode 0x38 carries the LTC interrupts too
  NextField(7);
  struct Case {
    int hours, minutes, seconds, frames;
    bool drop;
    uint8_t fps;
    int32_t expected;
  };
  for (const Case& c : {Case{1, 2, 3, 4, false, 25, 25 * 3723 + 4}, Case{0, 10, 0, 0, true, 30, 17982},
                        Case{0, 1, 0, 2, true, 30, 1800}}) {
    SMPTETimecode t;
    std::memset(&t, 0, sizeof t);
    t.hours = uint8_t(c.hours);
    t.mins = uint8_t(c.minutes);
    t.secs = uint8_t(c.seconds);
    t.frame = uint8_t(c.frames);
    LTCFrame f;
    ltc_time_to_frame(&f, &t, c.fps == 25 ? LTC_TV_625_50 : LTC_TV_525_60, 0);
    f.dfbit = c.drop ? 1 : 0;
    block->ltcBlock.fps = c.fps;
    block->ltcBlock.drop = c.drop ? 1 : 0;
    card.ReceiveLtcDigits(DigitsOfLtcFrame(f));
    Settle();
    const uint32_t counter = Count();
    EXPECT_EQ(block->ltcBlock.caughtFrame, c.expected);
    EXPECT_EQ(block->ltcBlock.frameOffset, int32_t((counter + 1) / 2) - c.expected - 1);
    EXPECT_EQ(block->ltcBlock.caughtCount, int32_t(counter));
    EXPECT_EQ(block->ltcBlock.ltcFlag, c.drop ? 1 : 0);
    EXPECT_TRUE(EventSet("TcIoEvent"));
    const Bytes read = Ioctl(IOCTL_TC_LTC_READ, {}, 24)->Output();
    ASSERT_EQ(read.size(), 24u);
    const Bytes expected = {uint8_t(c.frames % 10), uint8_t(c.frames / 10), uint8_t(c.seconds % 10),
                            uint8_t(c.seconds / 10), uint8_t(c.minutes % 10), uint8_t(c.minutes / 10),
                            uint8_t(c.hours % 10), uint8_t(c.hours / 10), uint8_t(c.drop ? 1 : 0)};
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 9), expected);
    EXPECT_FALSE(EventSet("TcIoEvent"));
    NextField();
  }
}
#endif

// --- MIDI timecode in. ---

/// Quarter frames of a time (pieces in the order given), rate code in piece 7.
Bytes QuarterFrames(int h, int m, int s, int f, int code, const std::vector<int>& pieces) {
  const int n[8] = {f & 15, f >> 4, s & 15, s >> 4, m & 15, m >> 4, h & 15, (h >> 4) | code << 1};
  Bytes out;
  for (int p : pieces) {
    out.push_back(0xF1);
    out.push_back(uint8_t(p << 4 | n[p]));
  }
  return out;
}

TEST_F(TimecodeTest, MidiTimecodeAndLocatesAreCapturedAgainstTheCounter) {
  plat::ScriptedUartPeer* peer = Peer(6);
  Start();
  Share();
  block->portBlock[6].fps = 25;
  SetMode(6, TMCKRN_MIDISYNC1);
  VideoOn();
  NextField(9);
  const int32_t time = 25 * 3723 + 4;  // 01:02:03:04 at 25
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t frame;        // -1: nothing captured
    int32_t adjust;       // what the offset counts beyond the frame
    uint8_t quarterFlag;
    bool wakes;
  };
  Bytes overflow = {0xF0};
  overflow.insert(overflow.end(), 58, 0x01);
  overflow.push_back(0xF7);
  const Case cases[] = {
      {"quarter frames in order", QuarterFrames(1, 2, 3, 4, 1, {0, 1, 2, 3, 4, 5, 6, 7}), time, 2, 1, true},
      {"a piece missing", QuarterFrames(1, 2, 3, 4, 1, {0, 1, 3, 4, 5, 6, 7}), -1, 0, 0, true},
      {"out of order", QuarterFrames(1, 2, 3, 4, 1, {0, 2, 1, 3, 4, 5, 6, 7}), -1, 0, 0, true},
      {"a full frame", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}, time, 0, 0, false},
      {"an MMC locate", {0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x05, 0x00, 0xF7}, time + 1, 0, 0,
       false},
      {"another SysEx", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, -1, 0, 0, false},
      {"a 60-byte SysEx", overflow, -1, 0, 0, false},
  };
  for (const Case& c : cases) {
    block->portBlock[6].caughtFrame = -1;
    block->channelData[6].midiRunning = 9;
    if (auto e = driver->OpenEvent("TmMidiSyncRecv1")) e->Reset();
    ClearTrace();
    const uint32_t counter = Count();
    peer->Feed(c.bytes);
    Settle();
    EXPECT_EQ(block->portBlock[6].caughtFrame, c.frame) << c.what;
    if (c.frame >= 0) {
      EXPECT_EQ(block->portBlock[6].frameOffset, int32_t((counter + 1) / 2) - c.frame - c.adjust) << c.what;
      EXPECT_EQ(block->portBlock[6].caughtCount, int32_t(counter)) << c.what;
      EXPECT_EQ(block->channelData[6].midiRate, 25) << c.what;
      EXPECT_EQ(block->channelData[6].midiRunning, c.quarterFlag) << c.what;  // the quarter-frame flag
    }
    EXPECT_EQ(EventSet("TmMidiSyncRecv1"), c.wakes) << c.what;
    NextField();
  }
  EXPECT_TRUE(Traced("MMC Read overflow."));
  // Active sensing is counted wherever it comes.
  peer->Feed({0xFE, 0xF1, 0xFE, 0x04, 0xFE});
  Settle();
  EXPECT_EQ(block->channelData[6].activeSensing, 3);
}

TEST_F(TimecodeTest, TheProgramTakesEachCompleteMidiTimeOnce) {
  plat::ScriptedUartPeer* peer = Peer(7);
  Start();
  Share();
  SetMode(7, TMCKRN_MIDISYNC2);  // record 1; its capture stays off (rate 0)
  peer->Feed(QuarterFrames(23, 59, 58, 29, 2, {0, 1, 2, 3, 4, 5, 6, 7}));
  Settle();
  Bytes io(16, 0);
  io[0] = 1;
  Bytes out = Ioctl(IOCTL_GETSETMIDISYNC, io, 16)->Output();
  EXPECT_EQ(Bytes(out.begin() + 11, out.end()), (Bytes{29, 58, 59, 23, 1}));
  EXPECT_EQ(block->portBlock[7].caughtStamp, 0);
  EXPECT_EQ(block->channelData[7].midiRate, 30);
  EXPECT_EQ(block->channelData[7].midiDrop, 1);
  out = Ioctl(IOCTL_GETSETMIDISYNC, io, 16)->Output();
  EXPECT_EQ(out[15], 0);
  EXPECT_FALSE(EventSet("TmMidiSyncRecv2"));
  // A complete time, then a run with a piece missing before the program asks: the
  // complete one is what it gets.
  peer->Feed(QuarterFrames(1, 2, 3, 4, 1, {0, 1, 2, 3, 4, 5, 6, 7}));
  peer->Feed(QuarterFrames(9, 9, 9, 9, 1, {0, 1, 3, 4, 5, 6, 7}));
  Settle();
  EXPECT_TRUE(EventSet("TmMidiSyncRecv2"));
  out = Ioctl(IOCTL_GETSETMIDISYNC, io, 16)->Output();
  EXPECT_EQ(Bytes(out.begin() + 11, out.end()), (Bytes{4, 3, 2, 1, 1}));
  // A record above 1 is refused.
  io[0] = 2;
  EXPECT_EQ(Ioctl(IOCTL_GETSETMIDISYNC, io, 16)->Status(), kStatusInvalidParameter);
}

// --- MIDI timecode out. ---

struct Arrival {
  int64_t us;
  uint8_t status, data;
};

class GeneratorTest : public TimecodeTest {
 protected:
  /// Runs `ms` of fields in 100 us steps, gathering what channel 7 sends and when.
  std::vector<Arrival> Run(plat::ScriptedUartPeer* peer, int ms) {
    std::vector<Arrival> out;
    Bytes pending;
    for (int step = 0; step < ms * 10; ++step) {
      clock->AdvanceMicroseconds(100);
      driver->Step();
      const Bytes sent = peer->TakeSent();
      pending.insert(pending.end(), sent.begin(), sent.end());
      while (pending.size() >= 2) {
        out.push_back({CurrentClock().Counter() / 1000, pending[0], pending[1]});
        pending.erase(pending.begin(), pending.begin() + 2);
      }
    }
    return out;
  }
  void Generate(int rate, uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
    Bytes io(16, 0);
    io[0] = 1;
    io[2] = 0x0F;
    io[4] = 7;
    io[5] = 1;  // running
    io[6] = uint8_t(rate);
    io[7] = f, io[8] = s, io[9] = m, io[10] = h;
    ASSERT_EQ(Ioctl(IOCTL_GETSETMIDISYNC, io, 16)->Status(), kStatusSuccess);
  }
};

/// The times of the complete sequences: label counts at the sequence's rate.
std::vector<int> Sequences(const std::vector<Arrival>& a, int* rateCode) {
  std::vector<int> times;
  int n[8] = {};
  int next = 0;
  for (const Arrival& x : a) {
    if (x.status != 0xF1) continue;
    const int piece = x.data >> 4;
    n[piece] = x.data & 15;
    next = piece == next ? next + 1 : 0;
    if (piece == 7 && next == 8) {
      *rateCode = n[7] >> 1;
      const int fps = *rateCode == 0 ? 24 : *rateCode == 1 ? 25 : 30;
      times.push_back(((n[6] + 16 * (n[7] & 1)) * 3600 + (n[4] + 16 * n[5]) * 60 + n[2] + 16 * n[3]) * fps + n[0] +
                      16 * n[1]);
      next = 0;
    }
  }
  return times;
}

TEST_F(GeneratorTest, QuarterFramesLeaveAtFieldEdgesAndAQuarterFrameLaterAndTheTimeKeepsPace) {
  plat::ScriptedUartPeer* peer = Peer(7);
  Start();
  Share();
  Generate(25, 1, 2, 3, 4);
  VideoOn();
  const std::vector<Arrival> a = Run(peer, 400);  // twenty fields
  ASSERT_GE(a.size(), 38u);
  // Two pieces a field: the even one at the field's edge, the odd one 10 ms later.
  for (std::size_t i = 1; i < a.size(); ++i) {
    EXPECT_NEAR(double(a[i].us - a[i - 1].us), 10000.0, 150.0) << i;
    EXPECT_EQ(a[i].data >> 4, ((a[i - 1].data >> 4) + 1) % 8) << i;
  }
  int code = -1;
  const std::vector<int> times = Sequences(a, &code);
  ASSERT_GE(times.size(), 4u);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(times[0], 25 * 3723 + 4);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 2) << i;  // a frame per two fields
}

TEST_F(GeneratorTest, ThirtyDropSkipsTheFirstTwoLabelsOfMinutesButEveryTenth) {
  plat::ScriptedUartPeer* peer = Peer(7);
  Start();
  Share();
  Generate(29, 0, 0, 59, 24);  // 00:00:59;24
  VideoOn(60000, 1001);
  const std::vector<Arrival> a = Run(peer, 300);
  for (std::size_t i = 1; i < a.size(); ++i) {
    EXPECT_NEAR(double(a[i].us - a[i - 1].us), 8341.7, 200.0) << i;  // half of 16.683 ms
  }
  int code = -1;
  const std::vector<int> labels = Sequences(a, &code);
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(code, 2);
  // 59;24, 59;26, 59;28, then 01:00;02 (;00 and ;01 do not exist), 01:00;04 ...
  EXPECT_EQ(labels[0], 59 * 30 + 24);
  EXPECT_EQ(labels[1], 59 * 30 + 26);
  EXPECT_EQ(labels[2], 59 * 30 + 28);
  EXPECT_EQ(labels[3], 60 * 30 + 2);
  for (std::size_t i = 1; i < labels.size(); ++i) {
    EXPECT_EQ(int(DropLabelToFrames(uint32_t(labels[i])) - DropLabelToFrames(uint32_t(labels[i - 1]))), 2) << i;
  }
  // At ten minutes nothing is skipped: two labels on across the minute, not four.
  Generate(29, 0, 9, 59, 26);
  std::vector<int> tenth;
  for (int l : Sequences(Run(peer, 300), &code)) {
    if (l >= 10 * 1800 - 10) tenth.push_back(l);
  }
  ASSERT_GE(tenth.size(), 3u);
  EXPECT_LT(tenth.front(), 10 * 1800);
  EXPECT_GE(tenth.back(), 10 * 1800);
  for (std::size_t i = 1; i < tenth.size(); ++i) EXPECT_EQ(tenth[i] - tenth[i - 1], 2) << i;
}

}  // namespace
