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

// A track the mixer will not let go of (its output is past the mixer's outputs, as
// after the outputs were reduced): deleting it is refused before the project changes,
// with the user told, and the other tracks delete as before.
TEST_F(MixerEditEngineTest, ATrackTheMixerRefusesToRemoveStaysInTheProject) {
  Build(0, 3);
  ASSERT_EQ(engine->GetTrackCount(), 3);
  const Ptr<VTrack> stale = engine->GetTrack(1);
  stale->SetRouting(7);  // two outputs
  for (const bool displayed : {false, true}) {
    SCOPED_TRACE(displayed);
    EXPECT_FALSE(displayed ? engine->DeleteDisplayedTrack(1) : engine->DeleteTrack(1));
    ASSERT_EQ(engine->GetTrackCount(), 3);
    EXPECT_EQ(engine->GetTrack(1).get(), stale.get());
    EXPECT_EQ(engine->GetDisplayedTrackCount(), 3);
    EXPECT_EQ(engine->GetTrack(2)->GetTrackNumber(), 2);
  }
  EXPECT_TRUE(Warned(u"The track cannot be deleted"));
  EXPECT_TRUE(engine->DeleteTrack(2));
  EXPECT_EQ(engine->GetTrackCount(), 2);
  EXPECT_EQ(mixer->GetTableTrack(1).get(), stale.get());
}

}  // namespace
