/*
 * Checks what the output control reports around an ADR cue: streamer position, countdown, beeps,
 * progress, guide text and screen places. The fixture fixes the settings so that the expected
 * numbers can be worked out by hand: five countdown beeps one second apart, then one at the cue
 * start, with 25 frames to the second. Timing tests hand a cue straight to the control, while the
 * guide text test puts cues into the tree that the control reads through a callback. Both settings
 * structures are globals, so they are saved before a test and put back after it.
 */
#include "video/VideoOutputControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/VException.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr int32_t kCueStart = 1000;  // frames, at 25 a second

Ptr<ADRNode> MakeCue(int32_t startFrame, int32_t endFrame, const char16_t* text) {
  Ptr<ADRNode> cue(new ADRNode());
  cue->SetStart(SAMPLE64(FRAME(startFrame)));
  cue->SetEnd(SAMPLE64(FRAME(endFrame)));
  cue->SetText(text);
  return cue;
}

// Time relative to the cue start. The sign is handled here so that both calls get a positive
// amount: -5000 subtracts 5,000 ms, or 125 frames, giving frame 875.
SAMPLE64 AtMs(int64_t ms) {
  SAMPLE64 t = SAMPLE64(FRAME(kCueStart));
  if (ms >= 0) {
    t.AddPtu(ms * kPtuPerMillisecond);
  } else {
    t.SubtractPtu(-ms * kPtuPerMillisecond);
  }
  return t;
}

class OutputControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything is changed; GoogleTest runs TearDown even when a fatal assertion ends
    // the test body early, so the next test finds the old values.
    m_savedAdr = g_adrSetupSettings;
    m_savedGlobal = g_globalSetupSettings;
    g_adrSetupSettings.numberOfBeepsBeforeZero = 5;
    g_adrSetupSettings.beepSpacing = 1.0f;
    g_adrSetupSettings.zeroDurationMs = 40;
    g_adrSetupSettings.crossDurationMs = 40;
    g_adrSetupSettings.textSize = 0;
    g_adrSetupSettings.streamerColour = 0;
    g_adrSetupSettings.streamerColour2 = 2;
    m_cues = Ptr<SortedTree<Ptr<ADRNode>>>(new SortedTree<Ptr<ADRNode>>());
    // The callback reads m_cues when it is called, so cues inserted later in a test are seen. It
    // captures this, and m_control is declared after m_cues so that it is destroyed first.
    m_control.SetCueSource([this] { return m_cues; });
  }
  void TearDown() override {
    g_adrSetupSettings = m_savedAdr;
    g_globalSetupSettings = m_savedGlobal;
  }

  AdrSetupSettings m_savedAdr;
  GlobalSetupSettings m_savedGlobal;
  Ptr<SortedTree<Ptr<ADRNode>>> m_cues;
  VideoOutputControl m_control;
};

/// How many lines of a grey guide picture hold text.
int InkLines(const uint8_t* uyvy) {
  int lines = 0;
  for (int y = 0; y < VideoOutputControl::kGuideHeight; ++y) {
    bool ink = false;
    // In UYVY the odd bytes are luma, hence the + 1; a row is 1,440 bytes. The scan stops at the
    // first bright pixel, so a row counts once however much text it holds.
    for (int x = 0; x < VideoOutputControl::kGuideWidth && !ink; ++x) ink = uyvy[y * 1440 + x * 2 + 1] > 120;
    lines += ink ? 1 : 0;
  }
  return lines;
}

}  // namespace

TEST_F(OutputControlFixture, TheStreamerCountsDownToTheCueAndCrossesAtEveryBeep) {
  m_control.SetCurrentCue(MakeCue(kCueStart, kCueStart + 100, u"Line"));
  // Starts out true so that the false expected at the first step of the loop has to come from the
  // control.
  bool crossing = true;
  EXPECT_EQ(m_control.GetStreamerPosition(FRAME(kCueStart - 137), &crossing), -1);  // streamer off
  m_control.SetStreamerOn(true);
  // Walks from well before the cue to just past it. The position is the number of frames left,
  // from 137 down to 0, and -1 outside that range. The first beep lies 125 frames ahead, so the
  // streamer appears 12 frames before it. Crossings fall at 125, 100, 75, 50, 25 and 0.
  for (int32_t d = 200; d >= -3; --d) {
    const int32_t got = m_control.GetStreamerPosition(FRAME(kCueStart - d), &crossing);
    if (d >= 138 || d < 0) {
      ASSERT_EQ(got, -1) << d;
      ASSERT_FALSE(crossing) << d;
    } else {
      ASSERT_EQ(got, d);
      ASSERT_EQ(crossing, d % 25 == 0) << d;
    }
  }
  // The second colour takes over exactly 50 frames before the cue, which is two beep spacings; one
  // frame earlier the first colour still holds.
  EXPECT_EQ(m_control.GetStreamerColour(FRAME(kCueStart - 50)), 2);
  EXPECT_EQ(m_control.GetStreamerColour(FRAME(kCueStart - 51)), 0);
  EXPECT_EQ(m_control.GetCountdownFrames(FRAME(kCueStart - 30)), 0);
  m_control.SetCountdownOn(true);
  EXPECT_EQ(m_control.GetCountdownFrames(FRAME(kCueStart - 30)), 30);
}

