// Edits that work from waveform profiles: normalising clip gains to the profile peak
// (waiting for profiles still being made) and throwing profiles and their files away.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "media/audio/Profiler.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/WaveSound.h"
#include "platform/NativePath.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

/// A profile whose peak is known, ready after `pending` questions.
class KnownProfile : public Profiler {
 public:
  explicit KnownProfile(int16_t peak, int pending = 0) : m_peak(peak), m_pending(pending) {}
  // The old count is compared before it drops. With 2 pending the first two questions see 2 and 1
  // and get false, the third sees 0 and gets true. The count goes on below zero, so later
  // questions stay true.
  bool IsValid() override { return m_pending-- <= 0; }
  bool GetProfiles(const ProfileRequest& request) override {
    // Each value asked for is the same peak, so the peak found does not depend on the range or
    // resolution of the request.
    std::fill_n(request.output, request.count, m_peak);
    return true;
  }

 private:
  int16_t m_peak;
  int m_pending;
};

// Answers yes from the first question, so a wait that asks its display ends without a timer or a
// second thread.
class CancellingDisplay : public VProgressDisplay {
 public:
  bool IsCancelRequested() override { return true; }
};

// Swaps only the progress display. The rest comes from HeadlessUI, including the transcript the
// cancel test searches.
class CancellingUI : public HeadlessUI {
 public:
  void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool) override {
    result = Ptr<VProgressDisplay>(new CancellingDisplay());
  }
};

class ProfileEditTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(1, 2, 0);
    ASSERT_TRUE(engine->SelectTrack(1, 0, 1, false));
    ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
    ASSERT_TRUE(engine->SelectTrack(0, 1, 1, false));
    // Asked after the last call, because selecting the second track must not have dropped the
    // first.
    ASSERT_TRUE(engine->IsTrackSelected(0, 0) && engine->IsTrackSelected(0, 1));
  }
  // Puts a clip of 4800 samples, 0.1 s at 48 kHz, on the given audio track. The starting gain of
  // 25 tenths of a dB equals none of the gains the tests expect, so a gain left untouched shows as
  // a failure.
  Ptr<SimpleClip> Clip(int track, int64_t start, const Ptr<VObject>& profile, int32_t gain = 25) {
    Ptr<MemorySound> sound(new MemorySound(std::vector<float>(4800, 0.1f), 48000));
    sound->SetOnline(true);
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(int64_t(4800)));
    clip->SetGainTenthsDb(gain);
    // The profile decides the result, not the sound. Samples of 0.1 peak near -20 dB and would
    // give about 140 at a level of -6 dB, where a known peak of 8192 gives 60.
    clip->SetComponent(profile);
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, true, false));
    return clip;
  }
  void TearDown() override {
    // The level is static and outlives the engine, so it is put back before the next test.
    EditEngine::SetNormaliseLevel(0.0);
    ProjectTest::TearDown();
  }
};

TEST_F(ProfileEditTest, GainsComeFromThePeakAndTheLevel) {
  struct Case {
    double level;
    int16_t peak;
    int32_t gain;
  };
  // The gain is the level minus the peak's own level against 32768, in tenths of a dB. A peak of
  // 8192 is -12.04 dB, so -6.0 gives 6.04 dB, or 60. With 16384, at -6.02 dB, a level of 3.0 gives
  // 90. Silence has no logarithm and takes the floor of -990.
  const Case cases[] = {{-6.0, 16384, 0}, {-6.0, 8192, 60}, {0.0, 32767, 0}, {0.0, 0, -990}, {3.0, 16384, 90}};
  for (const Case& c : cases) {
    // Clips of earlier rounds stay on the track, so they are deselected to leave the new clip as
    // the one to normalise.
    engine->DeselectAllClips();
    // The remainder spreads the starts: a peak of 8192 lands at 54 s and 0 at 10 s. Both cases
    // with 16384 land at 98 s.
    Ptr<SimpleClip> clip = Clip(0, 48000 * (10 + c.peak % 97), Ptr<VObject>(new KnownProfile(c.peak)));
    EditEngine::SetNormaliseLevel(c.level);
    EXPECT_TRUE(engine->NormaliseSelectedClips(clip->GetStart() + int64_t(10)));
    EXPECT_EQ(clip->GetGainTenthsDb(), c.gain) << c.level << " dB, peak " << c.peak;
  }
}

