// The tracks' view of the real studio model, as the program installs it: mute and solo
// set through the edit engine land in the studio model and reach the mix; a change of
// MUTE made from outside (the console, the remote mixer) is heard too; track
// subscribers and parameter handlers are served by the model; the record depth is the
// model's RECORD_DEPTH; mute and solo are kept with the project and heard again when
// it is opened.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/StudioModelTrackAdapter.h"
#include "mixer/tests/EditEngineTestSupport.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/TrackStudioSubscriber.h"

namespace {

class StudioModelTrackAdapterTest : public EditEngineFixture {
 protected:
  void SetUp() override {
    EditEngineFixture::SetUp();
    tracks = MakeStudioModelTrackAdapter();
    TrackStudioModel::Install(tracks.get());
    mixer = Ptr<Mixer>(new Mixer());
    mixer->SetSoftwareMuteAndSolo(true);
    mixer->PhysicalOutputsChanged(0, 2);
    engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  }
  void TearDown() override {
    engine->SetMixer(Ptr<EditEngineMixer>());
    mixer.Release();
    TrackStudioModel::Install(nullptr);
    tracks.reset();
    EditEngineFixture::TearDown();
  }
  std::vector<float> Mix(int32_t output) {
    Ptr<StoppedEngine> player(new StoppedEngine(1000));
    for (int32_t i = 0; i < engine->GetTrackCount(); ++i) {
      engine->GetTrack(i)->SetupCache(Ptr<VObject>(player), true, false);
    }
    std::vector<float> out(100, 9.0f);
    EXPECT_TRUE(mixer->MixOutput(output, out.data(), SAMPLE64(int64_t(1000)), 100, 4, false, nullptr, nullptr));
    return out;
  }
  std::unique_ptr<TrackStudioModel> tracks;
  Ptr<Mixer> mixer;
};

class Recorder : public TrackStudioSubscriber {
 public:
  const char* GetClassName() const override { return "Recorder"; }
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t) override {
    seen.push_back({module, channel, parameter, value});
  }
  std::vector<std::vector<int32_t>> seen;
};

class Refuser : public TrackParameterHandler {
 public:
  bool ValidateChange(int32_t, int32_t, int32_t, int32_t value) override { return value != 7; }
  bool ActuateChange(int32_t, int32_t, int32_t, int32_t value) override {
    applied = value;
    return true;
  }
  int32_t applied = -1;
};

TEST_F(StudioModelTrackAdapterTest, MuteAndSoloLiveInTheStudioModelAndReachTheMix) {
  Build(0, 4);
  for (int32_t i = 0; i < 4; ++i) Place(i, 0, 48000)->value = float(i + 1) / 8.0f;
  EXPECT_FLOAT_EQ(Mix(0)[50], (1.0f + 3.0f) / 8.0f);
  EXPECT_FLOAT_EQ(Mix(1)[50], (2.0f + 4.0f) / 8.0f);

  engine->MuteTrack(2, 1);
  EXPECT_EQ(Get(MT_TRACK, engine->GetTrack(2)->GetChannel(), MUTE), 1);
  EXPECT_TRUE(engine->GetTrack(2)->IsMuted());
  EXPECT_FLOAT_EQ(Mix(0)[50], 1.0f / 8.0f);
  engine->MuteTrack(2, 0);
  EXPECT_FLOAT_EQ(Mix(0)[50], (1.0f + 3.0f) / 8.0f);

  // A mute set from outside the edit engine is heard as well.
  ASSERT_TRUE(Set(MT_TRACK, engine->GetTrack(1)->GetChannel(), MUTE, 1));
  EXPECT_TRUE(engine->GetTrack(1)->IsMuted());
  EXPECT_FLOAT_EQ(Mix(1)[50], 4.0f / 8.0f);
  ASSERT_TRUE(Set(MT_TRACK, engine->GetTrack(1)->GetChannel(), MUTE, 0));

  engine->SoloTrack(3, 1);
  EXPECT_EQ(Get(MT_TRACK, engine->GetTrack(3)->GetChannel(), SOLO), 1);
  EXPECT_TRUE(mixer->IsAnySolo());
  EXPECT_FLOAT_EQ(Mix(0)[50], 0.0f);
  EXPECT_FLOAT_EQ(Mix(1)[50], 4.0f / 8.0f);
  engine->SoloTrack(3, 0);
  EXPECT_FALSE(mixer->IsAnySolo());
  EXPECT_FLOAT_EQ(Mix(1)[50], (2.0f + 4.0f) / 8.0f);
}

