// The gate analyses its clips without the engine lock: here it runs round after round
// while another thread edits the project under the lock (clips placed and removed on
// another track, clip gains changed, the play head moved). Every round must cut its own
// clip to the one region of its burst, whatever the other thread did. The editing
// thread makes a few edits for each step of the rounds (base/tests/StressPace.h):
// looping freely on the engine lock, it could keep the rounds waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/tests/StressPace.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

using projecttest::Samples;

class RenderEditStressTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(0, 2, 0);
    ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
    ASSERT_TRUE(engine->SelectTrack(0, 1, 0, false));
    std::vector<float> samples(96000, 0.0f);
    for (int i = 40000; i < 44000; ++i) samples[size_t(i)] = (i % 2 != 0) ? 0.5f : -0.5f;
    burst = Ptr<VSound>(new MemorySound(samples, 48000));
  }
  Ptr<SimpleClip> Place(int track, int64_t start) {
    Ptr<SimpleClip> clip(new SimpleClip(burst));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(int64_t(96000)));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
    return clip;
  }
  Ptr<VSound> burst;
};

TEST_F(RenderEditStressTest, GateRoundsBesideEditsOnAnotherThread) {
  GateSettings settings;
  settings.threshold = -500;
  settings.preHandleFrames = 100;
  settings.postHoldFrames = 100;
  settings.preHandle = SAMPLE64(int64_t(1000));
  settings.postHold = SAMPLE64(int64_t(2000));
  std::atomic<int> edits{0};
  // Two steps a round: the placing, and the gate's analysis.
  StressPace pace(3);
  std::thread editor([&] {
    const Ptr<VTrack> other = engine->GetNthTrackOfType(EditEngine::kAudio, 1);
    int64_t at = 0;
    StressPace::Turns turns(pace);
    while (turns.Take()) {
      Ptr<SimpleClip> clip(new SimpleClip(burst));
      clip->SetStart(SAMPLE64(at));
      clip->SetDuration(SAMPLE64(int64_t(4800)));
      {
        AutoLockCS lock(engine->GetLock());
        engine->InsertClipOntoTrack(Ptr<VClip>(clip), other, false, true, false, false);
        clip->SetGainTenthsDb(int32_t(at % 100));
        if (at % 3 == 0) other->RemoveClip(Ptr<VClip>(clip), true);
      }
      at = (at + 9600) % (48000 * 600);
      edits.fetch_add(1);
      std::this_thread::yield();
    }
  });
  const int rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    const int64_t start = int64_t(48000) * 60 * (round + 1);
    pace.Step();
    Ptr<SimpleClip> clip = Place(0, start);
    engine->SetCurrentTime(SAMPLE64(start + 10));
    pace.Step();
    ASSERT_TRUE(engine->ProcessGate(settings)) << round;
    EXPECT_EQ(Samples(clip->GetStart()), start + 40000 - 1000) << round;
    EXPECT_EQ(Samples(clip->GetEnd()), start + 44000 + 2000) << round;
  }
  pace.End();
  editor.join();
  EXPECT_GT(edits.load(), 0);
  EXPECT_EQ(engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetClipCount(), rounds);
}

}  // namespace