TEST_F(ProfileEditTest, VideoClipsKeepTheirGainAndOneUndoCoversAll) {
  Ptr<SimpleClip> a = Clip(0, 48000, Ptr<VObject>(new KnownProfile(8192)));
  Ptr<SimpleClip> b = Clip(1, 48000, Ptr<VObject>(new KnownProfile(8192, 2)));  // made while we wait
  Ptr<VClip> video(new VideoClip());
  // The video clip covers the same samples as the two sound clips, so position 48010 lies inside
  // all three and only its kind can spare it.
  video->SetStart(SAMPLE64(int64_t(48000)));
  video->SetDuration(SAMPLE64(int64_t(4800)));
  video->SetGainTenthsDb(33);
  ASSERT_TRUE(engine->InsertClipOntoTrack(video, engine->GetNthTrackOfType(EditEngine::kVideo, 0), false, true, true,
                                          false));
  // Counted after the insertions, so only the normalising can add to it. One step more must cover
  // both sound clips.
  const int32_t undo = engine->GetUndoCount();
  EditEngine::SetNormaliseLevel(-6.0);
  ASSERT_TRUE(engine->NormaliseSelectedClips(SAMPLE64(int64_t(48010))));
  EXPECT_EQ(a->GetGainTenthsDb(), 60);
  EXPECT_EQ(b->GetGainTenthsDb(), 60);
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  EXPECT_EQ(engine->GetUndoHistory().back().type, 193);
  EXPECT_EQ(video->GetGainTenthsDb(), 33);
}

TEST_F(ProfileEditTest, ACancelledWaitLeavesThatClipAtUnity) {
  CancellingUI cancelling;
  SetGlobalUI(&cancelling);
  // A million questions keep the profile unready for the whole wait, which leaves the cancel as
  // the way out.
  Ptr<SimpleClip> clip = Clip(0, 48000, Ptr<VObject>(new KnownProfile(8192, 1000000)));
  EXPECT_FALSE(engine->NormaliseSelectedClips(SAMPLE64(int64_t(48010))));
  // The clip neither keeps its 25 nor gets the 60 that its peak would give at -6 dB.
  EXPECT_EQ(clip->GetGainTenthsDb(), 0);
  bool told = false;
  for (const std::u16string& line : cancelling.Transcript()) told = told || line.find(u"Normalise cancelled") != std::u16string::npos;
  EXPECT_TRUE(told);
  // The cancelling UI is a local object, so the global pointer has to leave it before the test
  // returns. The checks above are EXPECTs, which do not return early, so this line is still
  // reached when one fails.
  SetGlobalUI(&ui);
}

class ProfileFilesTest : public ProfileEditTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run.
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    ProfileEditTest::SetUp();
    const std::filesystem::path file = folder.Path() / "stereo.wav";
    ASSERT_TRUE(sound_test::MakeSoxFile(file, 48000, 2, 16, "0.5"));
    sound = new WaveSound();
    ASSERT_TRUE(sound->SetFilename(sound_test::Wide(file).c_str()));
    sound->SetOnline(true);
    // Removal looks the sound up by this GUID. It must differ from the (1, 2) that one test uses
    // for a miss.
    sound->SetGuid(MediaGuid(0xF11E, 0x51));
    for (int16_t c = 0; c < 2; ++c) {
      Ptr<Profiler> profiler(new Profiler());
      profiler->SetSound(Ptr<VSound>(sound), c);
      ASSERT_TRUE(profiler->GenerateProfileFile(nullptr, [] { return false; }));
      files.push_back(plat::ToNativePath(profiler->GetProfileFileName()));
      ASSERT_TRUE(std::filesystem::exists(files.back()));
      // Only channel 0 has its profiler attached to the sound. The file of channel 1 lies on disk
      // alone, so its removal cannot depend on an attached profiler.
      if (c == 0) sound->SetComponent(0, Ptr<VObject>(profiler));  // the second has none yet
      Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
      clip->SetMediaChannel(c);
      clip->SetStart(SAMPLE64(int64_t(48000)));
      clip->SetDuration(SAMPLE64(int64_t(24000)));
      ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, c),
                                              false, true, false, false));
    }
  }
  Ptr<WaveSound> sound;
  // Indexed by media channel, in the order SetUp generates them.
  std::vector<std::string> files;
};

TEST_F(ProfileFilesTest, MediaRecordedOverLosesEveryChannelsProfile) {
  // An unknown GUID is a logged failure that touches no file.
  EXPECT_FALSE(engine->RemoveClipProfilesForAllClipsWithSpecificGuid(MediaGuid(1, 2)));
  EXPECT_TRUE(log.Contains("EditEngine::RemoveClipProfilesForAllClipsWithSpecificGuid: did not retrieve sound"));
  EXPECT_TRUE(std::filesystem::exists(files[0]) && std::filesystem::exists(files[1]));

  ASSERT_TRUE(engine->RemoveClipProfilesForAllClipsWithSpecificGuid(sound->GetGuid()));
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_FALSE(std::filesystem::exists(files[1]));
  EXPECT_FALSE(sound->GetComponent(0));
}

TEST_F(ProfileFilesTest, RegeneratingDropsTheProfilesOfEveryClip) {
  // The position lies inside both clips, which sit on different tracks and play different
  // channels, so one call has to reach both profile files.
  ASSERT_TRUE(engine->RegenerateProfiles(SAMPLE64(int64_t(48010)), false));
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_FALSE(std::filesystem::exists(files[1]));
  EXPECT_FALSE(sound->GetComponent(0));
}

}  // namespace
