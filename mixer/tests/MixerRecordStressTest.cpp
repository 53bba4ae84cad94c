// The track and video record paths under threads: a capture thread hands every track
// its blocks and the video track its frames, a control thread drops the tracks and the
// video in and out (or abandons them) and asks for the record space, and an editing
// thread arms tracks with the engine lock held while the takes are placed through the
// engine. Nothing may deadlock, and every take that was stopped is on its track.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/AutoLockCS.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/tests/MixerRecordTestSupport.h"
#include "mixer/tests/MixerVideoTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/VideoTrack.h"

namespace {

using namespace record_test;

class MixerRecordStressTest : public MixerRecordTest {};

TEST_F(MixerRecordStressTest, TracksAndVideoDroppedInAndOutWhileCapturingAndArming) {
  g_sink.Reset();
  std::unique_ptr<EditEngineStudio> adapter = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(adapter.get());
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Stress";
    ASSERT_TRUE(engine.NewProject(info));
    std::vector<Ptr<VTrack>> tracks;
    for (int32_t n = 0; n < 4; ++n) {
      tracks.push_back(NewRecordTrack(n));
      ASSERT_TRUE(engine.AddTrack(tracks.back()));
      mixer->AddTrack(tracks.back());
    }
    Ptr<VTrack> video(new VideoTrack());
    mixer->AddTrack(video);
    mixer->SetCanRecordVideo(true);
    mixer->SetEditEngine(&engine);

    constexpr int kCycles = 150;
    std::atomic<bool> done{false};
    std::thread capture([&] {
      const Bytes block = Ramp24(0, 480);
      int64_t clock = 0;
      while (!done.load()) {
        for (int32_t n = 0; n < 4; ++n) mixer->AudioTrackRecordData(n, block.data(), 480);
        mixer->RecordVideoFrame(Picture(int32_t(clock % 200)), 0, clock);
        clock += 10;
        std::this_thread::yield();
      }
    });
    std::thread editing([&] {
      Mixer::TrackSet set;
      set.Set(3, true);
      while (!done.load()) {
        AutoLockCS engineLock(engine.GetLock());
        mixer->ArmAudioTracks(set, true);
        mixer->ArmVideoTrack(false);
        mixer->ArmAudioTracks(set, false);
        mixer->DisarmVideoTrack(false);
      }
    });
    Mixer::TrackSet all;
    for (int32_t n = 0; n < 4; ++n) all.Set(n, true);
    const VideoRecordFormat format = Format();
    int32_t kept = 0;
    for (int i = 0; i < kCycles; ++i) {
      RecordClock clock;
      clock.recordTime = SAMPLE64(int64_t(48000) * (i + 1));
      mixer->DropInRecord(all, true, clock, 0, 3, 3, 48000, 1, &format);
      char16_t location[260];
      mixer->GetDiskAudioRecordingBytesAvailableUsingContext(location);
      mixer->GetBytesRecorded();
      std::this_thread::yield();
      if (i % 5 == 4) {
        mixer->AbortRecording();
        mixer->StopRecordingOnVideoTrack(false, SAMPLE64::Undefined());
      } else {
        mixer->DropOutRecord(all, true, SAMPLE64::Undefined());
        ++kept;
      }
    }
    done = true;
    capture.join();
    editing.join();
    EXPECT_FALSE(mixer->GetRecordingTracks().IsAnySet());
    EXPECT_FALSE(mixer->IsVideoRecordPending());
    EXPECT_GT(g_sink.opens, 0);  // the video takes ran as well
    // Each kept drop-in whose tracks were given a block left a clip on them.
    EXPECT_GT(tracks[0]->GetClipCount(), 0);
    EXPECT_LE(tracks[0]->GetClipCount(), kept);
    mixer->SetEditEngine(nullptr);
    mixer->RemoveAllTracks();
  }
  EditEngineStudio::Install(nullptr);
  StudioModel::Instance().ShutDown();
}

}  // namespace
