#include "gui/views/TrackViewDrawerChild.h"

#include <chrono>

#include "base/Log.h"
#include "timeline/edit/EditEngine.h"

TrackViewDrawerChild::TrackViewDrawerChild() = default;

TrackViewDrawerChild::~TrackViewDrawerChild() { StopDisplayThread(); }

void TrackViewDrawerChild::SetTimeline(const TimelineSnapshot& timeline) {
  std::lock_guard<std::mutex> hold(m_drawerLock);
  m_timeline = timeline;
  m_hasTimeline = true;
  if (m_drawer) m_drawer->SetTimeline(timeline);
}

Ptr<CTrackViewDrawer> TrackViewDrawerChild::Drawer() const {
  std::lock_guard<std::mutex> hold(m_drawerLock);
  return m_drawer;
}

bool TrackViewDrawerChild::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  StopDisplayThread();
  if (!VDDChildWin::CreateSurfaces(device, backSurface)) return false;
  const DRect rect = GetRect();
  Ptr<CTrackViewDrawer> drawer(new CTrackViewDrawer(device, *backSurface));
  drawer->SetEditEngine(m_engine);
  if (m_engine) drawer->RefreshTimeline();
  {
    std::lock_guard<std::mutex> hold(m_drawerLock);
    if (m_hasTimeline && !m_engine) drawer->SetTimeline(m_timeline);
  }
  if (!drawer->CreateSurfaces(rect)) {
    LogMessage("TrackViewDrawerChild::CreateSurfaces - the track view's surfaces could not be made");
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(m_drawerLock);
    m_drawer = drawer;
  }
  m_timeSeen = false;
  {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_stop = false;
    m_woken = false;
  }
  m_displayThread = std::thread([this] { DisplayLoop(); });
  return true;
}

void TrackViewDrawerChild::RequestTimelineRead() {
  m_readTimeline = true;
  {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_woken = true;
  }
  m_wake.notify_all();
}

void TrackViewDrawerChild::DisplayStep(double time) {
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if (!drawer) return;
  const int width = drawer->GetViewWidth();
  if (width <= 0) return;
  const SAMPLE64 t(time);
  const double length = width * m_samplesPerPixel;
  drawer->SetFixedPlayHeadViewTimes(t, SAMPLE64(length / 2), SAMPLE64(length));
  StepSurfaces(drawer, t);
}

void TrackViewDrawerChild::WakeDisplayThread() {
  {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_woken = true;
  }
  m_wake.notify_all();
}

void TrackViewDrawerChild::StepSurfaces(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& t) {
  // An edit elsewhere: the tracks are read again and every surface is rendered anew.
  // So is any change of the project's content (an undo, an action of any handler): the
  // engine's revision is taken before the read, so a change during it is read next step.
  const uint64_t revision = m_engine ? m_engine->ContentRevision() : 0;
  const bool asked = m_readTimeline.exchange(false);
  const bool reread = m_engine && (asked || revision != m_readRevision);
  if (reread) {
    drawer->RefreshTimeline();
    m_readRevision = revision;
  }
  if (reread || !drawer->IsReady() || drawer->IsRefillNeeded() || drawer->GetScrollTime().IsUndefined()) {
    drawer->ResetScrollBuffers(t);
    drawer->RedrawTrackBackgrounds();
    ++m_resets;
  }
  FillScrollSurfaces(drawer, t);
  drawer->UpdatePeggedRangeDisplay();
  drawer->UpdateHighlightClips(t);
  drawer->UpdateHighlightLayer(false, t);
  ++m_steps;
}

void TrackViewDrawerChild::FillScrollSurfaces(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64&) {
  drawer->UpdateScrollBuffers();
}

void TrackViewDrawerChild::DisplayLoop() {
  std::unique_lock<std::mutex> lock(m_wakeLock);
  while (!m_stop) {
    m_wake.wait_for(lock, std::chrono::milliseconds(kDisplayPeriodMs), [this] { return m_stop || m_woken; });
    if (m_stop) break;
    m_woken = false;
    if (!m_timeSeen || m_paused) continue;
    lock.unlock();
    DisplayStep(m_frameTime.load());
    lock.lock();
  }
}

void TrackViewDrawerChild::StopDisplayThread() {
  {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_displayThread.joinable()) m_displayThread.join();
}

void TrackViewDrawerChild::UpdateAtTime(double time) {
  m_frameTime = time;
  const bool first = !m_timeSeen.exchange(true);
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if (first || (drawer && (!drawer->IsReady() || drawer->IsRefillNeeded()))) {
    {
      std::lock_guard<std::mutex> hold(m_wakeLock);
      m_woken = true;
    }
    m_wake.notify_all();
  }
}

void TrackViewDrawerChild::DrawScene(double, double time, int) {
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if (drawer && !m_paused) drawer->DrawTimeDependentObjects(time);
}

void TrackViewDrawerChild::PauseDrawing(bool pause) {
  m_paused = pause;
  VDDChildWin::PauseDrawing(pause);
}
