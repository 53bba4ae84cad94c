// The project slots: switching between projects of different rates, their paths,
// resetting the current slot and giving it a context; the project questions about
// temporary media and the video frame size; the track-cache diagnostic.
#include <map>

#include "media/store/VContext.h"
#include "timeline/edit/EditEngineMixer.h"
#include "media/store/VVideoFrameBuffer.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VCache.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

// A mixer that keeps the tracks it is given.
class TrackKeepingMixer : public EditEngineMixer {
 public:
  int32_t AddTrack(const Ptr<VTrack>& track) override {
    tracks.push_back(track.get());
    return static_cast<int32_t>(tracks.size()) - 1;
  }
  void MuteTrack(const Ptr<VTrack>&, bool) override {}
  void SoloTrack(const Ptr<VTrack>&, bool) override {}
  void RemoveAllTracks() override { tracks.clear(); }
  std::vector<VTrack*> tracks;
};

class ProjectSlotsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
  }
  void TearDown() override {
    ProjectTest::TearDown();
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
  }
  void SetPath(const char16_t* path) { static_cast<QuillonProjectInfo&>(*engine->GetProjectInfo()).path = path; }
  int64_t FirstClipPtu() {
    const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    const Ptr<VClip> clip = track ? track->GetTopLayeredClip(SAMPLE64(int64_t(10))) : Ptr<VClip>();
    return clip ? clip->GetStart().GetPtu() : -1;
  }
};

TEST_F(ProjectSlotsTest, SwitchingSlotsTakesEachProjectsRatesWithoutMovingIt) {
  MakeProject(0, 1, 2);
  SetPath(u"/projects/Main.quillon");
  engine->GetEditProject(-1)->modified = 0;
  const int64_t mainClip = FirstClipPtu();

  EXPECT_FALSE(engine->SwitchProjectSlot(10, false, false));
  EXPECT_FALSE(engine->SwitchProjectSlot(-1, false, false));
  EXPECT_FALSE(engine->SwitchProjectSlot(3, true, false));  // nothing loaded there
  EXPECT_EQ(engine->GetCurrentProjectIndex(), 0);

  // A second project at 29.97 fps and 44100 Hz in slot 3, made there.
  ASSERT_TRUE(engine->SwitchProjectSlot(3, false, false));
  MakeProject(0, 2, 1);
  SetPath(u"/projects/Library.quillon");
  ASSERT_TRUE(engine->ChangeFrameRate(kFrc2997ND));
  ASSERT_TRUE(engine->ChangeSampleRate(44100));
  engine->GetEditProject(-1)->modified = 0;
  const int64_t libraryClip = FirstClipPtu();
  EXPECT_TRUE(engine->GetEditProject(0)->projectInfo);  // a secondary slot empties no other

  struct Step {
    int32_t slot;
    FRC frc;
    int32_t sampleRate;
    int64_t clip;
    int32_t audioTracks;
    const char16_t* path;
  } steps[] = {
      {0, kFrc25, 48000, mainClip, 1, u"/projects/Main.quillon"},
      {3, kFrc2997ND, 44100, libraryClip, 2, u"/projects/Library.quillon"},
      {0, kFrc25, 48000, mainClip, 1, u"/projects/Main.quillon"},
  };
  Ptr<TrackKeepingMixer> mixer(new TrackKeepingMixer());
  engine->SetMixer(Ptr<EditEngineMixer>(mixer));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.slot);
    ASSERT_TRUE(engine->SwitchProjectSlot(s.slot, true, false));
    ASSERT_EQ(mixer->tracks.size(), std::size_t(s.audioTracks));  // the mixer plays the slot's tracks
    EXPECT_EQ(mixer->tracks[0], engine->GetTrack(0).get());
    EXPECT_EQ(engine->GetCurrentProjectIndex(), s.slot);
    EXPECT_EQ(CurrentTimeDomain().GetFRC(), s.frc);
    EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), s.sampleRate);
    EXPECT_EQ(FirstClipPtu(), s.clip);
    EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), s.audioTracks);
    EXPECT_EQ(engine->GetProjectPath(), s.path);
    // Neither project is marked changed, and both stay loaded.
    EXPECT_EQ(engine->GetEditProject(0)->modified, 0);
    EXPECT_EQ(engine->GetEditProject(3)->modified, 0);
    EXPECT_TRUE(engine->GetEditProject(0)->projectInfo);
    EXPECT_TRUE(engine->GetEditProject(3)->projectInfo);
  }
  EXPECT_EQ(engine->DescribeProjectSlot(3), u"3:  PROJ: Reel ");
  engine->SetMixer(Ptr<EditEngineMixer>());
}

TEST_F(ProjectSlotsTest, SlotPaths) {
  MakeProject(0, 1, 0);
  SetPath(u"/projects/Main.quillon");
  for (const int32_t slot : {2, 5, 7}) {
    ASSERT_TRUE(engine->SwitchProjectSlot(slot, false, false));
    MakeProject(0, 1, 0);
    SetPath(slot == 7 ? u"/projects/Two.quillon" : slot == 2 ? u"/projects/Two.quillon" : u"/projects/Main.quillon");
  }
  ASSERT_TRUE(engine->SwitchProjectSlot(0, true, false));
  EXPECT_EQ(engine->GetProjectSlotPath(5), u"/projects/Main.quillon");
  EXPECT_EQ(engine->GetProjectSlotPath(4), u"");
  EXPECT_EQ(engine->GetProjectSlotPath(12), u"");

  std::map<std::u16string, int32_t> slots;
  engine->MapProjectPathsToSlots(slots, true);
  EXPECT_EQ(slots[u"/projects/Main.quillon"], 0);
  EXPECT_EQ(slots[u"/projects/Two.quillon"], 2);  // the first of the slots sharing it
  engine->MapProjectPathsToSlots(slots, false);
  EXPECT_EQ(slots[u"/projects/Main.quillon"], 5);  // the main project is never listed
  EXPECT_EQ(slots[u"/projects/Two.quillon"], 2);
}

