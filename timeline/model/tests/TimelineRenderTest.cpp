// A track's sound as the cache reads it: audio clips over sounds in memory, their
// playlist with its crossfades, rendered in one piece and in the fill sizes that the
// caches and engines use, against a model of the mix.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/audio/ClipEq.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/tests/EditListTestSupport.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

std::vector<float> Tone(int64_t n, double frequency, double amplitude) {
  std::vector<float> v(size_t(n), 0.0f);
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / 48000.0));
  return v;
}

Ptr<SimpleClip> ClipOver(const Ptr<MemorySound>& sound, const char16_t* name, int64_t start, int64_t length) {
  Ptr<SimpleClip> clip(sound ? new SimpleClip(Ptr<VSound>(sound)) : new SimpleClip());
  clip->SetName(name);
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  return clip;
}

/// Renders [from, from + total) of the playlist in fills of `block` samples; false
/// when any fill reports a failure.
bool RenderPlaylist(SimplePlaylist& playlist, int64_t from, int64_t total, int64_t block, std::vector<float>& out) {
  out.assign(size_t(total), 9.0f);
  bool ok = true;
  for (int64_t at = 0; at < total; at += block) {
    const int32_t n = int32_t(std::min(block, total - at));
    ok = playlist.FillBufferWithSamples(out.data() + at, S(from + at), n, 4, false, true, true) && ok;
  }
  return ok;
}

class TimelineRenderTest : public ::testing::Test {
 protected:
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
};

// The upper clip A fades out over [F, F + L); the lower clip B starts inside the fade,
// at F + L / 2. The fade is linear (level -60), so the block-wise gain ramps of the
// mix are exact, and every edge lies on a boundary of every fill size below: renders
// in any fill size equal the model to float precision.
TEST_F(TimelineRenderTest, ACrossfadeOverALowerClipStartingInsideTheFadeEqualsTheModelInAnyFillSize) {
  constexpr int64_t F = 64000, L = 128000, bStart = F + L / 2, bLength = 96000;
  Ptr<MemorySound> soundA(new MemorySound(Tone(F + L + 1000, 400.0, 0.5), 48000));
  Ptr<MemorySound> soundB(new MemorySound(Tone(bLength + 1000, 1000.0, 0.5), 48000));
  Ptr<SimpleClip> b = ClipOver(soundB, u"B", bStart, bLength);
  Ptr<SimpleClip> a = ClipOver(soundA, u"A", 0, F + L);
  FadeRecord fade;
  fade.length = S(L);
  fade.level = -60;
  a->SetFadeOut(fade);
  Ptr<EditList> list(new EditList());
  list->AddClipOnTop(Ptr<VClip>(b));
  list->AddClipOnTop(Ptr<VClip>(a));
  ASSERT_GT(a->GetLayer(), b->GetLayer());
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  ASSERT_EQ(DumpPlaylist(*playlist), "0-64000 A, 64000-192000 fade(A>B), 192000-224000 B");

  // The model: A alone, then A falling and B rising from its own start to the fade's
  // end, then B alone.
  const int64_t total = bStart + bLength;
  std::vector<double> model(size_t(total), 0.0);
  for (int64_t t = 0; t < total; ++t) {
    double v = 0.0;
    if (t < F + L) {
      const double gain = t < F ? 1.0 : 1.0 - double(t - F) / double(L);
      v += gain * soundA->data[size_t(t)];
    }
    if (t >= bStart) {
      const double gain = t < F + L ? double(t - bStart) / double(F + L - bStart) : 1.0;
      v += gain * soundB->data[size_t(t - bStart)];
    }
    model[size_t(t)] = v;
  }
  std::vector<float> whole;
  ASSERT_TRUE(RenderPlaylist(*playlist, 0, total, total, whole));
  for (int64_t block : {int64_t(1000), int64_t(512), int64_t(1)}) {
    SCOPED_TRACE("fills of " + std::to_string(block));
    // One-sample fills over the fade's second half only: they are many.
    const int64_t from = block == 1 ? bStart - 4000 : 0;
    std::vector<float> out;
    ASSERT_TRUE(RenderPlaylist(*playlist, from, total - from, block, out));
    for (int64_t i = 0; i < total - from; ++i) {
      const int64_t t = from + i;
      ASSERT_NEAR(out[size_t(i)], model[size_t(t)], 1e-6) << "at " << t;
      ASSERT_NEAR(out[size_t(i)], whole[size_t(t)], 1e-6) << "at " << t;
    }
  }
  for (int64_t t = 0; t < total; ++t) ASSERT_NEAR(whole[size_t(t)], model[size_t(t)], 1e-6) << "at " << t;
}

