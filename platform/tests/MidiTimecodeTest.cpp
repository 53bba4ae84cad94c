// MIDI timecode and machine control bytes, the receiver's assembly of them, and the
// MIDI ports: raw bytes over a pty always, the sequencer where the machine has one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "platform/MidiPort.h"
#include "platform/MidiTimecode.h"

using namespace plat;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<MidiReceiver::Event> Feed(MidiReceiver& r, const Bytes& bytes) {
  std::vector<MidiReceiver::Event> out;
  for (uint8_t b : bytes) {
    MidiReceiver::Event e = r.Take(b);
    if (e.kind != MidiReceiver::Kind::kNone) out.push_back(e);
  }
  return out;
}

}  // namespace

// From the MIDI timecode and MMC tables: the bytes as sent.
TEST(MidiTimecodeTest, MessagesAreByteExact) {
  MtcTime t;
  t.hours = 1, t.rateCode = MtcRateCode(25, false);
  const std::array<uint8_t, 16> qf = MtcQuarterFrames(t);
  EXPECT_EQ(Bytes(qf.begin(), qf.end()),
            (Bytes{0xF1, 0x00, 0xF1, 0x10, 0xF1, 0x20, 0xF1, 0x30, 0xF1, 0x40, 0xF1, 0x50, 0xF1, 0x61, 0xF1, 0x72}));
  MtcTime u{23, 59, 58, 29, MtcRateCode(30, true)};
  const std::array<uint8_t, 16> qf2 = MtcQuarterFrames(u);
  EXPECT_EQ(Bytes(qf2.begin(), qf2.end()),
            (Bytes{0xF1, 0x0D, 0xF1, 0x11, 0xF1, 0x2A, 0xF1, 0x33, 0xF1, 0x4B, 0xF1, 0x53, 0xF1, 0x67, 0xF1, 0x75}));
  EXPECT_EQ(MtcFullFrame(u), (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x57, 59, 58, 29, 0xF7}));
  EXPECT_EQ(MmcLocate(1, 2, 3, 4, 0), (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 1, 2, 3, 4, 0, 0xF7}));
  EXPECT_EQ(MmcCommand(2), (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}));
  const Bytes armed = MmcRecordReady(0x7);  // tracks 0, 1 and 2
  EXPECT_EQ(armed, (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x60, 0x01, 0, 0, 0, 0xF7}));
  // Track 29 is bit 6 of r4; tracks above 29 are not sent.
  EXPECT_EQ(MmcRecordReady(uint64_t(1) << 29)[12], 0x40);
  EXPECT_EQ(MmcRecordReady(uint64_t(1) << 30), MmcRecordReady(0));
  for (int code = 0; code < 4; ++code) {
    int fps;
    bool drop;
    MtcRateOf(code, &fps, &drop);
    EXPECT_EQ(MtcRateCode(fps, drop), code);
  }
}

TEST(MidiTimecodeTest, ReceiverAssemblesQuarterFramesInOrderOnly) {
  MidiReceiver r;
  MtcTime t{1, 0, 0, 0, 1};
  const std::array<uint8_t, 16> qf = MtcQuarterFrames(t);
  // A run that starts in the middle completes nothing until a run from piece 0.
  Bytes bytes(qf.begin() + 8, qf.end());
  EXPECT_TRUE(Feed(r, bytes).empty());
  bytes.assign(qf.begin(), qf.end());
  std::vector<MidiReceiver::Event> events = Feed(r, bytes);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MidiReceiver::Kind::kQuarterFrameTime);
  EXPECT_EQ(events[0].time.hours, 1);
  EXPECT_EQ(events[0].time.rateCode, 1);
  // A piece lost in the middle spoils that run; real-time bytes between do not.
  bytes.assign(qf.begin(), qf.end());
  bytes.erase(bytes.begin() + 6, bytes.begin() + 8);
  EXPECT_TRUE(Feed(r, bytes).empty());
  bytes.assign(qf.begin(), qf.end());
  bytes.insert(bytes.begin() + 5, 0xF8);
  bytes.insert(bytes.begin() + 9, 0xFE);
  EXPECT_EQ(Feed(r, bytes).size(), 1u);
  EXPECT_EQ(r.GetActiveSensing(), 1);
}

