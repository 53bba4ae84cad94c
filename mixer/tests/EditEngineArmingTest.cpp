// Arming tracks through the mixer's record side, re-syncing clips to where they were
// recorded and setting their sync points.
#include <gtest/gtest.h>

#include <string>

#include "mixer/Mixer.h"
#include "mixer/tests/EditEngineTestSupport.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int64_t kHour = int64_t(48000) * 3600;

class EditEngineArming : public EditEngineFixture {
 protected:
  void Attach(bool canRecordVideo) {
    mixer = Ptr<Mixer>(new Mixer());
    mixer->PhysicalOutputsChanged(4, 2);
    mixer->SetCanRecordVideo(canRecordVideo);
    engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  }
  void TearDown() override {
    if (mixer) {
      mixer->DisarmAll();
      engine->SetMixer(Ptr<EditEngineMixer>());
      mixer.Release();
    }
    EditEngineFixture::TearDown();
  }
  /// The track armed on each input and whether the video track is, as "a b c d v".
  std::string Armed() {
    std::string out;
    for (int32_t i = 0; i < 4; ++i) out += std::to_string(mixer->GetTrackRecordChannel(i)) + ' ';
    return out + (mixer->IsVideoArmed() ? "V" : "-");
  }
  Ptr<Mixer> mixer;
};

TEST_F(EditEngineArming, AudioTracksArmOnTheirInputsBehindTheVideoTrack) {
  Attach(true);
  Build(1, 3);
  struct Step {
    int32_t track;
    int32_t mode;
    const char* armed;
  };
  const Step steps[] = {
      {1, 1, "1 -1 -1 -1 -"},  // the first audio track records from input 0
      {1, 1, "1 -1 -1 -1 -"},  // arming again leaves it armed
      {3, 2, "1 -1 3 -1 -"},   // a toggle arms
      {1, 2, "-1 -1 3 -1 -"},  // ... and disarms
      {1, 0, "-1 -1 3 -1 -"},  // nothing to disarm
      {2, 7, "-1 -1 3 -1 -"},  // an unknown mode does nothing
      {0, 2, "-1 -1 3 -1 V"},  // the video track through the video record
      {0, 1, "-1 -1 3 -1 V"},
      {0, 2, "-1 -1 3 -1 -"},
      {3, 0, "-1 -1 -1 -1 -"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.track) + " " + std::to_string(s.mode));
    engine->ArmTrack(s.track, s.mode);
    EXPECT_EQ(Armed(), s.armed);
    for (int32_t t = 1; t <= 3; ++t) {
      EXPECT_EQ(engine->GetTrack(t)->IsArmed(), mixer->GetTrackRecordChannel(t - 1) == t) << t;
    }
    EXPECT_EQ(engine->GetTrack(0)->IsArmed(), mixer->IsVideoArmed());
  }
  EXPECT_EQ(Get(MT_TRACK, 0, ARM), 0);
  engine->ArmTrack(1, 1);
  EXPECT_EQ(Get(MT_TRACK, 0, ARM), 1);
}

TEST_F(EditEngineArming, RefusalsWarnAndChangeNothing) {
  struct Case {
    const char* name;
    bool video;
    bool canRecordVideo;
    int32_t track;
    const char16_t* warning;
  };
  const Case cases[] = {
      {"below the tracks", false, true, -1, u"Track number out of range for arming."},
      {"past the tracks", false, true, 2, u"Track number out of range for arming."},
      {"video without video record", true, false, 0, u"Engine does not have video record capability."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attach(c.canRecordVideo);
    Build(c.video ? 1 : 0, 2);
    engine->ArmTrack(c.track, 1);
    EXPECT_TRUE(Warned(c.warning));
    EXPECT_EQ(Armed(), "-1 -1 -1 -1 -");
    ui.ClearAnswers();
  }
  // Without a video track, track 0 records from input 0.
  Attach(false);
  Build(0, 2);
  engine->ArmTrack(0, 1);
  EXPECT_EQ(Armed(), "0 -1 -1 -1 -");
}

TEST_F(EditEngineArming, ReSyncPutsAClipBackWhereItsMaterialWasRecorded) {
  Build(0, 2);
  engine->SelectTrackRange(0, 1, 0);
  // Recorded from 10:00:00:00, trimmed to start 2 seconds into its media, moved to
  // 11:00:00:00.
  Ptr<ConstantClip> clip = Place(0, 11 * kHour, 48000);
  clip->SetOriginTime(SAMPLE64(10 * kHour));
  clip->SetSourceOffset(SAMPLE64(int64_t(96000)));
  // Another clip already lies where it goes back to.
  Ptr<ConstantClip> there = Place(0, 10 * kHour, 500000);
  // A clip on an unselected track stays.
  Ptr<ConstantClip> other = Place(1, 11 * kHour, 48000);
  other->SetOriginTime(SAMPLE64(10 * kHour));

  engine->ReSyncClips(SAMPLE64(11 * kHour + 100));
  EXPECT_EQ(Samples(clip->GetStart()), 10 * kHour + 96000);
  EXPECT_EQ(Samples(clip->GetSourceOffset()), 96000);
  EXPECT_EQ(Samples(clip->GetDuration()), 48000);
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 2);
  EXPECT_EQ(engine->GetTrack(0)->GetEditList()->GetClipAtTime(clip->GetLayer(), clip->GetStart()).get(), clip.get());
  EXPECT_EQ(Samples(there->GetStart()), 10 * kHour);
  EXPECT_EQ(Samples(other->GetStart()), 11 * kHour);
}

/// An audio track that refuses every clip inserted on a layer.
class RefusingTrack : public AudioTrack {
 public:
  bool InsertClip(const Ptr<VClip>&, int32_t, bool, bool) override { return false; }
};

TEST_F(EditEngineArming, AClipTheTrackRefusesWhereItWasRecordedStaysWhereItWas) {
  Build(0, 0);
  Ptr<VTrack> track(new RefusingTrack());
  ASSERT_TRUE(engine->AddTrack(track));
  engine->SelectTrackRange(0, 1, 0);
  Ptr<ConstantClip> clip = MakeClip("take", 11 * kHour, 48000);
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(clip), true));
  clip->SetOriginTime(SAMPLE64(10 * kHour));
  engine->ReSyncClips(SAMPLE64(11 * kHour + 100));
  EXPECT_EQ(track->GetClipCount(), 1);
  EXPECT_EQ(Samples(clip->GetStart()), 11 * kHour);
  EXPECT_EQ(track->GetTopLayeredClip(SAMPLE64(11 * kHour + 100)).get(), clip.get());
}

TEST_F(EditEngineArming, SyncPointsMarkTheMediaPositionUnderTheTime) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  Ptr<ConstantClip> clip = Place(0, 1000, 4000);
  clip->SetSourceOffset(SAMPLE64(int64_t(500)));
  engine->SetSyncPoints(SAMPLE64(int64_t(2500)));
  EXPECT_EQ(Samples(clip->GetSyncPoint()), 2500 - 1000 + 500);
  EXPECT_EQ(Samples(clip->GetSyncPointTime()), 2500);
  // No clip under the time: nothing changes.
  engine->SetSyncPoints(SAMPLE64(int64_t(9000)));
  EXPECT_EQ(Samples(clip->GetSyncPoint()), 2000);
}

}  // namespace