TEST_F(ProjectSlotsTest, ResetAndContext) {
  MakeProject(1, 2, 1);
  Ptr<VContext> context(new VContext());
  engine->SetProjectContext(context);
  EXPECT_EQ(engine->GetContext(), context);
  engine->ResetCurrentProjectSlot();
  EXPECT_FALSE(engine->GetProjectInfo());
  EXPECT_EQ(engine->GetTrackCount(), 0);
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 0);
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kVideo), 0);
  engine->SetProjectContext(Ptr<VContext>());  // no context: no tape mode, no fault
  EXPECT_FALSE(engine->GetContext());
}

TEST_F(ProjectSlotsTest, TemporaryClipsAndVideoFrames) {
  int32_t width = -1;
  int32_t height = -1;
  EXPECT_FALSE(engine->GetMaxVideoFrameSize(width, height));
  EXPECT_FALSE(engine->GetVideoFrameSize(width, height));  // no video cache
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_FALSE(engine->HasVideoScroller());

  MakeProject(1, 2, 2);
  EXPECT_FALSE(engine->HasTemporaryClips());
  EXPECT_TRUE(engine->GetMaxVideoFrameSize(width, height));  // a video track without clips
  EXPECT_FALSE(engine->HasVideoScroller());
  ASSERT_TRUE(AddClip(1, 20000, 1000, "temporary", false));
  const Ptr<VClip> clip = engine->GetNthTrackOfType(EditEngine::kAudio, 1)->GetTopLayeredClip(SAMPLE64(int64_t(20010)));
  ASSERT_TRUE(clip);
  static_cast<SimpleClip&>(*clip).SetStoredMediaGuid(MediaGuid(0, 0xEEEEEEEE00000007ULL));
  EXPECT_TRUE(engine->HasTemporaryClips());
  static_cast<SimpleClip&>(*clip).SetStoredMediaGuid(MediaGuid(1, 0xEEEEEEEE00000007ULL));
  EXPECT_FALSE(engine->HasTemporaryClips());
}

// A video cache that reports a frame size and notes the frame rates it is told.
class RecordingVCache : public VCache {
 public:
  int32_t Setup(const Ptr<SimplePlaylist>&, const Ptr<VObject>&, bool, bool, int32_t) override { return 0; }
  int32_t Update(const Ptr<SimplePlaylist>&, const Ptr<VObject>&, const SAMPLE64&) override { return 0; }
  Ptr<VVideoFrameBuffer> GetFrame(Ptr<VVideoFrameBuffer>*, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> FindFrame(Ptr<VVideoFrameBuffer>*, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t, int32_t) override {
    return frame;
  }
  Ptr<VVideoFrameBuffer> GetFrameAt(Ptr<VVideoFrameBuffer>*, int32_t) override { return {}; }
  Ptr<VVideoFrameBuffer> GetHeldFrame(Ptr<VVideoFrameBuffer>*) override { return {}; }
  void ClearFrameFlags() override {}
  void GetDimensions(int32_t* width, int32_t* height) override {
    *width = frameWidth;
    *height = frameHeight;
  }
  void GetTextExtent(int32_t* width, int32_t* height) override { *width = *height = 0; }
  int32_t GetMode() override { return 0; }
  void PrepareFrames(int32_t, int32_t, const Ptr<VObject>&) override {}
  void SetFlag(uint8_t) override {}
  void RequestReset() override {}
  bool TakeReloaded() override { return false; }
  bool IsBusy() override { return false; }
  void SetFrameRate(int32_t numerator, int32_t denominator, bool dropFrame) override {
    rates.push_back(std::to_string(numerator) + "/" + std::to_string(denominator) + (dropFrame ? " drop" : ""));
  }
  int32_t frameWidth = 720;
  int32_t frameHeight = 576;
  std::vector<std::string> rates;
};

TEST_F(ProjectSlotsTest, TheVideoCacheGivesTheFrameSizeAndIsToldTheFrameRate) {
  Ptr<RecordingVCache> cache(new RecordingVCache());
  engine->SetVideoCache(cache.get());
  MakeProject(1, 1, 1);
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(engine->GetVideoFrameSize(width, height));
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);
  cache->frameWidth = -4;  // a cache without a picture yet
  EXPECT_TRUE(engine->GetVideoFrameSize(width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 576);
  ASSERT_TRUE(engine->ChangeFrameRate(kFrc2997DF));
  ASSERT_TRUE(engine->ChangeFrameRate(kFrc2997DF));  // the same rate: told again
  EXPECT_FALSE(engine->ChangeFrameRate(12));
  EXPECT_EQ(cache->rates, (std::vector<std::string>{"30000/1001 drop", "30000/1001 drop"}));
  engine->SetVideoCache(nullptr);
}

TEST_F(ProjectSlotsTest, TrackCacheCheck) {
  MakeProject(0, 1, 1);
  engine->CheckTrackCacheAgainstClip(0, SAMPLE64(int64_t(10)));
  EXPECT_TRUE(log.Contains("cache is same as vclip") || log.Contains("cache is not same as vclip"));
  EXPECT_TRUE(log.Contains("TR 0@"));
  EXPECT_TRUE(log.Contains("Take 1"));
  engine->CheckTrackCacheAgainstClip(4, SAMPLE64(int64_t(10)));  // no such track
  EXPECT_TRUE(log.Contains("no audio track 4"));
}

}  // namespace
