// The revision 9 console's framed registers as the link receives them: key switch
// bits, the wheel, the revision register, and the frames dropped for their sum, their
// form, their length or their age.
#include <gtest/gtest.h>

#include <vector>

#include "base/Clock.h"
#include "control/console/CommStreamProcessor.h"
#include "control/console/ConsoleRegisterLink.h"
#include "control/console/tests/ConsoleTestSupport.h"

namespace {

using consoletest::Frame;
using consoletest::LogLines;

using consoletest::kMarker;
using consoletest::kRelease;

struct Revision9 : ::testing::Test {
  Revision9() { link.SetConsoleRevision(9); }
  void Feed(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) link.ReceiveByte(b);
  }
  std::vector<uint32_t> Keys() {
    std::vector<uint32_t> keys;
    for (uint32_t k = link.PopConsoleKey(); k != 0; k = link.PopConsoleKey()) keys.push_back(k);
    return keys;
  }
  ScopedManualClock clock;
  LogLines log;
  CommStreamProcessor link;
};

TEST_F(Revision9, KeySwitchBitsBecomeKeys) {
  const struct {
    const char* what;
    std::vector<uint8_t> frame;
    std::vector<uint32_t> keys;
  } cases[] = {
      {"bank 1 bit 0 pressed", Frame(64, 0x101, {0x10}), {178 | kMarker}},
      {"bank 1 bit 0 released", Frame(64, 0x101, {0x00}), {178 | kMarker | kRelease}},
      {"bank 1 bit 2 carries no marker", Frame(64, 0x101, {0x12}), {150}},
      {"several bits in one frame", Frame(64, 0x105, {0x10, 0x17}), {217 | kMarker, 224 | kMarker}},
      {"bank 13 bit 5 carries the marker", Frame(64, 0x10D, {0x15}), {202 | kMarker}},
      {"bank 13 bit 4 does not", Frame(64, 0x10D, {0x14}), {48}},
      {"an unused bit is no key", Frame(64, 0x109, {0x10}), {}},
      {"its release still counts", Frame(64, 0x109, {0x00}), {kRelease}},
      {"bits of an LED register are no keys", Frame(64, 0x115, {0x10}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(c.frame);
    EXPECT_EQ(Keys(), c.keys);
  }
  EXPECT_EQ(9, link.GetConsoleRevision());
}

TEST_F(Revision9, TheWheelRegisterMovesXOrWithTheRotateKeyY) {
  int32_t x = 0, y = 0;
  Feed(Frame(0, 0x160, {0x85}));
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(5, x);
  Feed(Frame(0, 0x160, {0x05}));
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(-5, x);
  EXPECT_TRUE(log.Has("ETR x:5 y:0 b:085"));
  Feed(Frame(64, 0x100, {0x11}));  // bank 0 bit 1: key 213
  EXPECT_EQ(Keys(), std::vector<uint32_t>{213 | kMarker});
  Feed(Frame(0, 0x160, {0x83}));
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(3, y);
  // Register values from an address below the wheel reach it when the frame covers it.
  Feed(Frame(64, 0x100, {0x01}));
  Keys();
  Feed(Frame(32, 0x15F, {0x00, 0x82}));
  ASSERT_TRUE(link.TakeConsoleMovement(x, y));
  EXPECT_EQ(2, x);
}

TEST_F(Revision9, TheRevisionRegisterIsRecordedOnly) {
  Feed(Frame(32, 0xFF00, {0x00, 0x0A}));
  EXPECT_EQ(10, link.GetReportedRevision());
  EXPECT_EQ(9, link.GetConsoleRevision());
  // Half the register is not a value.
  Feed(Frame(32, 0xFF01, {0x07}));
  EXPECT_EQ(10, link.GetReportedRevision());
}

TEST_F(Revision9, BadFramesAreDroppedWithTheirLine) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;
    const char* more;
  } cases[] = {
      {"a wrong check byte", Frame(64, 0x101, {0x10}, 0x00), "YP_RCV5[40]01,01,cs:00[ad]",
       " 05 40  01 01  10 00   ad"},  // a five-byte frame is shown whole
      {"a wrong check byte of a longer frame", Frame(0, 0x120, {1, 2}, 0x00), "YP_RCV6[0]01,20,cs:00[db]", ""},
      {"a count that leaves no room for the address", {0x03, 0x00, 0x01, 0xFE}, "YP_RCV 03, 00,.. fmt error", ""},
      {"more than 36 data bytes", Frame(0, 0x120, std::vector<uint8_t>(37, 0)), "YP_RCV29 [0] 01, 20,.. too long 37",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    Feed(c.bytes);
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_TRUE(log.Has(c.more));
    EXPECT_TRUE(Keys().empty());
    // The next good frame is taken.
    Feed(Frame(64, 0x101, {0x10}));
    EXPECT_EQ(Keys(), std::vector<uint32_t>{178 | kMarker});
  }
}

TEST_F(Revision9, BytesBeforeACountByteAreSkipped) {
  std::vector<uint8_t> bytes = {0x00, 0x01, 0x02, 0xFF, 0x2A};
  const std::vector<uint8_t> frame = Frame(64, 0x101, {0x10});
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  Feed(bytes);
  // 0x2A (42) is no count: the frame after it is found.
  EXPECT_EQ(Keys(), std::vector<uint32_t>{178 | kMarker});
}

TEST_F(Revision9, AFrameLeftHalfIsAbandonedAfter400Ms) {
  Feed({0x05, 0x40});
  clock->AdvanceMilliseconds(400);
  Feed({0x01});  // 400 ms: still the same frame
  clock->AdvanceMilliseconds(1);
  const std::vector<uint8_t> frame = Frame(64, 0x101, {0x10});
  Feed(frame);  // 401 ms: the old frame goes, the scan starts again after its count byte
  EXPECT_EQ(Keys(), std::vector<uint32_t>{178 | kMarker});
  // A frame that arrives in time is whole, however slowly.
  for (uint8_t b : frame) {
    Feed({b});
    clock->AdvanceMilliseconds(60);
  }
  EXPECT_EQ(Keys(), std::vector<uint32_t>{178 | kMarker});
}

TEST(ConsoleRegisterFrames, TheBuiltFrameSumsToFFh) {
  const uint8_t data[3] = {0x01, 0x80, 0xFF};
  const std::vector<uint8_t> f = ConsoleRegisterLink::BuildFrame(0, 0x1234, data, 3);
  ASSERT_EQ(8u, f.size());
  EXPECT_EQ(f, Frame(0, 0x1234, {0x01, 0x80, 0xFF}));
  unsigned sum = 0;
  for (std::size_t i = 1; i < f.size(); ++i) sum += f[i];
  EXPECT_EQ(0xFFu, sum & 0xFF);
  LogLines log;
  EXPECT_TRUE(ConsoleRegisterLink::BuildFrame(0, 0x120, data, 0).empty());
  EXPECT_TRUE(ConsoleRegisterLink::BuildFrame(0, 0x120, data, 37).empty());
  EXPECT_EQ(1, log.Count("YP_XMT setedit ill count: 37"));
}

}  // namespace
