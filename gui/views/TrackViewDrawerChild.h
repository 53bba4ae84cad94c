// The drawn child window that puts the track view drawer on the frame loop: each frame
// the loop's scene pass composes the drawer's frame into the display window's back
// surface, while a display thread of the child (every 50 ms, or at once when a frame
// finds the surfaces out of step) refills the scroll surfaces, rebuilds the pegged
// range and redraws the highlighted clips and record lines. The frame never waits on a
// refill: it draws what the surfaces hold. No Qt here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/draw/VDDChildWin.h"
#include "gui/views/CTrackViewDrawer.h"

class TrackViewDrawerChild : public VDDChildWin {
 public:
  static constexpr int kDisplayPeriodMs = 50;

  TrackViewDrawerChild();
  ~TrackViewDrawerChild() override;

  /// The engine whose timeline is drawn (null: the timeline given with SetTimeline).
  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  void SetTimeline(const TimelineSnapshot& timeline);
  /// Samples a pixel of the view (the zoom); the play head stays in the view's middle.
  void SetSamplesPerPixel(double samplesPerPixel) { m_samplesPerPixel = samplesPerPixel; }

  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double time) override;
  void DrawScene(double frameInterval, double time, int always1) override;
  void PauseDrawing(bool pause) override;
  std::string GetName() const override { return "TrackViewDrawerChild"; }

  /// A display update (any thread): the display thread reads the timeline again and
  /// renders every surface anew before its next step.
  void RequestTimelineRead();
  /// The display thread's step at `time`: surfaces, pegged range, highlights. A view
  /// that keeps its own time range replaces it (and calls StepSurfaces).
  virtual void DisplayStep(double time);
  Ptr<CTrackViewDrawer> Drawer() const;
  int DisplaySteps() const { return m_steps.load(); }
  /// How many steps rendered every surface anew (a display update, a jump beyond the
  /// surfaces, a new size); a step that only scrolls or prepares a neighbour counts not.
  int SurfaceResets() const { return m_resets.load(); }

 protected:
  /// The surfaces' part of a step once the drawer has its view times: the timeline read
  /// again after a display update, the scroll surfaces, the pegged range, highlights.
  void StepSurfaces(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& time);
  /// Fills the scroll surfaces the step needs at `time` (the drawer's own ring walk; a
  /// view that keeps its own ranges replaces it).
  virtual void FillScrollSurfaces(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& time);
  /// A display update since the last step (cleared).
  bool TakeTimelineRead() { return m_readTimeline.exchange(false); }
  /// Wakes the display thread for a step at once.
  void WakeDisplayThread();
  /// Stops the display thread; a derived view calls it first thing in its destructor.
  void StopDisplayThread();
  EditEngine* ChildEngine() const { return m_engine; }

 private:
  void DisplayLoop();

  EditEngine* m_engine = nullptr;
  TimelineSnapshot m_timeline;
  bool m_hasTimeline = false;
  double m_samplesPerPixel = 100;
  mutable std::mutex m_drawerLock;
  Ptr<CTrackViewDrawer> m_drawer;
  std::atomic<double> m_frameTime{0};
  std::atomic<bool> m_timeSeen{false};
  std::atomic<bool> m_paused{false};
  std::atomic<int> m_steps{0};
  std::atomic<int> m_resets{0};
  std::atomic<bool> m_readTimeline{false};
  uint64_t m_readRevision = 0;  // the engine's content revision the last read saw (display thread)
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_woken = false, m_stop = false;
  std::thread m_displayThread;
};
