// The console's time-code maths: the seven formats round trip, drop-frame labels,
// carries, pull-down rounding and day lengths above 2^31 TU.
#include <gtest/gtest.h>

#include <limits>

#include "mixerlink/RemoteTimecode.h"

using namespace remote_timecode;

namespace {

// Looks a row up by its key, which is not its index: the keys have gaps, 5 being one. An unknown
// key falls back to row 0, so a mistyped key would test another format without a word.
const TimeCodeFormat& RowWithKey(int32_t key) {
  for (int32_t i = 0; i < kFormatCount; ++i) {
    if (FormatAt(i).key == key) return FormatAt(i);
  }
  return FormatAt(0);
}

void ExpectTc(const RemoteTimeCode& tc, uint32_t h, uint32_t m, uint32_t s, uint32_t f, uint32_t sf) {
  EXPECT_EQ(tc.hours, h);
  EXPECT_EQ(tc.minutes, m);
  EXPECT_EQ(tc.seconds, s);
  EXPECT_EQ(tc.frames, f);
  EXPECT_EQ(tc.subframes, sf);
}

}  // namespace

TEST(RemoteTimecodeTest, TwentyFiveFramesOneHourBothWays) {
  const TimeCodeFormat& f25 = RowWithKey(1);
  // One hour is 3600 s at 48000 TU a second, which makes 172800000.
  EXPECT_EQ(TimeCodeToTu(f25, {1, 0, 0, 0, 0}), 172800000u);
  ExpectTc(TuToTimeCode(f25, 172800000u), 1, 0, 0, 0, 0);
}

TEST(RemoteTimecodeTest, DropFrameLabelsAndTenMinuteFrames) {
  const TimeCodeFormat& df = RowWithKey(2);
  const TimeCodeFormat& df30 = RowWithKey(6);
  for (const TimeCodeFormat* f : {&df, &df30}) {
    // Frame labels 0 and 1 do not exist at the start of minute 1 in drop-frame. Asked for anyway,
    // they give the TU of label 2, the first that exists, and the way back yields label 2.
    const uint32_t two = TimeCodeToTu(*f, {0, 1, 0, 2, 0});
    EXPECT_EQ(TimeCodeToTu(*f, {0, 1, 0, 0, 0}), two);
    EXPECT_EQ(TimeCodeToTu(*f, {0, 1, 0, 1, 0}), two);
    ExpectTc(TuToTimeCode(*f, two), 0, 1, 0, 2, 0);
  }
  // Without pull-down the TU is the frame count times the frame's TU.
  EXPECT_EQ(TimeCodeToTu(df30, {0, 10, 0, 0, 0}), 17982u * 1600u);
  // At 30 frames a second the first minute holds 1800 frames, so label 2 of minute 1 is frame
  // 1800. Ten minutes hold 18000 less 2 labels in each of nine minutes, or 17982; the tenth drops
  // none.
  EXPECT_EQ(TimeCodeToTu(df30, {0, 1, 0, 2, 0}), 1800u * 1600u);
  ExpectTc(TuToTimeCode(df30, 17982u * 1600u), 0, 10, 0, 0, 0);
}

TEST(RemoteTimecodeTest, CarriesAndWraps) {
  for (int32_t i = 0; i < kFormatCount; ++i) {
    const TimeCodeFormat& f = FormatAt(i);
    SCOPED_TRACE(f.key);
    // A frame has 80 subframes, so subframe 80 of frame 3 is subframe 0 of frame 4.
    EXPECT_EQ(TimeCodeToTu(f, {0, 0, 1, 3, 80}), TimeCodeToTu(f, {0, 0, 1, 4, 0}));
    EXPECT_EQ(TimeCodeToTu(f, {24, 0, 0, 5, 0}), TimeCodeToTu(f, {0, 0, 0, 5, 0}));
    // A frame number equal to fps carries twice: into second 60, and from there into minute 1. The
    // cast is needed because braces refuse a narrowing from a signed value.
    EXPECT_EQ(TimeCodeToTu(f, {0, 0, 59, static_cast<uint32_t>(f.fps), 0}), TimeCodeToTu(f, {0, 1, 0, 0, 0}));
  }
}

TEST(RemoteTimecodeTest, EveryFormatRoundTripsItsLabels) {
  // The frame numbers stay at 23 or below so that the labels exist at 24 frames a second too, and
  // none is a label that drop-frame skips; a skipped one would not come back as itself.
  const RemoteTimeCode cases[] = {{0, 0, 0, 0, 0},   {0, 0, 0, 1, 79}, {1, 2, 3, 4, 5},
                                  {12, 9, 59, 23, 40}, {23, 59, 59, 23, 79}, {10, 10, 0, 2, 0}};
  for (int32_t i = 0; i < kFormatCount; ++i) {
    const TimeCodeFormat& f = FormatAt(i);
    for (const RemoteTimeCode& tc : cases) {
      SCOPED_TRACE(testing::Message() << "key " << f.key << " " << tc.hours << ":" << tc.minutes << ":" << tc.seconds
                                      << ":" << tc.frames << "." << tc.subframes);
      const RemoteTimeCode back = TuToTimeCode(f, TimeCodeToTu(f, tc));
      ExpectTc(back, tc.hours, tc.minutes, tc.seconds, tc.frames, tc.subframes);
    }
  }
  // The last frame of the day in 29.97 drop-frame lies above 2^31 TU.
  const TimeCodeFormat& df = RowWithKey(2);
  const uint32_t last = TimeCodeToTu(df, {23, 59, 59, 29, 0});
  EXPECT_GT(last, 0x80000000u);
  EXPECT_LT(last, static_cast<uint32_t>(df.dayLength));
  ExpectTc(TuToTimeCode(df, last), 23, 59, 59, 29, 0);
}

TEST(RemoteTimecodeTest, SecondsWithinTheDay) {
  const TimeCodeFormat& f24 = RowWithKey(0);
  const TimeCodeFormat& df = RowWithKey(2);
  EXPECT_EQ(SecondsToTu(f24, -1.0), 4147200000u - 48000u);
  // The drop-frame day is 4147 TU shorter than 86400 s at 48000, about 86 ms, so a negative time
  // wraps at another length than in the 24-frame format.
  EXPECT_EQ(SecondsToTu(df, -1.0), 4147195853u - 48000u);
  EXPECT_EQ(SecondsToTu(df, 86399.0), 4147152000u);
  EXPECT_EQ(SecondsToTu(f24, 86400.0), 0u);
  // This is exactly half a TU, and the half goes up.
  EXPECT_EQ(SecondsToTu(f24, 1.0 / 96000.0), 1u);  // rounds to nearest
  EXPECT_EQ(SecondsToTu(f24, std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_DOUBLE_EQ(TuToSeconds(4147152000u), 86399.0);
}

TEST(RemoteTimecodeTest, SelectingFormatsByKey) {
  EXPECT_EQ(CurrentFormat().key, 0);
  EXPECT_EQ(SelectFormat(5), -1);
  EXPECT_EQ(SelectFormat(99), -1);
  EXPECT_EQ(CurrentFormat().key, 0);
  EXPECT_EQ(SelectFormat(4), 0);
  // The result is the key selected before, here 4 from the line above. An unknown key gives -1 and
  // leaves the selection alone.
  EXPECT_EQ(SelectFormat(1), 4);
  EXPECT_EQ(CurrentFormat().fps, 25);
  // Puts key 0 back: the selection outlives the test, and the first expectation above relies on
  // it.
  EXPECT_EQ(SelectFormat(0), 1);
}
