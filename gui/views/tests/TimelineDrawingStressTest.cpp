// A thread edits a track's edit list while another draws the track, and its current
// clip, over and over: the drawing stops on a changed list ("Stale EDL !") and never
// reads a freed clip. The
// drawing core includes no Qt, so this program also runs under the thread sanitizer.
// The editing thread makes a few edits for each pass of the drawing
// (base/tests/StressPace.h): editing freely, it could keep the list's lock from the drawing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/tests/LogCapture.h"
#include "base/tests/StressPace.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/tests/RecordingDrawer.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"

TEST(TimelineDrawingStress, EditsWhileDrawingEndPassesOnAStaleList) {
  LogCapture log("orvix-timeline-stress");
  Ptr<EditList> list(new EditList());
  for (int i = 0; i < 40; ++i) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetStart(SAMPLE64(int64_t(i) * 1000));
    clip->SetDuration(SAMPLE64(int64_t(800)));
    clip->SetName(u"Clip");
    list->AddClipOnTop(Ptr<VClip>(clip));
  }
  TimelineSnapshot timeline;
  TrackSnapshot track;
  track.list = list;
  track.selected = true;
  timeline.tracks.push_back(track);
  ActiveDrawingSwitches().showLayerInformation = true;

  std::atomic<bool> stop{false};
  std::atomic<long> passes{0}, stale{0};
  StressPace drawn(8);
  std::thread drawing([&] {
    RecordingDrawer drawer;
    drawer.record = false;
    while (!stop.load()) {
      drawn.Step();
      if (!DrawTracks(nullptr, timeline, drawer, DRect{0, 0, 1920, 200}, 0, nullptr, SAMPLE64(int64_t(0)),
                      SAMPLE64(int64_t(48000)), SAMPLE64(int64_t(500)))) {
        ++stale;
      }
      // The current clip moves along as the play head would.
      DrawHighlightClips(nullptr, timeline, drawer, DRect{0, 0, 1920, 200}, 0, SAMPLE64(int64_t(0)),
                         SAMPLE64(int64_t(48000)), SAMPLE64(int64_t(passes.load() * 37 % 40000)));
      ++passes;
    }
  });
  std::thread editing([&] {
    int64_t n = 0;
    StressPace::Turns turns(drawn);
    while (turns.Take()) {
      Ptr<SimpleClip> clip(new SimpleClip());
      const int64_t start = (n * 7919) % 40000;
      clip->SetStart(SAMPLE64(start));
      clip->SetDuration(SAMPLE64(int64_t(700)));
      clip->SetName(u"Edit");
      list->AddClipOnTop(Ptr<VClip>(clip));
      list->RemoveClip(SAMPLE64(start), clip->GetLayer(), true);
      ++n;
    }
  });
  // Ten seconds of both at least, then on (to a deadline) until the drawing has stopped on
  // a stale list: on a starved machine the two threads may seldom overlap.
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(120)) break;
    if (elapsed >= std::chrono::seconds(10) && passes.load() > 0 && stale.load() > 0 && log.Contains("Stale EDL !")) break;
  }
  stop = true;
  drawn.End();
  drawing.join();
  editing.join();
  ActiveDrawingSwitches().showLayerInformation = false;
  ForgetEditListDrawState(list.get());
  EXPECT_GT(passes.load(), 0);
  EXPECT_GT(stale.load(), 0);
  EXPECT_TRUE(log.Contains("Stale EDL !"));
}
