// The console link over a pty as its serial device: the line it opens, the LED
// commands and revision 9 frames it sends, the replies to the console's read
// requests, and what it does when the line goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "control/console/CommStreamProcessor.h"
#include "control/console/tests/ConsoleTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

using consoletest::Frame;
using consoletest::LedColours;
using consoletest::LogLines;
using consoletest::PtyPeer;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSentinel = 0x55;  // colour 5: never part of an LED command

// Members are destroyed in reverse order, so the link goes first, while the peer and the log still
// exist.
struct LinkOnPty : ::testing::Test {
  void Open(int revision, int baud = 1200) {
    link.SetConsoleRevision(revision);
    // A failed ASSERT leaves this helper only; the test body runs on.
    ASSERT_TRUE(link.OpenConsolePort(peer.Path(), baud));
  }
  /// What the link sent up to the sentinel queued after it.
  Bytes Sent() {
    // With a known last byte, a test can show that nothing was sent without waiting for a
    // time-out.
    link.QueueConsoleByte(kSentinel);
    return peer.ReadUntil(kSentinel);
  }
  LogLines log;
  PtyPeer peer;
  CommStreamProcessor link;
};

TEST_F(LinkOnPty, TheLineIsRaw8N1AtTheRateAsked) {
  Open(5);
  termios t{};
  ASSERT_EQ(0, tcgetattr(peer.Fd(), &t));
  EXPECT_EQ(speed_t(B1200), cfgetospeed(&t));
  EXPECT_EQ(tcflag_t(CS8), t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(link.IsOpened());
  // The device is this link's alone.
  CommStreamProcessor second;
  EXPECT_FALSE(second.OpenConsolePort(peer.Path(), 1200));
  EXPECT_TRUE(log.Has("in use by another program"));
  link.CloseConsolePort();
  EXPECT_FALSE(link.IsOpened());
  log.Clear();
  // The same path opens again, so the close gave the device up. 4800 is a rate termios knows, but
  // the link does not take it.
  ASSERT_TRUE(link.OpenConsolePort(peer.Path(), 4800));
  EXPECT_TRUE(log.Has("Unknown baud rate 4800, using 9600"));
  ASSERT_EQ(0, tcgetattr(peer.Fd(), &t));
  EXPECT_EQ(speed_t(B9600), cfgetospeed(&t));
}

TEST_F(LinkOnPty, ADeviceThatCannotBeOpenedLeavesTheLinkWithout) {
  const struct {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"no such device", "/nonexistent/console", "No such file"},
      {"not a serial device", "/dev/null", "not a serial device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    EXPECT_FALSE(link.OpenConsolePort(c.path, 1200));
    EXPECT_FALSE(link.IsOpened());
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    EXPECT_TRUE(log.Has("Couldn't open comm port"));
    EXPECT_TRUE(log.Has("Operating without DSP communication"));
  }
  // LED bytes stay queued, unsent.
  EXPECT_TRUE(link.SetConsoleLed(3, 4));
  link.FlushConsoleLeds();
  // One LED makes a two-byte command, and the flush without a port leaves it in the queue.
  EXPECT_EQ(2u, link.GetQueuedOutput());
}

// The first byte is C0h plus the LED's address; the second holds the run length less one in its
// high four bits and the colour in the low four. Eight LEDs from 0 in colour 1 give C0h 71h. Runs
// follow addresses: on revision 6, LED 32 sits at address 40, so 31 and 32 fall into separate
// runs. In the revision 8 cases the LEDs are bits of shared indicator bytes, and the second byte
// holds those bits.
TEST_F(LinkOnPty, FlushedLedsGoOutAsRunsOfOneColour) {
  const struct {
    const char* what;
    int revision;
    std::vector<std::pair<int, int>> leds;  // LED, colour
    Bytes sent;
  } cases[] = {
      {"LEDs 0 to 7 in colour 1", 5, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, {0xC0, 0x71}},
      {"LED 3 alone in colour 4", 5, {{3, 4}}, {0xC3, 0x04}},
      {"a run is at most 8 long", 5, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}},
       {0xC0, 0x72, 0xC8, 0x12}},
      {"a colour change ends a run", 5, {{0, 1}, {1, 1}, {2, 8}}, {0xC0, 0x11, 0xC2, 0x08}},
      {"a gap ends a run", 5, {{4, 1}, {6, 1}}, {0xC4, 0x01, 0xC6, 0x01}},
      {"the latest colour of an LED counts", 5, {{5, 1}, {5, 0}}, {0xC5, 0x00}},
      {"revision 5 has no LED 32", 5, {{32, 1}}, {}},
      {"auxiliary LEDs on revision 6", 6, {{30, 1}, {31, 1}, {32, 1}, {33, 1}}, {0xDE, 0x11, 0xE8, 0x11}},
      {"revision 7 addresses LEDs 8 to 15 from 16", 7, {{6, 1}, {7, 1}, {8, 1}, {9, 1}},
       {0xC6, 0x11, 0xD0, 0x11}},
      {"revision 7 has no LEDs 16 to 31", 7, {{20, 1}, {39, 8}}, {0xEF, 0x08}},
      {"revision 8 indicator bit", 8, {{40, 1}}, {0xE9, 0x01}},
      {"revision 8 indicator bits of two bytes", 8, {{32, 1}, {53, 1}}, {0xEB, 0x02, 0xEE, 0x08}},
      {"revision 8 has no indicator 33", 8, {{33, 1}}, {}},
      {"revision 3 has no LEDs", 3, {{0, 1}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own link and line, so no colour or unsent byte carries over.
    CommStreamProcessor one;
    PtyPeer pty;
    one.SetConsoleRevision(c.revision);
    ASSERT_TRUE(one.OpenConsolePort(pty.Path(), 1200));
    for (const auto& [led, colour] : c.leds) one.SetConsoleLed(led, colour);
    one.FlushConsoleLeds();
    one.QueueConsoleByte(kSentinel);
    EXPECT_EQ(pty.ReadUntil(kSentinel), c.sent);
    // Flushed LEDs are not sent again.
    one.FlushConsoleLeds();
    one.QueueConsoleByte(kSentinel);
    EXPECT_TRUE(pty.ReadUntil(kSentinel).empty());
  }
}

TEST_F(LinkOnPty, BadColoursAndIndicatorsNoColourCanCarry) {
  Open(8);
  EXPECT_FALSE(link.SetConsoleLed(3, 3));
  EXPECT_TRUE(log.Has("E1: led colour :3"));
  // Two bits of one indicator byte make a value that is not a colour.
  EXPECT_TRUE(link.SetConsoleLed(40, 1));
  // LEDs 40 and 41 are bits 0 and 1 of one byte, so both on make 3; turning 41 off brings it back
  // to 1, which can be sent.
  EXPECT_TRUE(link.SetConsoleLed(41, 1));
  EXPECT_TRUE(log.Has("L5:33 c:1"));
  EXPECT_TRUE(log.Has("L6:33 c:3"));
  link.FlushConsoleLeds();
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(log.Has("E: aux led colour :3"));
  EXPECT_TRUE(link.SetConsoleLed(41, 0));
  EXPECT_TRUE(log.Has("L6:33 c:1"));
  link.FlushConsoleLeds();
  EXPECT_EQ(Sent(), (Bytes{0xE9, 0x01}));
}

// Each SetConsoleLed sends its frame at once, without a flush. LEDs 36 to 59 start at 115h, eight
// to a register: 59 - 36 = 23 is bit 7 of the third, 117h. LEDs 60 to 99 count the same way from
// 110h.
TEST_F(LinkOnPty, Revision9SendsAFramePerLed) {
  Open(9, 19200);
  const struct {
    const char* what;
    int led;
    int colour;
    Bytes frame;
  } cases[] = {
      {"LED 3 in colour 4: colour code 2", 3, 4, Frame(0, 0x123, {0x02})},
      {"LED 0 in colour 2: colour code 1", 0, 2, Frame(0, 0x120, {0x01})},
      {"LED 34 in colour 8: colour code 3", 34, 8, Frame(0, 0x142, {0x03})},
      {"LED 40: bit 4 of 115h", 40, 1, Frame(64, 0x115, {0x14})},
      {"LED 59 off: bit 7 of 117h", 59, 0, Frame(64, 0x117, {0x07})},
      {"LED 60: bit 0 of 110h", 60, 8, Frame(64, 0x110, {0x10})},
      {"LED 99: bit 7 of 114h", 99, 1, Frame(64, 0x114, {0x17})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(link.SetConsoleLed(c.led, c.colour));
    EXPECT_EQ(peer.Read(c.frame.size()), c.frame);
  }
  EXPECT_FALSE(link.SetConsoleLed(35, 1));
  EXPECT_FALSE(link.SetConsoleLed(100, 1));
  link.FlushConsoleLeds();  // nothing on revision 9
  link.SetUpRegisterLink();  // the read request for the revision register
  // Had the refused LEDs or the flush sent anything, those bytes would come first and the
  // comparison would fail.
  EXPECT_EQ(peer.Read(6), Frame(128, 0xFF00, {0x02}));
}

TEST_F(LinkOnPty, Revision9ReadRequestsAreAnswered) {
  Open(9, 19200);
  ASSERT_TRUE(link.SetConsoleLed(1, 8));
  ASSERT_TRUE(link.SetConsoleLed(37, 1));
  // Takes the two six-byte LED frames off the line, so the next read starts at the reply.
  peer.Read(12);
  peer.Write(Frame(128, 0x120, {0x03}));
  // Three registers from LED 0: only LED 1 is lit, and colour 8 reads as code 3.
  EXPECT_EQ(peer.Read(8), Frame(32, 0x120, {0x00, 0x03, 0x00}));
  peer.Write(Frame(128, 0x115, {0x01}));
  EXPECT_EQ(peer.Read(6), Frame(32, 0x115, {0x02}));
  // A register without a value is not answered.
  peer.Write(Frame(128, 0x100, {0x01}));
  EXPECT_TRUE(log.WaitFor("YP_RCV read of 0100: no such register"));
  // Keys keep coming through the same line.
  peer.Write(Frame(64, 0x101, {0x10}));
  uint32_t key = 0;
  // Keys arrive on the reader thread, so the test polls, for about four seconds at most.
  for (int i = 0; i < 2000 && key == 0; ++i) {
    key = link.PopConsoleKey();
    if (key == 0) ::usleep(2000);
  }
  // Register 101h is bank 1, whose bit 0 has code 178 and is marked.
  EXPECT_EQ(178u | 0x600u, key);
}

TEST_F(LinkOnPty, ALineThatHangsUpIsOpenedAgain) {
  Open(5);
  peer.Hangup();
  EXPECT_TRUE(log.WaitFor("Invalid handle value"));
  EXPECT_TRUE(log.Has("the line hung up") || log.Has("the device is gone")) << log.Text();
  link.CloseConsolePort();
  // A device that comes back is taken again.
  log.Clear();
  ScopedTempFolder folder("orvix-console");
  // The symlink keeps one path for the link to reopen while the pty behind it changes.
  const std::filesystem::path linkPath = folder / "console";
  PtyPeer first;
  std::filesystem::create_symlink(first.Path(), linkPath);
  ASSERT_TRUE(link.OpenConsolePort(linkPath.string(), 1200));
  first.Hangup();
  ASSERT_TRUE(log.WaitFor("Invalid handle value"));
  PtyPeer second;
  // create_symlink fails if the name exists, so the old one goes first.
  std::filesystem::remove(linkPath);
  std::filesystem::create_symlink(second.Path(), linkPath);
  ASSERT_TRUE(log.WaitFor("open again"));
  link.QueueConsoleByte(0xC3);
  EXPECT_EQ(second.Read(1), Bytes{0xC3});
  // The link is a fixture member and outlives the folder and the ptys declared here, so it is
  // closed before they go.
  link.CloseConsolePort();
}

}  // namespace