TEST_F(StudioModelTrackAdapterTest, MuteAndSoloAreKeptWithTheProjectAndHeardWhenItIsOpened) {
  ScopedTempFolder folder("orvix-mute-solo");
  SetBaseDirectory(NativeToProgramPath((folder.Path() / "base").string()).c_str());
  CreateStartUpFolders();
  const std::u16string kept = NativeToProgramPath((folder.Path() / "Kept.quillon").string());
  const std::u16string snapshot = NativeToProgramPath((folder.Path() / "Snapshot.undo").string());
  Build(1, 4);
  engine->MuteTrack(2, 1);
  engine->SoloTrack(3, 1);
  engine->SoloTrack(4, 1);
  engine->MuteTrack(4, 1);
  ASSERT_TRUE(engine->Save(kept.c_str(), false));
  ASSERT_TRUE(engine->Save(snapshot.c_str(), true));
  // As after a restart: every track heard, then the project opened by a new engine.
  const auto states = [&] {
    std::string out;
    for (int32_t i = 0; i < engine->GetTrackCount(); ++i) {
      out += engine->GetTrack(i)->IsMuted() ? 'M' : '-';
      out += engine->GetTrack(i)->IsSoloed() ? 'S' : '-';
      out += ' ';
    }
    return out;
  };
  for (int32_t i = 0; i < 5; ++i) {
    engine->MuteTrack(i, 0);
    engine->SoloTrack(i, 0);
  }
  engine->SetMixer(Ptr<EditEngineMixer>());
  engine = std::make_unique<EditEngine>();
  engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  ASSERT_TRUE(engine->LoadProjectFile(kept.c_str(), false, true, false, 0));
  EXPECT_EQ(states(), "-- -- M- -S MS ");
  EXPECT_TRUE(mixer->IsAnySolo());
  for (int32_t i = 1; i < 5; ++i) Place(i, 0, 48000)->value = float(i) / 8.0f;
  EXPECT_FLOAT_EQ(Mix(0)[50] + Mix(1)[50], 3.0f / 8.0f) << "track 3 alone: 4 is soloed but muted";
  // An undo snapshot keeps none and its opening for an undo leaves them as they are;
  // a file that keeps none, opened as a project, opens with every track heard.
  ASSERT_TRUE(engine->LoadProjectFile(snapshot.c_str(), true, true, false, 0));
  EXPECT_EQ(states(), "-- -- M- -S MS ");
  ASSERT_TRUE(engine->LoadProjectFile(snapshot.c_str(), false, true, false, 0));
  EXPECT_EQ(states(), "-- -- -- -- -- ");
  EXPECT_FALSE(mixer->IsAnySolo());
  SetBaseDirectory(u"");
}

TEST_F(StudioModelTrackAdapterTest, SubscribersHandlersAndTheRecordDepthAreTheModels) {
  Build(0, 2);
  Ptr<Recorder> recorder(new Recorder());
  tracks->SubscribeIntParameter(Ptr<TrackStudioSubscriber>(recorder), MT_TRACK, 1, MUTE, 0);
  const std::size_t initial = recorder->seen.size();
  ASSERT_TRUE(Set(MT_TRACK, 1, MUTE, 1));
  ASSERT_EQ(recorder->seen.size(), initial + 1);
  EXPECT_EQ(recorder->seen.back(), (std::vector<int32_t>{MT_TRACK, 1, MUTE, 1}));
  // Its own change is not told back to it.
  tracks->SetIntParameter(MT_TRACK, 1, MUTE, 0, Ptr<VObject>(recorder.get()));
  EXPECT_EQ(Get(MT_TRACK, 1, MUTE), 0);
  EXPECT_EQ(recorder->seen.size(), initial + 1);
  tracks->UnsubscribeIntParameter(Ptr<TrackStudioSubscriber>(recorder), MT_TRACK, 1, MUTE, 0);
  ASSERT_TRUE(Set(MT_TRACK, 1, MUTE, 1));
  EXPECT_EQ(recorder->seen.size(), initial + 1);

  // A track handler owns its parameter: it refuses and applies through the model.
  Refuser refuser;
  tracks->RegisterIntParameterHandler(SOLO_FOLLOWS_SELECT, &refuser);
  EXPECT_FALSE(Set(MT_SYSTEM, 0, SOLO_FOLLOWS_SELECT, 7));
  EXPECT_TRUE(Set(MT_SYSTEM, 0, SOLO_FOLLOWS_SELECT, 1));
  EXPECT_EQ(refuser.applied, 1);
  EXPECT_TRUE(tracks->UpdateParameterValue(MT_SYSTEM, 0, SOLO_FOLLOWS_SELECT, 0));
  EXPECT_EQ(Get(MT_SYSTEM, 0, SOLO_FOLLOWS_SELECT), 0);
  tracks->UnregisterIntParameterHandler(SOLO_FOLLOWS_SELECT, &refuser);
  EXPECT_TRUE(Set(MT_SYSTEM, 0, SOLO_FOLLOWS_SELECT, 7));
  EXPECT_EQ(refuser.applied, 1);
  // A parameter no handler owns is not written behind the model's back.
  EXPECT_FALSE(tracks->UpdateParameterValue(MT_TRACK, 0, FADER_LEVEL, 3));

  // An address the model does not have answers the neutral value.
  EXPECT_EQ(tracks->GetIntParameter(MT_TRACK, -1, MUTE), 0);
  EXPECT_EQ(tracks->GetIntParameter(MT_SYSTEM, 99999, RANGE_ALLOWED), 1);

  SetRecordDepthQuery(&StudioRecordDepth);
  ASSERT_TRUE(Set(MT_SYSTEM, 0, RECORD_DEPTH, 1));
  EXPECT_EQ(GetSystemRecordDepth(), 1);
  ASSERT_TRUE(Set(MT_SYSTEM, 0, RECORD_DEPTH, 0));
  EXPECT_EQ(GetSystemRecordDepth(), 0);
  SetRecordDepthQuery(nullptr);
}

}  // namespace
