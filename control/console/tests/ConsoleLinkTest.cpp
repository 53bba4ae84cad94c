// The console link's receive side: the packets of each revision into key words and
// wheel movements, the revision reports, the key queue's limit, the order of decoding
// and notice, and the receive callback.
#include <gtest/gtest.h>

#include <vector>

#include "control/console/CommStreamProcessor.h"
#include "control/console/tests/ConsoleTestSupport.h"

namespace {

using consoletest::LogLines;
using consoletest::SwitchPacket;
using consoletest::WheelPacket;

using consoletest::kMarker;
using consoletest::kRelease;

// Decoding runs on the calling thread, since no port is opened in this file's tests, so the
// results of every byte are ready when the call returns. The half-received packet lives in the
// link, not here.
void Feed(CommStreamProcessor& link, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) link.ReceiveByte(b);
}

// Zero doubles as the queue's "empty" answer, so the loop stops at it. Draining everything means a
// later check sees just the keys fed after this call, and an empty vector means that no key was
// queued.
std::vector<uint32_t> Keys(CommStreamProcessor& link) {
  std::vector<uint32_t> keys;
  for (uint32_t k = link.PopConsoleKey(); k != 0; k = link.PopConsoleKey()) keys.push_back(k);
  return keys;
}

// In the two-byte packets the first byte's low bits sit above the seven bits of the second: A9h
// 05h is switch 128 + 5 = 133, outside the table, while A8h 05h is switch 5 and gives 178 with the
// marker. Revision 3's buttons arrive as a bit set instead, so repeating A0h 21h adds no press,
// and clearing a bit with A0h 01h queues no release.
TEST(ConsoleLink, SwitchesBecomeKeyWordsByTheRevisionsTables) {
  const struct {
    const char* what;
    int revision;
    std::vector<uint8_t> bytes;
    // In queue order; an empty list means that the bytes must yield no key word at all.
    std::vector<uint32_t> keys;
  } cases[] = {
      {"switch 5 pressed", 5, {0xA8, 0x05}, {178 | kMarker}},
      {"switch 5 released", 5, {0xB8, 0x05}, {178 | kMarker | kRelease}},
      {"revision 4 shares revision 5's table", 4, {0xA8, 0x05}, {178 | kMarker}},
      {"switches from 40 on carry no marker", 5, {0xA8, 0x2C}, {220}},
      {"remapped codes lose the marker", 5, {0xA8, 0x08}, {160}},
      {"a remapped release keeps its bit", 5, {0xB8, 0x1D}, {128 | kRelease}},
      {"203 is no key", 5, {0xA8, 0x18}, {}},
      {"switches above 127 are ignored", 5, {0xA9, 0x05}, {}},
      {"switch 64 on revision 5", 5, {0xA8, 0x40}, {212}},
      {"switch 64 on revision 6", 6, {0xA8, 0x40}, {248}},
      {"switch 104 on revision 6", 6, {0xA8, 0x68}, {212}},
      {"switch 64 on revision 7", 7, {0xA8, 0x40}, {}},
      {"switch 48 on revision 7", 7, {0xA8, 0x30}, {}},
      {"switch 56 on revision 7", 7, {0xA8, 0x38}, {232}},
      {"a new packet start drops a half packet", 5, {0xA8, 0xA8, 0x05}, {178 | kMarker}},
      {"bytes before a packet start are ignored", 5, {0x05, 0x10, 0xA8, 0x05}, {178 | kMarker}},
      {"revision 3 keys", 3, {0xA8, 0x05}, {193 | kMarker}},
      {"revision 3 key numbers from 32 are ignored", 3, {0xA8, 0x20}, {}},
      {"revision 3 buttons press 187 and 201 when newly set", 3, {0xA0, 0x21, 0xA0, 0x21, 0xA0, 0x01},
       {187 | kMarker, 201 | kMarker}},
      {"no keys on revision 1", 1, {0x80, 0xA8, 0x05, 0x00, 0x00}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh link for each row keeps a half packet or remembered button bits from reaching the
    // next one.
    CommStreamProcessor link;
    link.SetConsoleRevision(c.revision);
    Feed(link, c.bytes);
    EXPECT_EQ(Keys(link), c.keys);
  }
}

// Switch 64 shows which table is in use: it gives 212 on revision 5 but 248 on revision 6, with no
// call to SetConsoleRevision in between.
TEST(ConsoleLink, ARevisionReportSwitchesTheTablesAtOnce) {
  LogLines log;
  CommStreamProcessor link;
  ASSERT_EQ(5, link.GetConsoleRevision());
  Feed(link, {0xE0, 0x0B});
  EXPECT_EQ(6, link.GetConsoleRevision());
  Feed(link, SwitchPacket(64, true));
  EXPECT_EQ(Keys(link), std::vector<uint32_t>{248});
  Feed(link, {0xE0, 0x0C});
  EXPECT_EQ(7, link.GetConsoleRevision());
  Feed(link, {0xE0, 0x0A});
  EXPECT_EQ(5, link.GetConsoleRevision());
  // An unknown report value is logged and leaves the current revision standing.
  Feed(link, {0xE0, 0x09});
  EXPECT_EQ(5, link.GetConsoleRevision());
  EXPECT_EQ(1, log.Count("unknown DRAVO revision"));
  // Revision 3 and the five-byte revisions take no reports.
  link.SetConsoleRevision(3);
  Feed(link, {0xE0, 0x0B});
  EXPECT_EQ(3, link.GetConsoleRevision());
}

TEST(ConsoleLink, TheKeyQueueHoldsFifteenKeys) {
  LogLines log;
  CommStreamProcessor link;
  // Repeated presses without a release are not merged, so sixteen packets ask for sixteen places:
  // fifteen are kept and one is refused with a log line.
  for (int i = 0; i < 16; ++i) Feed(link, SwitchPacket(5, true));
  EXPECT_EQ(1, log.Count("KEYBOARD OVERRUN"));
  EXPECT_EQ(Keys(link), std::vector<uint32_t>(15, 178 | kMarker));
  // Room again once taken.
  Feed(link, SwitchPacket(5, false));
  EXPECT_EQ(Keys(link), std::vector<uint32_t>{178 | kMarker | kRelease});
}

// A packet of revisions 4 to 7 names its axes in the first byte and carries their seven-bit values
// after it, with each top bit kept in the first byte. 81h 7Ch is thus FCh, or -4 in x; 8Ah 7Bh is
// FBh, or -5 in y, which is handed out as 5.
TEST(ConsoleLink, WheelPacketsOfEachRevision) {
  const struct {
    const char* what;
    int revision;
    std::vector<uint8_t> bytes;
    int x, y;  // as TakeConsoleMovement gives them (y negated)
  } cases[] = {
      {"x forward", 5, WheelPacket(4), 4, 0},
      {"x back: bit 0 of the first byte is bit 7", 5, {0x81, 0x7C}, -4, 0},
      {"y", 5, {0x88, 0x05}, 0, -5},
      {"y with its high bit", 5, {0x8A, 0x7B}, 0, 5},
      {"z is not used", 5, {0x90, 0x05}, 0, 0},
      {"x, y and z in one packet", 5, {0x9B, 0x7E, 0x7E, 0x11}, -2, 2},
      {"movements add up", 6, {0x80, 0x01, 0x80, 0x02, 0x81, 0x7F}, 2, 0},
      {"a key packet carries no movement", 5, {0xA8, 0x05}, 0, 0},
      {"revision 3 moves as 4 to 7", 3, {0x80, 0x09}, 9, 0},
      {"revision 0: x and y", 0, {0x80, 0x05, 0xFB, 0x00, 0x00}, 5, 5},
      {"revision 2: x only", 2, {0x83, 0xFB, 0x05, 0x00, 0x00}, -5, 0},
      {"revision 8: the first byte again starts over", 8, {0x80, 0x05, 0x80, 0x06, 0x07, 0x08, 0x09}, 6, 0},
      {"above 9: as revision 8", 10, {0x86, 0x7F, 0, 0, 0}, 127, 0},
      {"a five-byte packet starts at 80h to 87h only", 8, {0x88, 0x05, 0x80, 0x02, 0, 0, 0}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommStreamProcessor link;
    link.SetConsoleRevision(c.revision);
    Feed(link, c.bytes);
    // Starting from 99 shows that both outputs are written, as zeros, even when the call returns
    // false.
    int32_t x = 99, y = 99;
    // The expected return value comes from the row itself: true when either axis moved.
    EXPECT_EQ(c.x != 0 || c.y != 0, link.TakeConsoleMovement(x, y));
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
    EXPECT_FALSE(link.TakeConsoleMovement(x, y)) << "the ring is empty once taken";
  }
}

// The turn is applied while decoding, from the state of the rotate key at that moment, and not
// when the GUI side takes the key.
TEST(ConsoleLink, TheRotateKeyTurnsTheWheel) {
  CommStreamProcessor link;
  Feed(link, SwitchPacket(35, true));  // key 213
  EXPECT_EQ(Keys(link), std::vector<uint32_t>{213 | kMarker});
  Feed(link, WheelPacket(4));  // stored as (0, -4)
  int32_t x = 0, y = 0;
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(4, y);
  // This release stays in the key queue untaken, yet the next wheel packet already moves x again.
  Feed(link, SwitchPacket(35, false));
  Feed(link, WheelPacket(4));
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(4, x);
  EXPECT_EQ(0, y);
  // Revision 3's buttons carry the flag in bit 4.
  link.SetConsoleRevision(3);
  // Both packets go in one feed: bit 4 of the button byte is set first, so the following 3 counts
  // in x come out as 3 in y.
  Feed(link, {0xA0, 0x10, 0x80, 0x03});
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(3, y);
}

TEST(ConsoleLink, TheNoticeComesOnceTheByteIsDecoded) {
  // A GUI thread that looks at once finds the key and the movement of the packet's
  // last byte.
  struct Looker : ConsoleNotify {
    explicit Looker(CommStreamProcessor& l) : link(l) {}
    // Runs inside ReceiveByte, after the decoding step. Taking one key for each notice is enough
    // here, because a packet completes at most one key.
    void ConsoleByteReceived() override {
      ++notices;
      if (const uint32_t k = link.PopConsoleKey()) keys.push_back(k);
      int32_t x = 0, y = 0;
      if (link.TakeConsoleMovement(x, y)) moves.push_back(x);
    }
    // Held by reference, so the link must outlive the looker; it is declared first in the test for
    // that reason.
    CommStreamProcessor& link;
    int notices = 0;
    std::vector<uint32_t> keys;
    std::vector<int32_t> moves;
  };
  CommStreamProcessor link;
  Looker looker(link);
  link.SetConsoleNotifyWindow(&looker);
  Feed(link, SwitchPacket(5, true));
  Feed(link, WheelPacket(-3));
  // Two packets of two bytes give four notices: one comes for each byte, even for a first byte
  // that completes nothing.
  EXPECT_EQ(4, looker.notices);
  EXPECT_EQ(looker.keys, std::vector<uint32_t>{178 | kMarker});
  EXPECT_EQ(looker.moves, std::vector<int32_t>{-3});
  // Without the notify interface the "bytes received" event is set instead.
  link.SetConsoleNotifyWindow(nullptr);
  // The four earlier bytes went to the notify interface and left the event unset. A timeout of 0
  // polls without blocking.
  EXPECT_FALSE(link.WaitForReceivedBytes(0));
  Feed(link, {0x00});
  EXPECT_TRUE(link.WaitForReceivedBytes(0));
  EXPECT_FALSE(link.WaitForReceivedBytes(0)) << "the event resets when waited for";
  EXPECT_EQ(4, looker.notices);
  // The count covers bytes announced either way: four through the interface and one through the
  // event.
  EXPECT_EQ(5u, link.GetReceivedCount());
}

TEST(ConsoleLink, AReceiveCallbackTakesTheBytesInsteadOfTheDecoder) {
  CommStreamProcessor link;
  std::vector<uint8_t> got;
  // The lambda captures nothing, so it can serve as a plain function; the vector reaches it
  // through the data pointer and must live until the callback is removed.
  link.SetReceiveCallback([](void* data, uint8_t b) { static_cast<std::vector<uint8_t>*>(data)->push_back(b); },
                          &got);
  Feed(link, SwitchPacket(5, true));
  EXPECT_EQ(got, (std::vector<uint8_t>{0xA8, 0x05}));
  // The decoder saw neither byte, so the complete switch packet left no key behind.
  EXPECT_EQ(0u, link.PopConsoleKey());
  link.SetReceiveCallback(nullptr, nullptr);
  Feed(link, SwitchPacket(5, true));
  EXPECT_EQ(178 | kMarker, link.PopConsoleKey());
  // Still the first two bytes: after the callback is removed, the second packet goes to the
  // decoder alone.
  EXPECT_EQ(2u, got.size());
}

}  // namespace
