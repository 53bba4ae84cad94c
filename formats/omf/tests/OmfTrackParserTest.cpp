/*
 * Checks how an OMF track parser turns source-rate counts into project time and builds clips from
 * a sequence of clips, fillers and transitions. The fixture fixes the time domain first, because
 * the expected values are computed from it. Small helpers then drive the parser directly, moving
 * its running position by whatever each add call returns. The tests read the results back from the
 * parser's track, so no importer or OMF file is involved.
 */
#include "formats/omf/OmfTrackParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/TimeDomain.h"

namespace {

// The project at 25 fps and 48 kHz for every case; restored afterwards.
class OmfTrackParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saving has to come before the overwrite, since CurrentTimeDomain() returns a reference to
    // the shared setting.
    saved = CurrentTimeDomain();
    CurrentTimeDomain() = TimeDomain(kFrc25, 48000);
  }
  void TearDown() override { CurrentTimeDomain() = saved; }
  // Reads the time domain at the moment of the call, so it holds for 48 kHz only after SetUp has
  // run.
  static int64_t Samples(int64_t n) { return n * CurrentTimeDomain().GetPtuPerSample(); }
  // The default destination of 48000/1 equals the project's sample rate, so converted counts can
  // be compared directly with sample counts.
  static void Rates(OmfTrackParser& p, int32_t sn, int32_t sd, int32_t dn = 48000, int32_t dd = 1) {
    p.sourceRateNumerator = sn;
    p.sourceRateDenominator = sd;
    p.destinationRateNumerator = dn;
    p.destinationRateDenominator = dd;
  }
  // Adds a clip the way the scan does: at the position, which then advances.
  static void Clip(OmfTrackParser& p, int64_t length, int64_t offset = 0) {
    p.position += p.AddSourceClip(nullptr, 0, p.position, length, 1, 2, 3, 1, offset, "Unknown", nullptr, 0);
  }
  static void Fill(OmfTrackParser& p, int64_t length) { p.position += p.AddFill(length); }
  // Leaves the position alone: the next clip or filler consumes the pending length. The track
  // number is copied here, so set it on the parser beforehand.
  static void Transition(OmfTrackParser& p, int64_t length) {
    p.pendingTransitionLength = length;
    p.pendingTransitionTrack = p.trackNumber;
  }
  static std::vector<Ptr<OmfImportClip>> Clips(const OmfTrackParser& p) { return p.track->clips; }

  TimeDomain saved;
};

