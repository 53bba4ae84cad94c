/*
 * Checks how positions become text and how text becomes positions, in the timecode, subframe, film
 * and bars-and-beats formats. The conversions read two globals, the current time domain and the
 * display format, so a test sets the domain through ScopedTimeDomain first and then picks a
 * format; the scope puts both back. Small helpers format, parse or validate one text under those
 * globals. Fixed examples cover the boundaries, and a parameterized test at the end sends the
 * frames of a whole day through text and back.
 */
#include "runtime/Timecode.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "runtime/TempoMap.h"
#include "TimeTestSupport.h"

namespace {

// Writes into a local buffer, so these results do not depend on the rotating buffers behind
// ToString.
std::string Text(const SAMPLE64& t, bool timecodeOnly = false) {
  char16_t buffer[64];
  t.Format(buffer, timecodeOnly);
  return plat::Utf16ToUtf8(buffer);
}

// The frame number becomes a position at the rate of the current domain, so the same number gives
// other text under another ScopedTimeDomain.
std::string FrameText(int32_t frame) { return Text(FRAME(frame)); }

// The start value 12345 is a marker: a parse that succeeds without setting a position leaves it
// visible, which the unknown-format check relies on.
SAMPLE64 Parse(const char* text) {
  SAMPLE64 t(PTU(12345));
  const std::u16string wide = plat::Utf8ToUtf16(text);
  EXPECT_TRUE(t.FromString(wide.c_str()));
  return t;
}

// The answer depends on the current display format and domain, so both must be set before the
// call.
bool Valid(const char* text) { return ValidateTimeString(plat::Utf8ToUtf16(text).c_str()); }

TEST(Timecode, DropFrameAt2997SkipsTwoLabelsPerMinuteExceptEveryTenth) {
  ScopedTimeDomain scope(kFrc2997DF, 48000);
  SetTimeDisplayFormat(0);
  EXPECT_EQ(FrameText(0), "00;00;00;00");
  EXPECT_EQ(FrameText(1799), "00;00;59;29");
  // Minute 1 starts after 60 * 30 = 1800 frames, and its labels 00 and 01 are skipped, so the
  // first label is 02.
  EXPECT_EQ(FrameText(1800), "00;01;00;02");
  // Ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames, because the tenth minute skips nothing.
  EXPECT_EQ(FrameText(17982), "00;10;00;00");
  EXPECT_EQ(FrameText(17981), "00;09;59;29");
  // A day has 144 blocks of ten minutes, 144 * 17982 = 2589408 frames, so this is the last one.
  EXPECT_EQ(FrameText(2589407), "23;59;59;29");
  // The two skipped labels are not refused; they parse to the first frame of the minute, the one
  // labelled 02.
  EXPECT_EQ(Parse("00;01;00;00"), FRAME(1800));
  EXPECT_EQ(Parse("00;01;00;01"), FRAME(1800));
  EXPECT_EQ(Parse("00;01;00;02"), FRAME(1800));
  EXPECT_EQ(Parse("00;10;00;00"), FRAME(17982));
  EXPECT_EQ(Parse("01;00;00;00"), FRAME(107892));
  EXPECT_EQ(DropFrameDown(DropFrameUp(1800, 30), 30), 1800u);
}

TEST(Timecode, DropFrameAt5994CountsPairsAndMarksTheOddField) {
  ScopedTimeDomain scope(kFrc5994DF, 48000);
  SetTimeDisplayFormat(0);
  EXPECT_EQ(FrameText(60), "00;00;01;00");
  // Frame 61 is the second frame of pair 30, so the label is that of pair 30 and the comma marks
  // the odd frame.
  EXPECT_EQ(FrameText(61), "00;00;01,00");
  EXPECT_EQ(FrameText(3600), "00;01;00;02");
  EXPECT_EQ(FrameText(3601), "00;01;00,02");
  // 2 * 2589407 + 1: the odd frame of the last pair of the day.
  EXPECT_EQ(FrameText(5178815), "23;59;59,29");
  EXPECT_EQ(Parse("00;00;01,00"), FRAME(61));
  EXPECT_EQ(Parse("00;00;01;00"), FRAME(60));
  EXPECT_EQ(Parse("00;01;00;00"), FRAME(3600));
  // Full-rate split (not timecode) counts 0..59.
  int32_t h, m, s, f, sub, samples;
  // At full rate four labels are skipped per minute instead of two, so frame 3601 is counted as
  // 3605, which is minute 1, frame 5.
  SAMPLE64(FRAME(3601)).GetHMSF(&h, &m, &s, &f, &sub, &samples);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(f, 5);
}

TEST(Timecode, TimecodeOfAnotherDomainCountsAtThatDomainsRate) {
  // The current domain runs at 29.97 DF; the position is set in a 59.94 DF domain,
  // whose labels pair full-rate frames.
  ScopedTimeDomain scope(kFrc2997DF, 48000);
  const TimeDomain fast(kFrc5994DF, 48000);
  SAMPLE64 t;
  // The frame argument counts at full rate: 4 is the first label of minute 1 at 59.94 drop-frame,
  // hence frame 3600. The split below asks for timecode and gets the pair number 2.
  t.SetHMSFInDomain(0, 1, 0, 4, 0, 0, fast);
  EXPECT_EQ(t.GetPtu(), 3600 * fast.GetPtuPerFrame());
  int32_t h, m, s, f, sub;
  int64_t rest;
  t.SplitHMSF(&h, &m, &s, &f, &sub, &rest, true, fast);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(f, 2);
}

TEST(Timecode, FiftyFpsMarksTheSecondFrameOfEachPair) {
  ScopedTimeDomain scope(kFrc50, 48000);
  SetTimeDisplayFormat(0);
  EXPECT_EQ(FrameText(50), "00:00:01:00");
  EXPECT_EQ(FrameText(51), "00:00:01.00");
  EXPECT_EQ(Parse("00:00:01.00"), FRAME(51));
  // One second and 24 frames are 25 + 24 = 49 pairs, and the colon selects the first frame of the
  // pair: 2 * 49 = 98.
  EXPECT_EQ(Parse("00:00:01:24"), FRAME(98));
}

TEST(Timecode, SubframeAndSampleFormats) {
  ScopedTimeDomain scope(kFrc25, 48000);
  SAMPLE64 t;
  t.SetHMSF(1, 2, 3, 4, 56, 12);
  SetTimeDisplayFormat(0);
  EXPECT_EQ(Text(t), "01:02:03:04");
  SetTimeDisplayFormat(4);
  EXPECT_EQ(Text(t), "01:02:03:04.56");
  SetTimeDisplayFormat(5);
  EXPECT_EQ(Text(t), "01:02:03:04.56|12");
  EXPECT_EQ(Parse("01:02:03:04.56|12"), t);
  // The timecode-only argument overrides format 5 and drops the subframe and sample parts.
  EXPECT_EQ(Text(t, true), "01:02:03:04");
  SetTimeDisplayFormat(99);  // unknown formats print as timecode and parse to nothing
  EXPECT_EQ(Text(t), "01:02:03:04");
  EXPECT_EQ(Parse("01:00:00:00").GetPtu(), 12345);
}

TEST(Timecode, SamplesBelowASubframeKeepThreeDigitsThroughTheRoundTrip) {
  // At 23.98 fps and 192 kHz a subframe holds just over 100 samples.
  ScopedTimeDomain scope(kFrc2398, 192000);
  // A frame holds 192000 * 1001 / 24000 = 8008 samples here; a sample field cut to two digits
  // would lose the 100.
  SetTimeDisplayFormat(5);
  SAMPLE64 t;
  t.SetHMSF(0, 0, 1, 2, 3, 100);
  EXPECT_EQ(Text(t), "00:00:01:02.03|100");
  EXPECT_EQ(Parse("00:00:01:02.03|100"), t);
}

TEST(Timecode, FilmFootageCountsAt24FpsWhateverTheRate) {
  ScopedTimeDomain scope(kFrc2997ND, 48000);
  const TimeDomain film(kFrc24, 48000);
  // Built from the film domain's own frame length, because FRAME(n) would count at the current
  // 29.97 rate.
  auto filmFrame = [&](int64_t n) { return SAMPLE64(PTU(n * film.GetPtuPerFrame())); };
  SetTimeDisplayFormat(2);
  // Format 2 counts 16 frames to a foot, so frame 17 is foot 1, frame 1. Format 3 counts 40, so
  // frame 81 is foot 2, frame 1.
  EXPECT_EQ(Text(filmFrame(17)), "000001/01");
  EXPECT_EQ(Parse("000001/01"), filmFrame(17));
  SetTimeDisplayFormat(3);
  EXPECT_EQ(Text(filmFrame(81)), "000002/01");
  EXPECT_EQ(Parse("000002/01"), filmFrame(81));
  SetTimeDisplayFormat(6);
  // An hour of film is 3600 * 24 = 86400 frames; formats 6 and 7 show the hour first and restart
  // the feet within it.
  EXPECT_EQ(Text(filmFrame(86401)), "01:000000/01");
  EXPECT_EQ(Parse("01:000000/01"), filmFrame(86401));
  SetTimeDisplayFormat(7);
  EXPECT_EQ(Text(filmFrame(86400 + 81)), "01:000002/01");
}

TEST(Timecode, UndefinedPrintsDashesInEveryFormatAndParsesBack) {
  ScopedTimeDomain scope;
  for (int32_t format = 0; format < 8; ++format) {
    SetTimeDisplayFormat(format);
    EXPECT_EQ(Text(SAMPLE64::Undefined()), "-----------");
    EXPECT_EQ(plat::Utf16ToUtf8(FRAME::Undefined().ToString()), "-----------");
    EXPECT_TRUE(Parse("-----------").IsUndefined());
  }
  char16_t buffer[32];
  EXPECT_FALSE(SAMPLE64::Undefined().Format(buffer));
  EXPECT_FALSE(FRAME::Undefined().Format(buffer));
  SetTimeDisplayFormat(0);
  // Only the full row of dashes means undefined; a shorter row still parses, but to a defined
  // position.
  EXPECT_FALSE(Parse("----").IsUndefined());
}

TEST(Timecode, SignedTextShowsTheShortWayToMidnight) {
  ScopedTimeDomain scope;
  SetTimeDisplayFormat(0);
  EXPECT_EQ(plat::Utf16ToUtf8(SAMPLE64(FRAME(25)).ToSignedString()), "+00:00:01:00");
  EXPECT_EQ(plat::Utf16ToUtf8(SAMPLE64(FRAME(-25)).ToSignedString()), "-00:00:01:00");
  const SAMPLE64 half(PTU(g_pTimeDomain->GetHalfDay()));
  // Exactly half a day counts as positive. One frame later midnight is nearer going forward, so
  // the sign turns and 11:59:59:24 remains.
  EXPECT_EQ(plat::Utf16ToUtf8(half.ToSignedString()), "+12:00:00:00");
  EXPECT_EQ(plat::Utf16ToUtf8((half + FRAME(1)).ToSignedString()), "-11:59:59:24");
}

TEST(Timecode, RotatingBuffersHoldSixteenResults) {
  ScopedTimeDomain scope;
  SetTimeDisplayFormat(0);
  const char16_t* texts[16];
  for (int i = 0; i < 16; ++i) texts[i] = FRAME(i).ToString();
  // The pointers are read only after the last ToString call, so a rotation of fewer than sixteen
  // buffers would already have overwritten the early texts.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(plat::Utf16ToUtf8(texts[i]), FrameText(i));
}

TEST(Timecode, ValidationRefusesOutOfRangeFields) {
  ScopedTimeDomain scope(kFrc25, 48000);
  SetTimeDisplayFormat(0);
  EXPECT_FALSE(Valid("24:00:00:00"));
  EXPECT_FALSE(Valid("00:60:00:00"));
  EXPECT_FALSE(Valid("00:00:00:25"));
  EXPECT_FALSE(Valid("-1:00:00:00"));
  EXPECT_TRUE(Valid("23:59:59:24"));
  SetTimeDisplayFormat(2);
  // A day of film is 86400 * 24 = 2073600 frames: 129600 feet of 16 frames, or 51840 feet of 40.
  // With an hour field the limits are 5400 and 2160 feet.
  EXPECT_FALSE(Valid("129600/00"));
  EXPECT_FALSE(Valid("000000/16"));
  EXPECT_TRUE(Valid("129599/15"));
  SetTimeDisplayFormat(3);
  EXPECT_FALSE(Valid("051840/00"));
  EXPECT_TRUE(Valid("051839/39"));
  SetTimeDisplayFormat(6);
  EXPECT_FALSE(Valid("24:000000/00"));
  EXPECT_FALSE(Valid("00:005400/00"));
  SetTimeDisplayFormat(7);
  EXPECT_FALSE(Valid("00:002160/00"));
  EXPECT_TRUE(Valid("23:002159/39"));
  SetTimeDisplayFormat(1);
  EXPECT_TRUE(Valid("anything"));
  {
    // The inner scope also restores the display format, so the format chosen in this block ends
    // with it.
    ScopedTimeDomain ntsc(kFrc2997DF, 48000);
    SetTimeDisplayFormat(0);
    EXPECT_TRUE(Valid("23;59;59;29"));
    EXPECT_TRUE(Valid("00;01;00;00"));  // a skipped label is accepted
    EXPECT_FALSE(Valid("00;00;00;30"));
  }
  {
    ScopedTimeDomain fifty(kFrc5994ND, 48000);
    SetTimeDisplayFormat(0);
    // The text counts pairs at this rate, so the frame field ends at 29 although a second has 60
    // frames.
    EXPECT_TRUE(Valid("00:00:00.29"));
    EXPECT_FALSE(Valid("00:00:00:30"));
  }
}

TEST(Timecode, FrameSetHmsfLogsAndReducesIllegalValues) {
  ScopedTimeDomain scope(kFrc25, 48000);
  LogCapture log;
  FRAME f(7);
  f.SetHMSF(24, 0, 0, 0);
  EXPECT_TRUE(log.Contains("FRAME::SetHMSF - Illegal value 24 0 0 0"));
  // Hour 24 is logged but still applied, reduced by a whole day to frame 0.
  EXPECT_EQ(f.GetValue(), 0);
  f.SetHMSF(1, 0, 0, 3);
  EXPECT_EQ(f.GetValue(), 90003);
  {
    ScopedTimeDomain fifty(kFrc5994DF, 48000);
    f.SetHMSF(0, 1, 0, 4);  // full-rate frames: label 00;01;00;02 of the pair count
    EXPECT_EQ(f.GetValue(), 3600);
    // This function takes the pair number 2 where SetHMSF above took the full-rate number 4; both
    // name the start of minute 1.
    EXPECT_EQ(FRAME::TimecodeFramesFromHMSF(0, 1, 0, 2), 1800);
  }
  EXPECT_EQ(HMSFToFrames(0, 1, 0, 2, 30, true), 1800);
  EXPECT_EQ(HMSFToFrames(1, 0, 0, 0, 25, false), 90000);
}

TEST(Timecode, BarsAndBeatsFormatUsesTheGlobalTempoMap) {
  ScopedTimeDomain scope(kFrc25, 48000);
  // The tempo map is a global that ScopedTimeDomain does not cover, so it is kept here and put
  // back at the end.
  Ptr<TempoMap> saved = GetGlobalTempoMap();
  Ptr<TempoMap> map(new TempoMap());
  map->SetTempo(Tempo(120.0, kNoteTypeQuarter));
  SetGlobalTempoMap(map);
  SetTimeDisplayFormat(1);
  // At 120 quarters a minute a beat lasts half a second and a bar two seconds, so second 2 starts
  // bar 2.
  EXPECT_EQ(Text(SAMPLE64(PTU(2 * kPtuPerSecond))), "  000002.01.01");
  // 1.125 s is beat 3, which starts at 1 s, plus one sixteenth of 0.125 s; the last field counts
  // from 1 and shows 02.
  EXPECT_EQ(Text(SAMPLE64(PTU(kPtuPerSecond + kPtuPerSecond / 8))), "  000001.03.02");
  EXPECT_EQ(Parse("  000002.01.01"), SAMPLE64(PTU(2 * kPtuPerSecond)));
  map->m_origin = SAMPLE64(PTU(3 * kPtuPerSecond));
  // With the origin at 3 s, second 1 lies one bar before it. The numbering has no bar 0, so that
  // bar is -1.
  EXPECT_EQ(Text(SAMPLE64(PTU(kPtuPerSecond))), " -000001.01.01");
  EXPECT_EQ(Parse(" -000001.01.01"), SAMPLE64(PTU(kPtuPerSecond)));
  // Before the first whole bar of the day.
  EXPECT_EQ(Text(SAMPLE64(PTU(kPtuPerSecond / 2))), "  ######.##.##");
  SetGlobalTempoMap(saved);
}

// Formatting and parsing the text of every frame of the day gives the frame back.
class TimecodeRoundTrip : public ::testing::TestWithParam<FRC> {};

TEST_P(TimecodeRoundTrip, EveryFrameOfTheDayParsesBackToItself) {
  ScopedTimeDomain scope(GetParam(), 48000);
  SetTimeDisplayFormat(0);
  const int32_t n = g_pTimeDomain->GetFramesPerDay();
#if defined(ORVIX_ASAN_BUILD)
  const int32_t step = 29;  // the sanitizer build checks memory, the default build every frame
#else
  const int32_t step = 1;
#endif
  char16_t buffer[64];
  int failures = 0;
  for (int32_t f = 0; f < n && failures < 5; f += step) {
    const SAMPLE64 t = FRAME(f);
    FormatTimeString(t, buffer, *g_pTimeDomain, true);
    SAMPLE64 back;
    back.FromString(buffer);
    if (back != t) {
      ADD_FAILURE() << "frame " << f << " text " << plat::Utf16ToUtf8(buffer) << " parsed to frame "
                    << back.ToFrame().GetValue();
      ++failures;
    }
  }
}

// Range leaves out its end value, so codes 0 to 11 run.
INSTANTIATE_TEST_SUITE_P(AllCodes, TimecodeRoundTrip, ::testing::Range(0, 12));

}  // namespace