// A clip whose media cannot be read gives silence over its span, wherever it is heard
// (alone, as a fade's side, mixed into a buffer), never what the buffer held before,
// and the fill says so; the clips around it still play.
TEST_F(TimelineRenderTest, AFailingMediaReadGivesSilenceAndIsReported) {
  Ptr<MemorySound> good(new MemorySound(std::vector<float>(20000, 0.25f), 48000));
  Ptr<MemorySound> bad(new MemorySound(std::vector<float>(20000, 0.5f), 48000));
  bad->fail = true;
  Ptr<SimpleClip> a = ClipOver(good, u"A", 0, 6000);
  Ptr<SimpleClip> b = ClipOver(bad, u"B", 4000, 6000);
  FadeRecord fade;
  fade.length = S(2000);
  fade.level = -60;
  a->SetFadeOut(fade);
  b->SetFadeIn(fade);
  Ptr<EditList> list(new EditList());
  list->AddClipOnTop(Ptr<VClip>(a));
  list->AddClipOnTop(Ptr<VClip>(b));
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  ASSERT_EQ(DumpPlaylist(*playlist), "0-4000 A, 4000-6000 fade(A>B), 6000-10000 B");

  for (bool mix : {false, true}) {
    SCOPED_TRACE(mix ? "mixing" : "writing");
    for (int64_t block : {int64_t(10000), int64_t(512)}) {
      SCOPED_TRACE("fills of " + std::to_string(block));
      std::vector<float> out(10000, mix ? 0.0f : 9.0f);
      bool ok = true;
      for (int64_t at = 0; at < 10000; at += block) {
        const int32_t n = int32_t(std::min<int64_t>(block, 10000 - at));
        ok = playlist->FillBufferWithSamples(out.data() + at, S(at), n, 4, mix, true, true) && ok;
      }
      EXPECT_FALSE(ok);
      for (int64_t t = 0; t < 4000; ++t) ASSERT_FLOAT_EQ(out[size_t(t)], 0.25f) << t;
      // In the fade only A's falling side is left.
      for (int64_t t = 4000; t < 6000; ++t) {
        ASSERT_NEAR(out[size_t(t)], 0.25 * (1.0 - double(t - 4000) / 2000.0), 1e-6) << t;
      }
      for (int64_t t = 6000; t < 10000; ++t) ASSERT_EQ(out[size_t(t)], 0.0f) << t;
    }
  }

  // The clip and a fade over it on their own: silence and false, whatever the buffer held.
  for (const Ptr<VClip>& clip : {Ptr<VClip>(b), b->GetFadeInClip(true)}) {
    SCOPED_TRACE(clip->GetClassName());
    std::vector<float> out(512, 9.0f);
    EXPECT_FALSE(clip->FillBufferWithSamples(out.data(), S(4500), 512, 4, true, true, 0));
    for (float v : out) ASSERT_EQ(v, 0.0f);
  }
  // An offline clip is silent too, but that is its state, not a failure of the fill.
  Ptr<EditList> offline(new EditList());
  offline->AddClipOnTop(Ptr<VClip>(ClipOver(Ptr<MemorySound>(), u"O", 0, 1000)));
  Ptr<SimplePlaylist> offlinePlaylist(new SimplePlaylist());
  offline->CalculatePlaylist(offlinePlaylist);
  std::vector<float> silent;
  EXPECT_TRUE(RenderPlaylist(*offlinePlaylist, 0, 1000, 1000, silent));
  for (float v : silent) ASSERT_EQ(v, 0.0f);

  // Through the EQ, the converter and the clip's own fades alike.
  EqSettings eq;
  b->SetEqSettings(&eq);
  for (const ClipRate& rate : {ClipRate{48000, 1}, ClipRate{44100, 1}, ClipRate{44000, 1}, ClipRate{-48000, 1}}) {
    SCOPED_TRACE(rate.numerator);
    b->SetRate(rate);
    for (int32_t fades : {0, 1}) {
      std::vector<float> out(512, 9.0f);
      EXPECT_FALSE(b->FillBufferWithSamples(out.data(), S(4500), 512, 4, true, true, fades));
      for (float v : out) ASSERT_EQ(v, 0.0f);
    }
  }
}

}  // namespace