TEST(MidiTimecodeTest, ReceiverSysExMessages) {
  MidiReceiver r;
  struct Case {
    Bytes bytes;
    MidiReceiver::Kind kind;
    int hours, command, device;
  };
  const Case cases[] = {
      {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 2, 3, 4, 0xF7}, MidiReceiver::Kind::kFullFrame, 1, 0, 0},
      // A locate whose hours carry the time-code type bits: the hour is the low five bits.
      {{0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x61, 2, 3, 4, 5, 0xF7}, MidiReceiver::Kind::kLocate, 1, 0, 0x10},
      {{0xF0, 0x7F, 0x10, 0x06, 0x03, 0xF7}, MidiReceiver::Kind::kMmcCommand, 0, 3, 0x10},
      {{0xF0, 0x7F, 0x10, 0x06, 0x09, 0x01, 0xF7}, MidiReceiver::Kind::kUnknownSysEx, 0, 0, 0x10},
  };
  for (const Case& c : cases) {
    std::vector<MidiReceiver::Event> events = Feed(r, c.bytes);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, c.kind);
    if (c.kind == MidiReceiver::Kind::kFullFrame || c.kind == MidiReceiver::Kind::kLocate) {
      EXPECT_EQ(events[0].time.hours, c.hours);
      EXPECT_EQ(events[0].time.minutes, 2);
      EXPECT_EQ(events[0].time.frames, 4);
    }
    if (c.kind == MidiReceiver::Kind::kMmcCommand) {
      EXPECT_EQ(events[0].command, c.command);
    }
    EXPECT_EQ(events[0].device, c.kind == MidiReceiver::Kind::kFullFrame ? 0 : c.device);
  }
  // The record-ready bitmap back into tracks.
  std::vector<MidiReceiver::Event> events = Feed(r, MmcRecordReady(0x7 | uint64_t(1) << 20 | uint64_t(1) << 29));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tracks, 0x7 | uint64_t(1) << 20 | uint64_t(1) << 29);
}

// A SysEx of 51 bytes or more is dropped before a byte goes past the 50-byte buffer,
// and what follows is read as usual.
TEST(MidiTimecodeTest, OversizeSysExIsDropped) {
  MidiReceiver r;
  Bytes longer = {0xF0, 0x7F, 0x10, 0x06};
  longer.resize(400, 0x01);
  longer.push_back(0xF7);
  std::vector<MidiReceiver::Event> events = Feed(r, longer);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MidiReceiver::Kind::kOverflow);
  Bytes exactly(50, 0x01);
  exactly[0] = 0xF0;
  exactly[49] = 0xF7;
  events = Feed(r, exactly);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MidiReceiver::Kind::kUnknownSysEx);
  events = Feed(r, MmcCommand(1));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MidiReceiver::Kind::kMmcCommand);
}

TEST(MidiPortTest, RawBytesOverAPty) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string error;
  std::unique_ptr<MidiPort> port = OpenRawMidiPort(ptsname(master), &error);
  ASSERT_TRUE(port) << error;
  // The pty's line discipline must pass bytes as they are.
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  tcgetattr(port->GetPollDescriptor(), &t);
  cfmakeraw(&t);
  tcsetattr(port->GetPollDescriptor(), TCSANOW, &t);
  const Bytes locate = MmcLocate(1, 2, 3, 4, 0);
  ASSERT_TRUE(port->Send(locate.data(), locate.size()));
  Bytes got(64);
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  got.resize(size_t(read(master, got.data(), got.size())));
  EXPECT_EQ(got, locate);
  const std::array<uint8_t, 16> qf = MtcQuarterFrames(MtcTime{});
  ASSERT_EQ(write(master, qf.data(), qf.size()), 16);
  Bytes in;
  for (int i = 0; i < 100 && in.size() < 16; ++i) {
    pollfd q{port->GetPollDescriptor(), POLLIN, 0};
    poll(&q, 1, 50);
    ASSERT_TRUE(port->Receive(in));
  }
  EXPECT_EQ(in, Bytes(qf.begin(), qf.end()));
  port.reset();
  close(master);
  EXPECT_FALSE(OpenRawMidiPort("/nonexistent/midi", &error));
  EXPECT_NE(error.find("/nonexistent/midi"), std::string::npos);
}

TEST(MidiPortTest, SequencerPortAndList) {
  std::string error;
  std::unique_ptr<MidiPort> port = OpenSequencerMidiPort("MIDI 1", &error);
  MidiPortList& list = MidiPortList::Get();
  list.CloseAllMidiPorts();
  list.EnumerateMidiPorts();
  if (!port) {
    EXPECT_TRUE(list.GetInputs().empty());
    EXPECT_TRUE(list.GetOutputs().empty());
    GTEST_SKIP() << "no ALSA sequencer on this machine: " << error;
  }
  bool found = false;
  for (const MidiPortInfo& i : list.GetInputs()) found = found || i.name == "orvixzet:MIDI 1";
  EXPECT_TRUE(found);
  const std::size_t inputs = list.GetInputs().size();
  list.EnumerateMidiPorts();
  EXPECT_EQ(list.GetInputs().size(), 2 * inputs);
  list.CloseAllMidiPorts();
  EXPECT_TRUE(list.GetInputs().empty());
}