TEST_F(OutputControlFixture, FrameMarksFallOnWholeSecondsBeforeTheCue) {
  EXPECT_EQ(m_control.GetCueFrameMark(FRAME(kCueStart)), 0);  // no cue
  m_control.SetCurrentCue(MakeCue(kCueStart, kCueStart + 100, u"Line"));
  struct Case {
    int32_t before;
    int32_t mark;
  };
  // The cue start has its own mark, 2. Only an exact whole second before it gives 1, so 24 and 26
  // give nothing, nor does a whole second after the cue (-25).
  for (const Case c : {Case{0, 2}, Case{25, 1}, Case{50, 1}, Case{24, 0}, Case{26, 0}, Case{-1, 0}, Case{-25, 0}}) {
    EXPECT_EQ(m_control.GetCueFrameMark(FRAME(kCueStart - c.before)), c.mark) << c.before;
  }
}

TEST_F(OutputControlFixture, BeepsAreLaidOutBeforeAndAtTheCueStart) {
  m_control.SetCurrentCue(MakeCue(kCueStart, kCueStart + 100, u"Line"));
  const std::vector<AdrAudioEvent> events = m_control.GetBeepEvents();
  // Five countdown beeps and the one at the cue start make six, and each gives an event for its
  // start and one for its end.
  ASSERT_EQ(events.size(), 12u);
  EXPECT_TRUE(events.front().countdown);
  EXPECT_EQ(events.front().time, AtMs(-5000));
  EXPECT_FALSE(events.back().countdown);
  EXPECT_EQ(events.back().kind, 1);
  // The last event is the end of the beep at the cue start, 40 ms after it.
  EXPECT_EQ(events.back().time, AtMs(40));
  struct Case {
    int64_t fromMs, toMs;
    bool sounding;
  };
  // Both ends of a beep belong to it. The beep at -1000 lasts until -960, so a range starting at
  // -960 still touches it and one starting at -959 does not. A range of no length at -5000 also
  // counts.
  for (const Case c : {Case{-100, -50, false}, Case{-1010, -990, true}, Case{-959, -900, false}, Case{-960, -900, true}, Case{-5000, -5000, true},
                       Case{-6000, -5001, false}, Case{10, 20, true}, Case{41, 500, false}, Case{-2000, 2000, true}}) {
    EXPECT_EQ(m_control.IsBeepSounding(AtMs(c.fromMs), AtMs(c.toMs)), c.sounding) << c.fromMs << " " << c.toMs;
  }
}

TEST_F(OutputControlFixture, BeepAtTellsWhichBeepSoundsAndWhatComesNext) {
  SAMPLE64 start;
  SAMPLE64 end;
  SAMPLE64 next;
  // The result is 0 for no beep, 1 for a countdown beep and 2 for the beep at the cue start. An
  // undefined next time means that no further beep is coming.
  EXPECT_EQ(m_control.GetBeepAt(AtMs(0), &start, &end, &next), 0);  // no cue
  EXPECT_TRUE(next.IsUndefined());
  m_control.SetCurrentCue(MakeCue(kCueStart, kCueStart + 100, u"Line"));
  // Between two beeps: none, and the next one starts at the following second.
  EXPECT_EQ(m_control.GetBeepAt(AtMs(-1500), &start, &end, &next), 0);
  EXPECT_EQ(next, AtMs(-1000));
  // Inside a countdown beep.
  EXPECT_EQ(m_control.GetBeepAt(AtMs(-990), &start, &end, &next), 1);
  EXPECT_EQ(start, AtMs(-1000));
  EXPECT_EQ(end, AtMs(-960));
  // Inside the beep at the cue start.
  EXPECT_EQ(m_control.GetBeepAt(AtMs(20), &start, &end, &next), 2);
  EXPECT_EQ(start, AtMs(0));
  EXPECT_EQ(end, AtMs(40));
  // After the last edge: nothing more to come.
  EXPECT_EQ(m_control.GetBeepAt(AtMs(100), &start, &end, &next), 0);
  EXPECT_TRUE(next.IsUndefined());
  // Clearing the cue must take its beeps away too: the same moment gave 2 a few lines earlier.
  m_control.SetCurrentCue(Ptr<ADRNode>());
  EXPECT_EQ(m_control.GetBeepAt(AtMs(20), &start, &end, &next), 0);
  EXPECT_FALSE(m_control.IsBeepSounding(AtMs(0), AtMs(10)));
}

