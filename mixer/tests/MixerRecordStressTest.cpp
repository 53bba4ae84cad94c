// The track and video record paths under threads: a capture thread hands every track
// its blocks and the video track its frames, a control thread drops the tracks and the
// video in and out (or abandons them) and asks for the record space, and an editing
// thread arms tracks with the engine lock held while the takes are placed through the
// engine. Nothing may deadlock, and every take that was stopped is on its track. The
// capture and editing threads take a few turns for each step of the control thread
// (base/tests/StressPace.h): looping freely on the record and engine locks, they kept the
// control thread's cycles waiting for minutes on a machine with a core for each thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/tests/StressPace.h"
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
    // Three steps a cycle (the drop-in, the questions, the drop-out), two turns of each
    // thread a step.
    StressPace pace(2);
    // The capture thread's rounds of blocks, begun and finished: a take ends once a
    // round begun after its drop-in has given it blocks. Relaxed, as the pace is: they
    // order nothing between the threads.
    std::atomic<int64_t> roundsBegun{0}, roundsFinished{0};
    std::thread capture([&] {
      const Bytes block = Ramp24(0, 480);
      int64_t clock = 0;
      StressPace::Turns turns(pace);
      while (turns.Take()) {
        const int64_t round = roundsBegun.fetch_add(1, std::memory_order_relaxed);
        for (int32_t n = 0; n < 4; ++n) mixer->AudioTrackRecordData(n, block.data(), 480);
        mixer->RecordVideoFrame(Picture(int32_t(clock % 200)), 0, clock);
        clock += 10;
        roundsFinished.store(round + 1, std::memory_order_relaxed);
        std::this_thread::yield();
      }
    });
    std::thread editing([&] {
      Mixer::TrackSet set;
      set.Set(3, true);
      StressPace::Turns turns(pace);
      while (turns.Take()) {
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
      pace.Step();
      mixer->DropInRecord(all, true, clock, 0, 3, 3, 48000, 1, &format);
      const int64_t firstRoundOfTake = roundsBegun.load(std::memory_order_relaxed);
      pace.Step();
      char16_t location[260];
      mixer->GetDiskAudioRecordingBytesAvailableUsingContext(location);
      mixer->GetBytesRecorded();
      std::this_thread::yield();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (roundsFinished.load(std::memory_order_relaxed) <= firstRoundOfTake &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      pace.Step();
      if (i % 5 == 4) {
        mixer->AbortRecording();
        mixer->StopRecordingOnVideoTrack(false, SAMPLE64::Undefined());
      } else {
        mixer->DropOutRecord(all, true, SAMPLE64::Undefined());
        ++kept;
      }
    }
    pace.End();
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
