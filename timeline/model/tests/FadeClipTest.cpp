// Crossfades, dissolves and the fade clips of clip edges.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/FadeBuffers.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// Renders fades over clips of one constant value, so a rendered sample shows directly the gain the
// curve gave each side. Most tests build a crossfade or dissolve over such clips, set its span and
// curve, and read samples at positions whose gain is known. Others check the fade clips a clip
// makes for its own edges, the refused sample widths, fades with no clips, nested rendering on
// threads, and what the archive keeps. The fixture's members hold the sample rate at 48000 and the
// automatic fade at zero during each test.
class FadeClipTest : public ::testing::Test {
 protected:
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
};

// An empty from side makes a fade-in. The level sets the gain at the middle of the fade: the tests
// expect about 0.707 at -30, 0.5 at -60 and 0.89 at -10. The record's length is set equal to the
// clip's duration, so the curve runs over the whole clip.
Ptr<CrossFadeAudioClip> Fade(const Ptr<VClip>& from, const Ptr<VClip>& to, int64_t start, int64_t length,
                             int32_t level = -30) {
  Ptr<CrossFadeAudioClip> fade(new CrossFadeAudioClip(from, to, false));
  fade->SetStart(S(start));
  fade->SetDuration(S(length));
  fade->Fade().level = level;
  fade->Fade().length = S(length);
  return fade;
}

// The result of the fill is not looked at. The value starts at -1, which no caller expects, so a
// fill that writes nothing still fails the comparison.
float RenderAt(VClip& clip, int64_t time) {
  float value = -1.0f;
  clip.FillBufferWithSamples(&value, S(time), 1, 4, true, true, 0);
  return value;
}

TEST_F(FadeClipTest, AFadeInFollowsTheEqualPowerCurve) {
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 1.0f);
  Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(), Ptr<VClip>(to), 0, 48000);
  EXPECT_FLOAT_EQ(RenderAt(*fade, 0), 0.0f);                 // the start: silence
  EXPECT_NEAR(RenderAt(*fade, 24000), std::sqrt(0.5), 1e-6);  // the middle: -3 dB
  EXPECT_FLOAT_EQ(RenderAt(*fade, 48000), 1.0f);             // the end: unchanged
}

TEST_F(FadeClipTest, ALinearCrossfadeSumsHalfOfEachClipAtItsMiddle) {
  Ptr<ConstantClip> from = MakeClip("A", 0, 96000, 0.6f);
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 0.2f);
  Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(from), Ptr<VClip>(to), 0, 48000, -60);
  // At level -60 both sides have gain 0.5 at the middle: 0.6 × 0.5 + 0.2 × 0.5 = 0.4.
  EXPECT_NEAR(RenderAt(*fade, 24000), 0.3f + 0.1f, 1e-6);
  std::vector<int16_t> out(4);
  fade->FillBufferWithSamples(out.data(), S(24000), 4, 2, true, true, 0);
  // In 16 bits the clips render 6000 and 2000, and half of each makes 4000. Only the first sample
  // is compared, because it alone lies exactly on the middle of the fade.
  EXPECT_EQ(out[0], 3000 + 1000);
}

TEST_F(FadeClipTest, AWidthThatCannotBeMixedIsSilenceAndAFailure) {
  Ptr<ConstantClip> from = MakeClip("A", 0, 96000, 0.6f);
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 0.2f);
  Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(from), Ptr<VClip>(to), 0, 48000);
  std::vector<uint8_t> out(12, 0xAB);  // four 24-bit samples of stale bytes
  // The constant clips write nothing at three bytes per sample and still report success, so both
  // the failure and the zeros must come from the crossfade itself.
  EXPECT_FALSE(fade->FillBufferWithSamples(out.data(), S(24000), 4, 3, true, true, 0));
  EXPECT_EQ(out, std::vector<uint8_t>(12, 0));
}