TEST_F(OmfTrackParserTest, RatesConvertExactlyFarIntoTheDay) {
  // Each count is count * sd / sn seconds. For 30 units at 30000/1001 that is 1.001 s, or 48048
  // samples at 48 kHz.
  const struct {
    const char* what;
    int32_t sn, sd;
    int64_t count;
    int64_t samples;
  } cases[] = {
      {"25 frames at the project frame rate", 25, 1, 25, 48000},
      {"30 units at 29.97", 30000, 1001, 30, 48048},
      {"10 hours at 29.97", 30000, 1001, 1078920, 1727998272},
      {"6 hours at 44.1 kHz", 44100, 1, int64_t(44100) * 21600, int64_t(48000) * 21600},
      {"samples at the project rate", 48000, 1, 123456789, 123456789},
      {"the same rate written another way", 96000, 2, 1000, 1000},
      {"23.976 film", 24000, 1001, 24, 48048},
      {"29.97 written as 2997/100", 2997, 100, 2997, 4800000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OmfTrackParser p;
    Rates(p, c.sn, c.sd);
    EXPECT_EQ(p.TranslateToDestinationRate(c.count).GetPtu(), Samples(c.samples));
    // The reverse conversion must return the original count exactly, so no rounding may creep in
    // either way.
    EXPECT_EQ(p.TranslateDestToSourceRate(SAMPLE64(PTU(Samples(c.samples)))), c.count);
  }
  OmfTrackParser p;
  // A zero in a rate yields 0 rather than a division by zero; the source numerator, destination
  // denominator and source denominator are zeroed in turn.
  Rates(p, 0, 1);
  EXPECT_EQ(p.TranslateToDestinationRate(10).GetPtu(), 0);
  Rates(p, 25, 1, 48000, 0);
  EXPECT_EQ(p.TranslateToDestinationRate(10).GetPtu(), 0);
  EXPECT_EQ(p.TranslateArbitraryToDestinationRate(10, 25, 1), 0);
  Rates(p, 25, 0, 48000, 1);
  EXPECT_EQ(p.TranslateDestToSourceRate(SAMPLE64(PTU(Samples(100)))), 0);

  // Nearest destination units: 2/3 and 1/2 both round up.
  Rates(p, 25, 1, 2, 1);
  EXPECT_EQ(p.TranslateArbitraryToDestinationRate(1, 3, 1), 1);
  EXPECT_EQ(p.TranslateArbitraryToDestinationRate(1, 4, 1), 1);
  EXPECT_EQ(p.TranslateArbitraryToDestinationRate(1, 5, 1), 0);
  // A 10-hour timecode at 29.97 in 48 kHz units, far beyond 32-bit products.
  Rates(p, 25, 1, 48000, 1);
  EXPECT_EQ(p.TranslateArbitraryToDestinationRate(1078920, 30000, 1001), 1727998272);
}

TEST_F(OmfTrackParserTest, TransitionsAndFillersShapeTheClipsAroundThem) {
  struct Step {
    char kind;  // 'c' clip, 'f' filler, 't' transition
    int64_t length;
  };
  struct Expect {
    int64_t start, length, fadeIn, fadeOut;  // frames
  };
  // A transition overlaps its neighbours. After a 100-frame clip, a transition of 10 pulls the
  // next clip back to 90, and its 50 frames end at 140. Before a filler of 30, it becomes the
  // earlier clip's fade-out and the position ends at 100 + 30 - 10 = 120.
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<Expect> clips;
    int64_t end;  // the position after the last step, in frames
  } cases[] = {
      {"a transition between two clips", {{'c', 100}, {'t', 10}, {'c', 50}}, {{0, 100, 0, 0}, {90, 50, 10, 0}}, 140},
      {"a transition then a filler", {{'c', 100}, {'t', 10}, {'f', 30}}, {{0, 100, 0, 10}}, 120},
      {"a transition right after a filler",
       {{'c', 100}, {'f', 20}, {'t', 10}, {'c', 50}},
       {{0, 100, 0, 0}, {110, 50, 10, 0}},
       160},
      {"clips and fillers alone", {{'f', 5}, {'c', 10}, {'f', 5}, {'c', 10}}, {{5, 10, 0, 0}, {20, 10, 0, 0}}, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OmfTrackParser p;
    Rates(p, 25, 1);
    p.trackNumber = 1;
    for (const Step& s : c.steps) {
      if (s.kind == 'c') Clip(p, s.length);
      if (s.kind == 'f') Fill(p, s.length);
      if (s.kind == 't') Transition(p, s.length);
    }
    const std::vector<Ptr<OmfImportClip>> clips = Clips(p);
    // Fatal on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(clips.size(), c.clips.size());
    const int64_t frame = CurrentTimeDomain().GetPtuPerFrame();
    for (size_t i = 0; i < clips.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(clips[i]->start.GetPtu(), c.clips[i].start * frame);
      EXPECT_EQ(clips[i]->length, c.clips[i].length * frame);
      EXPECT_EQ(clips[i]->fadeInLength, c.clips[i].fadeIn * frame);
      EXPECT_EQ(clips[i]->fadeOutLength, c.clips[i].fadeOut * frame);
    }
    // The position counts source units, which are frames at this 25/1 rate, so it is compared
    // without the PTU factor used for the clips.
    EXPECT_EQ(p.position, c.end);
    EXPECT_EQ(p.pendingTransitionLength, 0);
    EXPECT_EQ(p.clipCount, int32_t(c.clips.size()));
  }
}

TEST_F(OmfTrackParserTest, ClipsCarryTheirSourceGainAndPictureTrackKeys) {
  OmfTrackParser p;
  Rates(p, 48000, 1);
  const int32_t gain = -990;
  // The source rate is 48000 here, so lengths and offsets are plain samples. The gain goes in by
  // pointer; the next clip passes null and ends up with gain 0.
  p.position += p.AddSourceClip(nullptr, 0, 0, 480, -7, 8, 9, 2, 4800, "Unknown", &gain, 0);
  // A source offset beyond half a day is refused and becomes 0.
  p.position += p.AddSourceClip(nullptr, 0, p.position, 480, 1, 1, 1, 1, int64_t(3) * 86400 * 48000, "Unknown",
                                nullptr, 0);
  OmfTrackParser v;
  Rates(v, 25, 1);
  v.video = true;
  v.AddSourceClip(nullptr, 0, 0, 25, 1, 2, 3, 1, 0, "Unknown", nullptr, 0);
  const std::vector<Ptr<OmfImportClip>> clips = Clips(p);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0]->source.ToString(), "-7.8.9 #2");
  EXPECT_EQ(clips[0]->sourceOffset.GetPtu(), Samples(4800));
  EXPECT_EQ(clips[0]->gain, -990);
  EXPECT_EQ(clips[0]->picture, 0);
  EXPECT_EQ(clips[1]->start.GetPtu(), Samples(480));
  EXPECT_EQ(clips[1]->sourceOffset.GetPtu(), 0);
  EXPECT_EQ(clips[1]->gain, 0);
  const std::vector<Ptr<OmfImportClip>> pictures = Clips(v);
  ASSERT_EQ(pictures.size(), 1u);
  // Track 1 was passed in, but a video parser keys it as 513, that is 512 + 1, which keeps it
  // distinct from sound track 1 of the same source.
  EXPECT_EQ(pictures[0]->source.ToString(), "1.2.3 #513");
  EXPECT_EQ(pictures[0]->picture, 1);
  // Without an importer no media are found: the clip stays offline.
  EXPECT_FALSE(pictures[0]->media);
  // The vector copied earlier holds pointers to the same clip objects, so the change shows through
  // clips[1] without fetching the list again.
  p.SetLastClipGain(-60);
  EXPECT_EQ(clips[1]->gain, -60);
}

}  // namespace
