// Our timecode text checked against libavutil's timecode functions for every frame
// of a day.
#include <gtest/gtest.h>

#include <string>

#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "runtime/Timecode.h"
#include "TimeTestSupport.h"

#if defined(ORVIX_HAVE_AVUTIL)
extern "C" {
#include <libavutil/timecode.h>
}
#endif

namespace {

// The fraction is the exact rate handed to libavutil, such as 30000/1001 for 29.97; `drop` selects
// both libavutil's drop-frame flag and the separator expected in our text.
struct OracleCase {
  FRC code;
  int numerator;
  int denominator;
  bool drop;
};

class TimecodeOracle : public ::testing::TestWithParam<OracleCase> {};

// At rates above 30 our text counts frame pairs and marks the odd frame with its
// last separator; libavutil counts full-rate frames. Both are compared as numbers.
TEST_P(TimecodeOracle, EveryFrameOfTheDayMatchesLibavutil) {
#if !defined(ORVIX_HAVE_AVUTIL)
  GTEST_SKIP() << "libavutil is not installed";
#else
  const OracleCase c = GetParam();
  ScopedTimeDomain scope(c.code, 48000);
  AVTimecode tc;
  // The 24-hour flag makes libavutil wrap its hours at 24, and the start frame 0 lines up both
  // counts at midnight.
  ASSERT_EQ(av_timecode_init(&tc, AVRational{c.numerator, c.denominator},
                             (c.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0) | AV_TIMECODE_FLAG_24HOURSMAX, 0, nullptr),
            0);
  const TimeDomain& d = *g_pTimeDomain;
  const int32_t n = d.GetFramesPerDay();
  // This relies on the order of the codes: those above kFrc30ND are the rates whose text counts
  // pairs.
  const bool pairs = c.code > kFrc30ND;
#if defined(ORVIX_ASAN_BUILD)
  // 29 shares no factor with 24, 25, 30, 50 or 60, so the sampled frames still reach each frame
  // number within a second.
  const int32_t step = 29;
#else
  const int32_t step = 1;
#endif
  char16_t ours[64];
  char theirs[AV_TIMECODE_STR_SIZE];
  int failures = 0;
  // Stopping after five mismatches keeps a systematic error from printing a message for millions
  // of frames.
  for (int32_t f = 0; f < n && failures < 5; f += step) {
    FormatTimeString(FRAME(f), ours, d, true);
    av_timecode_make_string(&tc, theirs, f);
    // Both texts are "HH?MM?SS?FF": two digits per field at fixed places.
    auto ourField = [&](int at) { return (ours[at] - u'0') * 10 + (ours[at + 1] - u'0'); };
    auto theirField = [&](int at) { return (theirs[at] - '0') * 10 + (theirs[at + 1] - '0'); };
    // The fields are read at fixed places, so a text of another length must end the test before
    // its digits are compared.
    ASSERT_EQ(ours[11], 0);
    ASSERT_EQ(theirs[11], 0) << theirs;
    const int h1 = ourField(0), m1 = ourField(3), s1 = ourField(6), f1 = ourField(9);
    const int h2 = theirField(0), m2 = theirField(3), s2 = theirField(6), f2 = theirField(9);
    const char16_t a1 = ours[2], a2 = ours[5], b = ours[8];
    const bool odd = b == u',' || b == u'.';
    // Frame 3601 at 59.94 drop-frame reads "00;01;00,02" here: pair 2 with the odd mark gives 2 *
    // 2 + 1 = 5, the frame number libavutil prints.
    const int fullRateFrame = pairs ? 2 * f1 + (odd ? 1 : 0) : f1;
    const char16_t separator = c.drop ? u';' : u':';
    if (h1 != h2 || m1 != m2 || s1 != s2 || fullRateFrame != f2 || a1 != separator || a2 != separator) {
      ADD_FAILURE() << "frame " << f << ": ours " << plat::Utf16ToUtf8(ours) << ", libavutil " << theirs;
      ++failures;
    }
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Rates, TimecodeOracle,
                         ::testing::Values(OracleCase{kFrc2398, 24000, 1001, false}, OracleCase{kFrc24, 24, 1, false},
                                           OracleCase{kFrc25, 25, 1, false},
                                           OracleCase{kFrc2997DF, 30000, 1001, true},
                                           OracleCase{kFrc2997ND, 30000, 1001, false},
                                           OracleCase{kFrc30ND, 30, 1, false}, OracleCase{kFrc50, 50, 1, false},
                                           OracleCase{kFrc5994DF, 60000, 1001, true},
                                           OracleCase{kFrc5994ND, 60000, 1001, false},
                                           OracleCase{kFrc60ND, 60, 1, false}),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                           // gtest accepts only letters, digits and underscores in these names and
                           // needs them unique, so the numeric code serves.
                           return "Code" + std::to_string(info.param.code);
                         });

}  // namespace
