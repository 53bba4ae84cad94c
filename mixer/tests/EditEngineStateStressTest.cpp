// The edit engine's selection, range and channel-link state changed from several
// threads at once: through the studio model (as the console and the remote mixer do)
// and through the engine's own operations (as actions on the GUI and network threads
// do). Afterwards the state must be whole: a range in order, a depth that matches its
// flags, and a studio-model selection that matches the tracks once synchronised.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/tests/LogCapture.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/EditListTestSupport.h"

using namespace studio;

namespace {

constexpr int kAudioTracks = 16;
constexpr int kRounds = 1500;

TEST(EditEngineStateStress, SelectionRangeAndLinksFromManyThreads) {
  LogCapture log;
  HeadlessUI ui;
  std::unique_ptr<EditEngineStudio> adapter = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(adapter.get());
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Stress";
    ASSERT_TRUE(engine.NewProject(info));
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new VideoTrack())));
    for (int i = 0; i < kAudioTracks; ++i) ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    for (int i = 0; i < 4; ++i) {
      Ptr<ConstantClip> clip = MakeClip("c", 1000 * i, 700);
      ASSERT_TRUE(engine.GetTrack(1 + i)->AddClipOnTop(Ptr<VClip>(clip), true));
    }
    StudioModel& model = StudioModel::Instance();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    auto start = [&](auto body) {
      threads.emplace_back([&go, body] {
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) body(round);
      });
    };
    // The console selects and protects tracks.
    start([&](int round) {
      model.SetIntParameter(MT_TRACK, round % kAudioTracks, MODULE_IS_SELECTED, round & 1);
      model.SetIntParameter(MT_TRACK, (round * 7) % kAudioTracks, TRACK_SAFE, (round >> 1) & 1);
      model.SetIntParameter(MT_VIDEO_TRACK, 0, MODULE_IS_SELECTED, round % 3 == 0 ? 1 : 0);
    });
    // The range and the depth.
    start([&](int round) {
      switch (round % 6) {
        case 0: engine.SetRangeFrom(S(round * 10), round % 4 == 0); break;
        case 1: engine.SetRangeTo(S(round * 10 + 500), false); break;
        case 2: engine.SetEditDepth(round % 3, round % 5 == 0); break;
        case 3: engine.SetRangeOn(round % 7 == 0 ? -1 : 1, true); break;
        case 4: engine.SetRange(true, S(100), S(round * 3)); break;
        default: engine.SetRangeType(round & 1, true); break;
      }
    });
    // Actions replacing and moving the selection.
    start([&](int round) {
      switch (round % 4) {
        case 0: engine.SelectTrackRange(round % 5, round % 5 + 3, round % 7); break;
        case 1: engine.ShiftTrackSelection(round % 2 == 0 ? 1 : -1, true); break;
        case 2: engine.SyncTrackSelection(true); break;
        default: engine.SelectArmedTracks(-1); break;
      }
    });
    // Stems built and dissolved through the channel links, and clicks on clips.
    start([&](int round) {
      if (round % 2 == 0) {
        model.SetIntParameter(MT_TRACK, 8, CH_LINK, 1);
        model.SetIntParameter(MT_TRACK, 9, CH_LINK, -1);
      } else {
        model.SetIntParameter(MT_TRACK, 9, CH_LINK, 0);
      }
      try {
        engine.ToggleClipSelection(1 + round % 4, -1, true, S(1000 * (round % 4) + 100));
      } catch (...) {
        // rows move while the page is rebuilt elsewhere; an out-of-range row is an answer
      }
    });
    // Readers.
    start([&](int round) {
      EditRange range;
      engine.GetRangeAtPlayhead(range);
      engine.GetLastSelectedTrack();
      engine.GetCurrentTrack();
      engine.TrackIndexToDisplayedRow(round % (kAudioTracks + 1));
      engine.GetSelectedClipCount();
    });
    go.store(true);
    for (std::thread& t : threads) t.join();

    const int32_t state = engine.GetRangeState();
    EXPECT_TRUE(state >= 0 && state <= 2) << state;
    if (state == 2) {
      EXPECT_LE(engine.GetRangeStart(), engine.GetRangeEnd());
    }
    const int32_t depth = engine.GetEditDepth();
    ASSERT_TRUE(depth >= 0 && depth <= 2) << depth;
    EXPECT_EQ(engine.GetEditRazor(), depth == 2 ? 1 : 0);
    EXPECT_EQ(engine.GetEditAllLayers(), depth >= 1 ? 1 : 0);
    engine.SyncTrackSelection(true);
    for (int c = 0; c < kAudioTracks; ++c) {
      EXPECT_EQ(model.GetIntParameter(MT_TRACK, c, MODULE_IS_SELECTED),
                engine.GetNthTrackOfType(EditEngine::kAudio, c)->IsSelected() ? 1 : 0)
          << c;
    }
    for (int i = 0; i < engine.GetTrackCount(); ++i) {
      if (const Ptr<GroupTrack> group = engine.GetTrack(i)->GetGroupTrack()) group->Ungroup(Ptr<VObject>());
    }
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  adapter.reset();
  StudioModel::Instance().ShutDown();
}

// Clip walks on two threads while a third changes the selection and the range: every
// walk sees one state from start to end (tracks in order, each clip once).
TEST(EditEngineStateStress, WalksAreNotRedirected) {
  LogCapture log;
  HeadlessUI ui;
  std::unique_ptr<EditEngineStudio> adapter = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(adapter.get());
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Walks";
    ASSERT_TRUE(engine.NewProject(info));
    for (int t = 0; t < 8; ++t) {
      ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
      for (int i = 0; i < 6; ++i) {
        Ptr<ConstantClip> clip = MakeClip("c", 1000 * i, 500);
        ASSERT_TRUE(engine.GetTrack(t)->AddClipOnTop(Ptr<VClip>(clip), true));
      }
    }
    std::atomic<bool> go{false};
    std::atomic<int> faults{0};
    auto walker = [&](bool byTime) {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 400; ++round) {
        ClipWalkOptions options;
        options.followLinks = false;
        options.forceTime = byTime;
        options.time = S(1000 * (round % 6) + 100);
        ClipWalk walk(engine, options);
        std::set<VClip*> seen;
        int32_t lastTrack = -1;
        for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
          const int32_t track = walk.GetTrack() ? walk.GetTrack()->GetTrackNumber() : -1;
          if (track < lastTrack || !seen.insert(clip.get()).second) faults.fetch_add(1);
          lastTrack = track;
        }
      }
    };
    std::thread a(walker, true), b(walker, false);
    std::thread changer([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 400; ++round) {
        engine.SelectTrackRange(round % 4, round % 4 + 4, round % 8);
        StudioModel::Instance().SetIntParameter(MT_TRACK, round % 8, MODULE_IS_SELECTED, round & 1);
        engine.SetRange(true, S(round * 7 % 5000), S(round * 7 % 5000 + 1500));
        if (round % 3 == 0) engine.SetRangeOn(0, true);
      }
    });
    go.store(true);
    a.join();
    b.join();
    changer.join();
    EXPECT_EQ(faults.load(), 0);
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  adapter.reset();
  StudioModel::Instance().ShutDown();
}

}  // namespace
