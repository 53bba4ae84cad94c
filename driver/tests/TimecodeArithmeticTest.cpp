// The card's time arithmetic against libavutil's timecode labels: every frame of a day
// at 30000/1001 drop-frame (and at the whole rates) encodes to the label libavutil
// makes, and the label's time bytes come back to the same frame.
extern "C" {
#include <libavutil/timecode.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/TimecodeArithmetic.h"

namespace {

using namespace tormac;

int FromBcdDigits(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

/// The label the time bytes print as with "%02x:%02x:%02x%c%02x" (hours first, the
/// frame byte without its flag bits), made digit by digit: a call of snprintf for each
/// of the four days' nine million frames was half of this test's time.
void LabelOfTimeBytes(const std::array<uint8_t, 4>& bcd, bool drop, char out[12]) {
  static const char kHex[] = "0123456789abcdef";
  const uint8_t parts[4] = {bcd[3], bcd[2], bcd[1], uint8_t(bcd[0] & 0x3F)};
  char* p = out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *p++ = i == 3 && drop ? ';' : ':';
    *p++ = kHex[parts[i] >> 4];
    *p++ = kHex[parts[i] & 0x0F];
  }
  *p = 0;
}

struct DayRate {
  uint32_t fps;
  AVRational rate;
  bool drop;
};

TEST(TimecodeLabels, EveryFrameOfADayMatchesLibavutilBothWays) {
  for (const DayRate& r : {DayRate{30, {30000, 1001}, true}, DayRate{25, {25, 1}, false}, DayRate{24, {24, 1}, false},
                           DayRate{30, {30, 1}, false}}) {
    AVTimecode tc;
    ASSERT_EQ(av_timecode_init(&tc, r.rate, r.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr), 0);
    const uint32_t day = FramesPerDay(r.fps, r.drop);
    uint32_t mismatches = 0;
    std::string first;
    char theirs[AV_TIMECODE_STR_SIZE];
    char ours[32];
    for (uint32_t f = 0; f < day; ++f) {
      av_timecode_make_string(&tc, theirs, int(f));
      std::array<uint8_t, 4> bcd{};
      ASSERT_TRUE(EncodeBcdTime(f, r.fps, r.drop, &bcd));
      LabelOfTimeBytes(bcd, r.drop, ours);
      const bool dropBit = (bcd[0] & 0x40) != 0;
      // And back: the 9-pin time bytes, and the label count through the drop-frame formula.
      const uint32_t label = uint32_t(FromBcdDigits(bcd[3]) * 3600 + FromBcdDigits(bcd[2]) * 60 +
                                      FromBcdDigits(bcd[1])) * r.fps + uint32_t(FromBcdDigits(bcd[0] & 0x3F));
      const bool same = std::strcmp(ours, theirs) == 0 && dropBit == r.drop && NinePinTimeToFrames(bcd.data(), r.fps, r.drop) == f &&
                        (!r.drop || (DropLabelToFrames(label) == f && FramesToDropLabel(f) == label));
      if (!same && mismatches++ == 0) first = std::to_string(f) + ": ours " + ours + ", libavutil " + theirs;
    }
    EXPECT_EQ(mismatches, 0u) << r.fps << (r.drop ? " drop" : "") << ", first " << first;
  }
}

TEST(TimecodeLabels, TheDaysAndTheKnownPoints) {
  struct Day {
    uint32_t rate;
    bool drop;
    uint32_t frames;
    bool complains;
  };
  for (const Day& d : {Day{24, false, 2073600, false}, Day{25, false, 2160000, false}, Day{30, false, 2592000, false},
                       Day{30, true, 2589408, false}, Day{50, false, 4320000, false}, Day{60, false, 5184000, false},
                       Day{29, false, 2160000, true}, Day{0, false, 2160000, true}}) {
    std::string complaint;
    EXPECT_EQ(FramesPerDay(d.rate, d.drop, [&](const char* t) { complaint = t; }), d.frames) << d.rate;
    EXPECT_EQ(complaint, d.complains ? "Error - bad frameRate" : "") << d.rate;
  }
  // 00:10:00;00 is real frame 17,982; 00:01:00;02 is 1,800; 1,799 is its own label.
  EXPECT_EQ(DropLabelToFrames(18000), 17982u);
  EXPECT_EQ(FramesToDropLabel(17982), 18000u);
  EXPECT_EQ(DropLabelToFrames(1802), 1800u);
  EXPECT_EQ(FramesToDropLabel(1800), 1802u);
  EXPECT_EQ(FramesToDropLabel(1799), 1799u);
  std::array<uint8_t, 4> bcd{};
  ASSERT_TRUE(EncodeBcdTime(1800, 30, true, &bcd));
  EXPECT_EQ(bcd, (std::array<uint8_t, 4>{0x42, 0x00, 0x01, 0x00}));
  // MIDI time bytes are binary, their rate bits in the hours masked off.
  const uint8_t midi[4] = {4, 3, 2, 0x21};
  EXPECT_EQ(MidiTimeToFrames(midi, 25, false), 25u * 3723 + 4);
  const uint8_t midiDrop[4] = {2, 0, 1, 0x40};
  EXPECT_EQ(MidiTimeToFrames(midiDrop, 30, true), 1800u);
}

}  // namespace