TEST_F(OutputControlFixture, CueProgressCountsFramesAndEndsTheCue) {
  int32_t length = 0;
  int32_t position = 0;
  m_control.GetCueProgress(AtMs(0), &length, &position);
  // Without a cue the control reports a length of 100 and a position of 0, so a caller has no zero
  // length to divide by.
  EXPECT_EQ(length, 100);
  EXPECT_EQ(position, 0);
  m_control.SetCurrentCue(MakeCue(kCueStart, kCueStart + 50, u"Line"));
  m_control.SetCueActive(true);
  m_control.GetCueProgress(SAMPLE64(FRAME(kCueStart + 20)), &length, &position);
  EXPECT_EQ(length, 50);
  EXPECT_EQ(position, 20);
  EXPECT_TRUE(m_control.IsCueActive());
  // Asking for the progress has a side effect: one frame past the cue's end at frame 1050, the
  // call itself clears the active flag.
  m_control.GetCueProgress(SAMPLE64(FRAME(kCueStart + 51)), &length, &position);
  EXPECT_FALSE(m_control.IsCueActive());
}

TEST_F(OutputControlFixture, TheGuideTextIsDrawnOncePerText) {
  bool changed = false;
  int32_t pitch = 0;
  int32_t height = 0;
  EXPECT_EQ(m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart), true, 16, &changed, &pitch, &height), nullptr);
  m_cues->Insert(MakeCue(kCueStart, kCueStart + 100, u"I WAS AT HOME ALL EVENING WITH MOTHER"));
  m_cues->Insert(MakeCue(kCueStart + 300, kCueStart + 400, u"NO"));
  // Within five frames of a cue counts as inside it.
  EXPECT_EQ(m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart - 6), true, 16, &changed, &pitch, &height), nullptr);
  const uint8_t* first = m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart - 5), true, 16, &changed, &pitch, &height);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(changed);
  EXPECT_EQ(pitch, 1440);
  EXPECT_EQ(height, 60);
  const std::vector<uint8_t> copy(first, first + 1440 * 60);
  // Another frame of the same cue gives the same pointer with changed false, so the picture was
  // kept, not drawn anew.
  const uint8_t* again = m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart + 50), true, 16, &changed, &pitch, &height);
  EXPECT_FALSE(changed);
  EXPECT_EQ(again, first);
  EXPECT_EQ(0, std::memcmp(again, copy.data(), copy.size()));
  // Counted before the next call, because the picture memory belongs to the control and another
  // text is about to be drawn.
  const int longInk = InkLines(first);
  // Another text: drawn again, larger, since a short text gets a larger font (capitals
  // only, so the lines with ink measure the font).
  const uint8_t* other = m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart + 350), true, 16, &changed, &pitch, &height);
  EXPECT_TRUE(changed);
  EXPECT_GT(InkLines(other), longInk);
  // The picture is grey 4:2:2: chroma 128 throughout, the background dark.
  for (int i = 0; i < 1440 * 60; i += 2) ASSERT_EQ(other[i], 128);
  EXPECT_LT(other[1], 40);
  // The 24-bit picture of the same text, with its own pitch.
  const uint8_t* rgb = m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart + 350), false, 24, &changed, &pitch, &height);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(pitch, 2160);
  // The flag follows the text, not the pixel format: this is the first 24-bit request, yet the
  // text is the one last drawn.
  EXPECT_FALSE(changed);
  // The format flag and the depth must agree: true goes with 16 bits and false with 24. Other
  // pairs throw instead of returning null.
  EXPECT_THROW(m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart), true, 24, &changed, &pitch, &height),
               NonFatalException);
  EXPECT_THROW(m_control.GetAdrGuideTextBitmapImage(FRAME(kCueStart), false, 32, &changed, &pitch, &height),
               NonFatalException);
}

TEST_F(OutputControlFixture, PlacesComeFromTheSettings) {
  g_globalSetupSettings.burntInTimecodeXDelta = 0.1;
  g_globalSetupSettings.burntInTimecodeYDelta = 0.85;
  g_globalSetupSettings.adrYpos = 100;
  g_globalSetupSettings.adrNumLines = 2;
  g_globalSetupSettings.adrLdBarYPos = 30;
  int32_t a = 0;
  int32_t b = 0;
  m_control.GetBurnInPosition(&a, &b);
  // Positions are stored as fractions and returned in ten-thousandths, so 0.1 becomes 1000 and
  // 0.85 becomes 8500.
  EXPECT_EQ(a, 1000);
  EXPECT_EQ(b, 8500);
  m_control.GetAdrTextPlacement(&a, &b);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 40);
  m_control.GetStreamerBar(&a, &b);
  EXPECT_EQ(a, 30);
  EXPECT_EQ(b, 12);
}
