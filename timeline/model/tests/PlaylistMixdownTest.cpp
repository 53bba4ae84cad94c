// The mixdown of many tracks' playlists on several threads against the same playlists
// filled and added one after another, as a single-threaded render does it.
#include "timeline/model/PlaylistMixdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/audio/ClipEq.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/tests/EditListTestSupport.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

std::vector<float> Noise(int64_t n, uint32_t seed, float level) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-level, level);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = value(random);
  return v;
}

/// The tracks of the tests, made anew for every render (clips keep the state of their
/// converters and equalisers between fills): plain clips, gain, EQ, clip fades, a
/// crossfade over a lower clip, a 44.1 kHz clip, a reversed clip, an empty track, and
/// a track whose media fails when `failing` says so.
struct Tracks {
  std::vector<Ptr<VPlaylist>> playlists;
  std::vector<Ptr<MemorySound>> sounds;

  explicit Tracks(int extraPlainTracks, int failing = -1) {
    uint32_t seed = 10;
    const auto sound = [&](int64_t n, int32_t rate) {
      Ptr<MemorySound> s(new MemorySound(Noise(n, seed++, 0.25f), rate));
      sounds.push_back(s);
      return s;
    };
    const auto clip = [&](const Ptr<MemorySound>& s, int64_t start, int64_t length) {
      Ptr<SimpleClip> c(new SimpleClip(Ptr<VSound>(s)));
      c->SetStart(S(start));
      c->SetDuration(S(length));
      return c;
    };
    const auto track = [&](std::initializer_list<Ptr<SimpleClip>> clips) {
      Ptr<EditList> list(new EditList());
      for (const Ptr<SimpleClip>& c : clips) list->AddClipOnTop(Ptr<VClip>(c));
      Ptr<SimplePlaylist> playlist(new SimplePlaylist());
      list->CalculatePlaylist(playlist);
      playlists.push_back(Ptr<VPlaylist>(playlist));
    };

    Ptr<SimpleClip> gained = clip(sound(100000, 48000), 1000, 90000);
    gained->SetGainTenthsDb(-45);
    track({gained});

    Ptr<SimpleClip> equalised = clip(sound(120000, 48000), 0, 110000);
    EqSettings eq;
    eq.band[0] = EqBand{1, 1000, 60, 1000};
    eq.band[1] = EqBand{3, 8000, -90, 700};
    equalised->SetEqSettings(&eq);
    equalised->SetFadeInLength(S(4000));
    equalised->SetFadeOutLength(S(9000));
    track({equalised});

    Ptr<SimpleClip> lower = clip(sound(80000, 48000), 40000, 70000);
    Ptr<SimpleClip> upper = clip(sound(80000, 48000), 0, 60000);
    FadeRecord fade;
    fade.length = S(30000);
    upper->SetFadeOut(fade);
    track({lower, upper});

    Ptr<SimpleClip> converted = clip(sound(120000, 44100), 5000, 100000);
    converted->SetRate(ClipRate{44100, 1});
    Ptr<SimpleClip> reversed = clip(sound(30000, 48000), 106000, 20000);
    reversed->SetRate(ClipRate{-48000, 1});
    track({converted, reversed});

    track({});

    for (int i = 0; i < extraPlainTracks; ++i) track({clip(sound(60000, 48000), 7000 * i, 50000)});
    if (failing >= 0) sounds[size_t(failing)]->fail = true;
  }
};

constexpr int64_t kLength = 130000;

/// Each block: every track filled and added to the mix in track order.
std::vector<float> OneAfterAnother(const std::vector<Ptr<VPlaylist>>& playlists, int32_t block, bool* ok) {
  std::vector<float> mix(static_cast<size_t>(kLength)), one(static_cast<size_t>(block));
  *ok = true;
  for (int64_t at = 0; at < kLength; at += block) {
    const int32_t n = int32_t(std::min<int64_t>(block, kLength - at));
    std::fill_n(mix.begin() + at, n, 0.0f);
    for (const Ptr<VPlaylist>& playlist : playlists) {
      *ok = playlist->FillBufferWithSamples(one.data(), S(at), n, 4, false, true, true) && *ok;
      for (int32_t i = 0; i < n; ++i) mix[size_t(at + i)] += one[size_t(i)];
    }
  }
  return mix;
}

/// The mixdown's render, in requests of `blocksPerRender` blocks.
std::vector<float> Mixdown(const std::vector<Ptr<VPlaylist>>& playlists, int32_t block, int threads, bool* ok,
                           int32_t blocksPerRender = 1) {
  PlaylistMixdown mixdown(playlists, block, threads, blocksPerRender);
  EXPECT_EQ(mixdown.GetThreads(), threads);
  const int64_t span = int64_t(block) * blocksPerRender;
  EXPECT_EQ(mixdown.GetMaxRender(), span);
  std::vector<float> mix(static_cast<size_t>(kLength), 5.0f);
  *ok = true;
  for (int64_t at = 0; at < kLength; at += span) {
    *ok = mixdown.Render(S(at), int32_t(std::min<int64_t>(span, kLength - at)), mix.data() + at) && *ok;
  }
  return mix;
}

class PlaylistMixdownTest : public ::testing::Test {
 protected:
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
};

}  // namespace

