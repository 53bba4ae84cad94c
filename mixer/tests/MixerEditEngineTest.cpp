// The mixer attached to the edit engine, with the studio model behind the tracks: the
// engine's tracks are routed as they are added, the video track is kept apart, and
// mute and solo set through the engine reach the mix.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/Mixer.h"
#include "mixer/tests/EditEngineTestSupport.h"
#include "mixer/tests/MixerTestSupport.h"

namespace {

class MixerEditEngineTest : public EditEngineFixture {
 protected:
  void SetUp() override {
    EditEngineFixture::SetUp();
    mixer = Ptr<Mixer>(new Mixer());
    mixer->SetSoftwareMuteAndSolo(true);
    mixer->PhysicalOutputsChanged(0, 2);
    engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  }
  void TearDown() override {
    engine->SetMixer(Ptr<EditEngineMixer>());
    mixer.Release();
    EditEngineFixture::TearDown();
  }
  /// Output `output` of the block [1000, 1100), each track's cache filled first.
  std::vector<float> Mix(int32_t output) {
    Ptr<StoppedEngine> player(new StoppedEngine(1000));
    for (int32_t i = 0; i < engine->GetTrackCount(); ++i) {
      if (engine->GetTrack(i)->IsOfMediaType(0)) engine->GetTrack(i)->SetupCache(Ptr<VObject>(player), true, false);
    }
    std::vector<float> out(100, 9.0f);
    EXPECT_TRUE(mixer->MixOutput(output, out.data(), SAMPLE64(int64_t(1000)), 100, 4, false, nullptr, nullptr));
    return out;
  }
  Ptr<Mixer> mixer;
};

TEST_F(MixerEditEngineTest, TheEnginesTracksAreRoutedMutedAndSoloedThroughTheMixer) {
  Build(1, 4);
  ASSERT_EQ(engine->GetTrackCount(), 5);
  EXPECT_EQ(mixer->GetVideoTrack().get(), engine->GetTrack(0).get());
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(engine->GetTrack(i)->GetRouting(), (i - 1) % 2) << i;
  for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(mixer->GetTableTrack(n).get(), engine->GetTrack(n + 1).get()) << n;
  // Each audio track plays a constant of its own: track i plays i / 8.
  for (int32_t i = 1; i <= 4; ++i) {
    Place(i, 0, 48000)->value = float(i) / 8.0f;
  }
  // Audio track i is mixer track i - 1 (the video track counts as track 0): even
  // numbers to the left row, odd to the right, as routed.
  EXPECT_FLOAT_EQ(Mix(0)[50], (1.0f + 3.0f) / 8.0f);
  EXPECT_FLOAT_EQ(Mix(1)[50], (2.0f + 4.0f) / 8.0f);

  // (The tracks keep mute and solo in the studio model through their own view of it.)
  ScopedMuteSoloModel trackModel;
  engine->MuteTrack(3, 1);
  EXPECT_TRUE(engine->GetTrack(3)->IsMuted());
  EXPECT_FLOAT_EQ(Mix(0)[50], 1.0f / 8.0f);
  engine->SoloTrack(2, 1);
  EXPECT_TRUE(mixer->IsAnySolo());
  EXPECT_FLOAT_EQ(Mix(0)[0], 0.0f);
  EXPECT_FLOAT_EQ(Mix(1)[50], 2.0f / 8.0f);
  engine->SoloTrack(2, 0);
  engine->MuteTrack(3, 0);
  EXPECT_FALSE(mixer->IsAnySolo());
  EXPECT_FLOAT_EQ(Mix(1)[50], (2.0f + 4.0f) / 8.0f);
}

}  // namespace