TEST_F(FadeClipTest, FillsAreMixedInBlocks) {
  EXPECT_EQ(CrossFadeAudioClip::MixBlocks(2500, 1.0), (std::vector<int32_t>{1000, 1000, 500}));
  // A short remainder joins the last block: 2050 is 1000 + 1050, not 1000 + 1000 + 50, while the
  // 500 left over from 2500 stands alone. At a step of 64 the blocks hold 10, and an exact
  // multiple leaves no empty block at the end.
  EXPECT_EQ(CrossFadeAudioClip::MixBlocks(2050, 1.0), (std::vector<int32_t>{1000, 1050}));
  EXPECT_EQ(CrossFadeAudioClip::MixBlocks(25, 64.0), (std::vector<int32_t>{10, 10, 5}));
  EXPECT_EQ(CrossFadeAudioClip::MixBlocks(20, 64.0), (std::vector<int32_t>{10, 10}));
}

TEST_F(FadeClipTest, CurvesBendEachWay) {
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 1.0f);
  float middle[3];
  // A curve of 50 is the straight line; below it the gain runs ahead of the line and above it
  // behind. Level -60 puts the straight middle at 0.5, which the other two are compared with.
  int32_t curves[3] = {20, 50, 80};
  for (int i = 0; i < 3; ++i) {
    Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(), Ptr<VClip>(to), 0, 48000, -60);
    fade->Fade().curve = curves[i];
    middle[i] = RenderAt(*fade, 24000);
  }
  EXPECT_NEAR(middle[1], 0.5f, 1e-6);  // straight
  EXPECT_GT(middle[0], 0.5f);
  EXPECT_LT(middle[2], 0.5f);
}

TEST_F(FadeClipTest, AFadeWithoutClipsRaisesInsteadOfRenderingSilence) {
  Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(), Ptr<VClip>(), 0, 100);
  float value = 0.0f;
  EXPECT_THROW(fade->FillBufferWithSamples(&value, S(0), 1, 4, true, true, 0), NonFatalException);
  // The exception is also expected with a null buffer, so a fade with no clips must raise before
  // it writes or clears anything.
  EXPECT_THROW(fade->FillBufferWithSamples(nullptr, S(0), 1, 4, true, true, 0), NonFatalException);
  Ptr<LinearDissolve> dissolve(new LinearDissolve());
  EXPECT_THROW(dissolve->FillBufferWithSamples(&value, S(0), 1, 4, true, true, 0), NonFatalException);
}

TEST_F(FadeClipTest, SixteenBitMixesStayInsideTheSampleRange) {
  // Level -10 gives both sides about 0.89 at the middle: the sum exceeds full scale.
  Ptr<ConstantClip> from = MakeClip("A", 0, 96000, 3.0f);  // 30000 in 16 bits
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 3.0f);
  Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(from), Ptr<VClip>(to), 0, 48000, -10);
  int16_t value = 0;
  fade->FillBufferWithSamples(&value, S(24000), 1, 2, true, true, 0);
  // Unclamped, the sum would be about 2 × 0.891 × 30000 = 53500, which wraps to a negative number
  // in 16 bits and would be heard as a loud click.
  EXPECT_EQ(value, 32767);
}

// A clip whose every fill renders a crossfade nested below it, several levels deep.
class NestingClip : public ConstantClip {
 public:
  NestingClip(int depth) : ConstantClip(0.0f), levels(depth) {}
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bps, bool g, bool e,
                             int32_t) override {
    // Level 0 ends the recursion by rendering the constant; each other level goes one crossfade
    // deeper while the fade above it is still in the middle of its own fill.
    if (levels == 0) return ConstantClip::FillBufferWithSamples(buffer, time, count, bps, g, e, 0);
    Ptr<NestingClip> inner(new NestingClip(levels - 1));
    inner->SetStart(S(0));
    inner->SetDuration(S(96000));
    // The inner clip and its fade are made anew for each fill, so threads share no clip objects
    // and can only meet in what the fades use internally.
    Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(inner), Ptr<VClip>(inner), 0, 48000);
    return fade->FillBufferWithSamples(buffer, time, count, bps, g, e, 0);
  }
  int levels;
};