// Any number of threads, any block size, requests of one block or of several: the mix
// equals the one-after-another mix to the bit, and it is not silence.
TEST_F(PlaylistMixdownTest, EqualsTracksFilledAndAddedOneAfterAnother) {
  for (int32_t block : {512, 20000, 65536}) {
    bool ok = false;
    const std::vector<float> reference = OneAfterAnother(Tracks(11).playlists, block, &ok);
    ASSERT_TRUE(ok) << block;
    double energy = 0.0;
    for (float v : reference) energy += double(v) * v;
    ASSERT_GT(energy, 100.0);
    for (int threads : {1, 2, 5, 16}) {
      for (int32_t blocksPerRender : {1, 3}) {
        const std::vector<float> mix = Mixdown(Tracks(11).playlists, block, threads, &ok, blocksPerRender);
        EXPECT_TRUE(ok) << block << " " << threads;
        EXPECT_EQ(std::memcmp(mix.data(), reference.data(), mix.size() * sizeof(float)), 0)
            << "block " << block << ", " << threads << " threads, " << blocksPerRender << " blocks a request";
      }
    }
  }
}

// A whole span rendered at once, request after request, each handed on while the next
// is filled: the same mix to the bit, handed on in order and in requests of the most a
// render takes, whatever the threads.
TEST_F(PlaylistMixdownTest, AWholeSpanEqualsTheRendersOfItsRequests) {
  constexpr int32_t kBlock = 20000;
  bool ok = false;
  const std::vector<float> reference = OneAfterAnother(Tracks(11).playlists, kBlock, &ok);
  ASSERT_TRUE(ok);
  for (int threads : {1, 2, 5, 16}) {
    for (int32_t blocksPerRender : {1, 3}) {
      Tracks tracks(11);
      PlaylistMixdown mixdown(tracks.playlists, kBlock, threads, blocksPerRender);
      std::vector<float> mix;
      std::vector<int32_t> counts;
      bool refused = true;
      EXPECT_TRUE(mixdown.RenderAll(
          S(0), kLength,
          [&](float* m, int32_t n) {
            counts.push_back(n);
            mix.insert(mix.end(), m, m + n);
            return true;
          },
          &refused));
      EXPECT_FALSE(refused);
      const std::string where = std::to_string(threads) + " threads, " + std::to_string(blocksPerRender) + " blocks";
      ASSERT_EQ(mix.size(), reference.size()) << where;
      EXPECT_EQ(std::memcmp(mix.data(), reference.data(), mix.size() * sizeof(float)), 0) << where;
      const int32_t span = kBlock * blocksPerRender;
      for (size_t k = 0; k + 1 < counts.size(); ++k) EXPECT_EQ(counts[k], span) << where;
    }
  }
}

// A refused request stops the render: nothing after it is handed on, and the render
// says it was refused. A track that fails stops it too, before its request is handed
// on, without a refusal.
TEST_F(PlaylistMixdownTest, AWholeSpanStopsAtARefusalOrAFailingTrack) {
  for (int threads : {1, 4}) {
    Tracks tracks(4);
    PlaylistMixdown mixdown(tracks.playlists, 10000, threads);
    int handed = 0;
    bool refused = false;
    EXPECT_FALSE(mixdown.RenderAll(S(0), kLength, [&](float*, int32_t) { return ++handed < 3; }, &refused));
    EXPECT_TRUE(refused) << threads;
    EXPECT_EQ(handed, 3) << threads;

    Tracks failing(4, /*failing: the sound of track 1*/ 0);
    PlaylistMixdown broken(failing.playlists, 10000, threads);
    handed = 0;
    EXPECT_FALSE(broken.RenderAll(S(0), kLength, [&](float*, int32_t) { return ++handed > 0; }, &refused));
    EXPECT_FALSE(refused) << threads;
    EXPECT_EQ(handed, 0) << threads;
  }
}

// A track whose media fails is silence in the mix and the render says so; the other
// tracks are mixed as without it.
TEST_F(PlaylistMixdownTest, AFailingTrackIsSilenceAndIsReported) {
  Tracks reference(4);
  reference.playlists.erase(reference.playlists.begin());
  bool ok = true;
  const std::vector<float> others = OneAfterAnother(reference.playlists, 20000, &ok);
  ASSERT_TRUE(ok);
  for (int threads : {1, 4}) {
    Tracks tracks(4, /*failing: the sound of track 1*/ 0);
    const std::vector<float> mix = Mixdown(tracks.playlists, 20000, threads, &ok);
    EXPECT_FALSE(ok) << threads;
    EXPECT_EQ(std::memcmp(mix.data(), others.data(), mix.size() * sizeof(float)), 0) << threads;
  }
}

// No tracks, or an empty request, give silence and success.
TEST_F(PlaylistMixdownTest, NoTracksGiveSilence) {
  PlaylistMixdown mixdown({}, 1024, 3);
  std::vector<float> mix(1024, 3.0f);
  EXPECT_TRUE(mixdown.Render(S(0), 1024, mix.data()));
  EXPECT_EQ(mix, std::vector<float>(1024, 0.0f));
  mix.assign(1024, 3.0f);
  EXPECT_TRUE(mixdown.Render(S(0), 0, mix.data()));
  EXPECT_EQ(mix[0], 3.0f);
}
