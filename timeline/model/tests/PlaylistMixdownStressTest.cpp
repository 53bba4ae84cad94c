// Mixdowns made, used and destroyed again and again on many threads: the helper
// threads' start and end, the hand-over of each block's tasks, the tracks' fills
// running side by side, and a whole span's fills, sums and hand-overs running together,
// under the thread sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "timeline/model/EditList.h"
#include "timeline/model/PlaylistMixdown.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/tests/EditListTestSupport.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

std::vector<Ptr<VPlaylist>> MakeTracks(int count) {
  std::vector<Ptr<VPlaylist>> playlists;
  for (int t = 0; t < count; ++t) {
    std::vector<float> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float((i * (t + 3)) % 101) / 400.0f;
    Ptr<MemorySound> sound(new MemorySound(samples, 48000));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(S(500 * t));
    clip->SetDuration(S(18000));
    clip->SetGainTenthsDb(-10 * t);
    Ptr<EditList> list(new EditList());
    list->AddClipOnTop(Ptr<VClip>(clip));
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
    playlists.push_back(Ptr<VPlaylist>(playlist));
  }
  return playlists;
}

}  // namespace

TEST(PlaylistMixdownStress, RepeatedMixdownsOnManyThreadsAgree) {
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
  constexpr int64_t kLength = 24000;
  constexpr int32_t kBlock = 3000;
  std::vector<float> reference(kLength);
  {
    PlaylistMixdown one(MakeTracks(9), kBlock, 1);
    for (int64_t at = 0; at < kLength; at += kBlock) ASSERT_TRUE(one.Render(S(at), kBlock, reference.data() + at));
  }
  for (int round = 0; round < 6; ++round) {
    PlaylistMixdown mixdown(MakeTracks(9), kBlock, 2 + round);
    std::vector<float> mix(kLength, 1.0f);
    for (int64_t at = 0; at < kLength; at += kBlock) ASSERT_TRUE(mixdown.Render(S(at), kBlock, mix.data() + at));
    EXPECT_EQ(std::memcmp(mix.data(), reference.data(), mix.size() * sizeof(float)), 0) << round;
    // The whole span at once: fills, sums and hand-overs of three requests side by side.
    PlaylistMixdown whole(MakeTracks(9), kBlock, 2 + round);
    std::vector<float> handed;
    ASSERT_TRUE(whole.RenderAll(S(0), kLength, [&](float* m, int32_t n) {
      handed.insert(handed.end(), m, m + n);
      return true;
    }));
    ASSERT_EQ(handed.size(), reference.size()) << round;
    EXPECT_EQ(std::memcmp(handed.data(), reference.data(), handed.size() * sizeof(float)), 0) << round;
  }
}