TEST_F(FadeClipTest, NestedFadesOnManyThreadsNeverWaitForEachOther) {
  // Eight threads each nest seven fades: 56 borrowers of pools of 20 at once.
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      Ptr<NestingClip> top(new NestingClip(7));
      top->SetStart(S(0));
      top->SetDuration(S(96000));
      std::vector<float> out(256);
      for (int i = 0; i < 4; ++i) top->FillBufferWithSamples(out.data(), S(1000), 256, 4, true, true, 0);
      ++done;
    });
  }
  // If nested fades waited for each other's buffers, the joins would never return: a deadlock
  // shows as a test that hangs, not as a failed expectation.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done.load(), 8);
}

TEST_F(FadeClipTest, EdgeFadeClipsCoverTheFadeSpans) {
  Ptr<ConstantClip> clip = MakeClip("A", 1000, 5000);
  clip->SetFadeInLength(S(300));
  clip->SetFadeOutLength(S(400));
  // Changed through the clip's own fade record before the fade clip is requested, so that the
  // level read back below proves the record was taken over.
  clip->GetFadeIn()->level = -60;
  Ptr<VClip> in = clip->GetFadeInClip(false);
  ASSERT_EQ(in->GetClipType(), kClipTypeAudioCrossfade);
  EXPECT_EQ(Samples(in->GetStart()), 1000);
  EXPECT_EQ(Samples(in->GetDuration()), 300);
  EXPECT_EQ(PtrCast<CrossFadeAudioClip>(in)->Fade().level, -60);
  EXPECT_TRUE(PtrCast<CrossFadeAudioClip>(in)->IsFadeIn());
  EXPECT_EQ(PtrCast<CrossFadeAudioClip>(in)->GetToClip().get(), clip.get());
  Ptr<VClip> out = clip->GetFadeOutClip(true);
  // The clip covers 1000 to 6000, so a fade-out of 400 samples starts at 6000 - 400 = 5600. The
  // clip is the from side here and the to side of the fade-in.
  EXPECT_EQ(Samples(out->GetStart()), 5600);
  EXPECT_EQ(Samples(out->GetDuration()), 400);
  EXPECT_EQ(PtrCast<CrossFadeAudioClip>(out)->GetFromClip().get(), clip.get());
  EXPECT_FALSE(clip->GetCachedFadeInClip());  // made, not stored
}

TEST_F(FadeClipTest, APictureClipsFadeInDissolveKeepsTheUsersCurve) {
  Ptr<ConstantClip> clip = MakeClip("V", 0, 48000);
  // Media type 1 makes the clip a picture, whose edge fade is a dissolve instead of an audio
  // crossfade.
  clip->mediaType = 1;
  clip->SetFadeInLength(S(1000));
  Ptr<LinearDissolve> first = PtrCast<LinearDissolve>(clip->GetFadeInClip(true));
  ASSERT_TRUE(first);
  Ptr<DissolveSegments> curve(new DissolveSegments());
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, 0.5f, 0.0f, 1.0f)));
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.5f, 1.0f, 1.0f, 1.0f)));
  first->SetSegments(curve);
  clip->SetFadeInClip(Ptr<VClip>(first));
  Ptr<LinearDissolve> rebuilt = PtrCast<LinearDissolve>(clip->GetFadeInClip(true));
  // The pointers are compared, not the values: the newly requested dissolve must use the very
  // segments object of the stored one, or an edited curve would be lost on each request.
  EXPECT_EQ(rebuilt->GetSegments().get(), curve.get());
  clip->SetFadeInClip(Ptr<VClip>());
}

