// The main frame's worker threads under load: the GUI thread pauses and resumes the
// cache, set-up, profile and display threads 10,000 times, adding and deleting tracks
// under its pauses (and asking for set-up passes and wakes between them) as the project
// commands and track edits do, while the threads run their passes; every so often the
// tracks are attached to the engine and the "Disk" flag (one loading thread at a time)
// goes on or off.
#include <gtest/gtest.h>

#include <memory>

#include "base/DebugFlags.h"
#include "gui/frame/MainFrameWorkers.h"
#include "mixer/StudioModelEditAdapter.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/AudioTrack.h"

namespace {

TEST(MainFrameWorkersStress, TenThousandPausesWhileTracksComeAndGo) {
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    edit.NewProject(false, 3);
    {
      MainFrameWorkers workers(edit);
      MainFrameWorkers::Transport stopped;
      stopped.position = [] { return SAMPLE64(); };
      stopped.playRate = [] { return 0.0; };
      stopped.shuttling = [] { return false; };
      workers.SetTransport(stopped);
      ASSERT_EQ(workers.StartCacheAndProfileThreads(3), 3);
      workers.StartDisplayThread([](const SAMPLE64&) {});
      for (int i = 0; i < 10000; ++i) {
        {
          const MainFrameWorkers::Pause pause = workers.PauseAll();
          if (i % 7 == 0) {
            ASSERT_TRUE(edit.AddTrack(Ptr<VTrack>(new AudioTrack())));
          } else if (i % 7 == 3 && edit.GetTrackCount() > 0) {
            edit.DeleteTrack(edit.GetTrackCount() - 1);
          } else if (i % 997 == 0) {
            edit.RemoveAllTracks();
          }
          if (i % 5 == 0) {
            // A nested pause, as a file command inside a dialog's command takes.
            const MainFrameWorkers::Pause inner = workers.PauseAll();
          }
        }
        if (i % 3 == 0) workers.RequestSetUp(i % 2 == 0 ? MainFrameWorkers::kZoomInAction : 0, i % 4 == 0);
        if (i % 3 == 1) workers.Signal();
        if (i % 101 == 0) workers.AbortSetUpPasses();
        if (i % 211 == 0) workers.AttachTracksToEngine();
        if (i % 1000 == 0) debugflags::DiskSingleThreadLoad.SetLevel((i / 1000) % 2);
      }
      debugflags::DiskSingleThreadLoad.SetLevel(0);
      EXPECT_FALSE(workers.IsPaused());
      EXPECT_TRUE(workers.WaitForPasses(120000));
      for (const MainFrameWorkers::Status& s : workers.GetStatus()) {
        EXPECT_TRUE(s.running) << s.kind << ' ' << s.index;
        EXPECT_EQ(s.errors, 0u) << s.kind << ' ' << s.index;
      }
      workers.Stop();
    }
    EditEngine::Install(nullptr);
  }
  EditEngineStudio::Install(nullptr);
}

}  // namespace