TEST_F(FadeClipTest, DissolvesFollowTheirSegments) {
  // With 0 on the from side and 1 on the to side, each rendered sample equals the curve's value at
  // that position.
  Ptr<ConstantClip> from = MakeClip("A", 0, 96000, 0.0f);
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 1.0f);
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(from), Ptr<VClip>(to), false));
  dissolve->SetStart(S(0));
  dissolve->SetDuration(S(1000));
  EXPECT_NEAR(RenderAt(*dissolve, 500), 0.5f, 1e-6);  // the default segment at its middle
  // Two segments: 0 → 1 over the first half, then held at 1.
  Ptr<DissolveSegments> curve(new DissolveSegments());
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, 0.5f, 0.0f, 1.0f)));
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.5f, 1.0f, 1.0f, 1.0f)));
  dissolve->SetSegments(curve);
  std::vector<float> out(1000);
  ASSERT_TRUE(dissolve->FillBufferWithSamples(out.data(), S(0), 1000, 4, true, true, 0));
  // Sample 250 of 1000 is at 0.25, halfway through the first segment, so it reads 0.5. Sample 500
  // lies on the joint, where both segments give 1.
  EXPECT_NEAR(out[250], 0.5f, 1e-5);
  EXPECT_NEAR(out[500], 1.0f, 1e-5);
  EXPECT_NEAR(out[900], 1.0f, 1e-5);
  // A fade-out dissolve of a lone clip starts on the clip and ends on silence.
  Ptr<LinearDissolve> fadeOut(new LinearDissolve(Ptr<VClip>(to), Ptr<VClip>(), true));
  fadeOut->SetStart(S(0));
  fadeOut->SetDuration(S(1000));
  EXPECT_NEAR(RenderAt(*fadeOut, 0), 1.0f, 1e-6);
  // One sample before the end the falling default curve has 1 - 999/1000 = 0.001 left.
  EXPECT_NEAR(RenderAt(*fadeOut, 999), 0.001f, 1e-3);
}

TEST_F(FadeClipTest, ThreeByteSamplesAreRefusedByDissolves) {
  LogCapture log;
  Ptr<ConstantClip> to = MakeClip("B", 0, 96000, 1.0f);
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(), Ptr<VClip>(to), false));
  dissolve->SetStart(S(0));
  dissolve->SetDuration(S(1000));
  std::vector<uint8_t> out(30, 0xAB);
  dissolve->FillBufferWithSamples(out.data(), S(0), 10, 3, true, true, 0);
  // Unlike the crossfade, a dissolve leaves the buffer as it found it at this width, so a caller
  // cannot count on silence there.
  for (uint8_t b : out) EXPECT_EQ(b, 0xAB);
  EXPECT_TRUE(log.Contains("24-bit Audio is not supported by dissolves"));
}

TEST_F(FadeClipTest, FadeClipsSurviveTheArchive) {
  Ptr<ConstantClip> from = MakeClip("A", 0, 96000);
  Ptr<CrossFadeAudioClip> fade = Fade(Ptr<VClip>(), Ptr<VClip>(), 100, 4800, -45);
  // The fade is built with neither side and gets its to clip afterwards; the fade-in state checked
  // below must therefore follow from the clips it holds.
  fade->SetToClip(Ptr<VClip>(from));
  fade->Fade().curve = 70;
  bool clean = false;
  Ptr<CrossFadeAudioClip> back = PtrCast<CrossFadeAudioClip>(RoundTrip(Ptr<VObject>(fade), 86, nullptr, &clean));
  ASSERT_TRUE(back);
  EXPECT_TRUE(clean);
  EXPECT_EQ(back->Fade().level, -45);
  EXPECT_EQ(back->Fade().curve, 70);
  EXPECT_EQ(Samples(back->Fade().length), 4800);
  EXPECT_TRUE(back->IsFadeIn());
  // A dissolve of version 5 gets a straight curve; later ones keep theirs.
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(from), Ptr<VClip>(), true));
  Ptr<LinearDissolve> v5 = PtrCast<LinearDissolve>(RoundTrip(Ptr<VObject>(dissolve), 5));
  ASSERT_TRUE(v5);
  SortedTreeBase::Position position;
  Ptr<VDissolveSegment> segment = v5->GetSegments()->GetFirst(position);
  // The stored dissolve is a fade-out, whose own curve starts at 1. Reading 0 → 1 here shows that
  // version 5 replaces the curve instead of carrying it.
  EXPECT_FLOAT_EQ(segment->startValue, 0.0f);
  EXPECT_FLOAT_EQ(segment->endValue, 1.0f);
  Ptr<LinearDissolve> v86 = PtrCast<LinearDissolve>(RoundTrip(Ptr<VObject>(dissolve), 86));
  segment = v86->GetSegments()->GetFirst(position);
  EXPECT_FLOAT_EQ(segment->startValue, 1.0f);
  EXPECT_FALSE(v86->IsFadeIn());
}

}  // namespace
