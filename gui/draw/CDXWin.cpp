#include "gui/draw/CDXWin.h"

#include "base/Log.h"
#include "gui/draw/VDDChildWin.h"

namespace {
constexpr uint32_t kSemaphoreWaitMs = 100000;
}

CDXWin::CDXWin(FrameLoopServices& services) : CDDWin(services) {}

CDXWin::~CDXWin() {
  m_childDrawing = false;
  StopDrawThread();
}

template <typename Visit>
void CDXWin::ForEachVisitedChild(Visit&& visit) {
  std::lock_guard<std::recursive_mutex> hold(m_childListLock);
  for (size_t i = 0; i < m_children.size(); ++i) {
    VDDChildWin* child = m_children[i];
    if (child && child->HasWindow()) visit(*child);
  }
}

void CDXWin::DrawOveraySurfaces(double time) {
  AutoSemaphore hold(&m_drawing, kSemaphoreWaitMs, "CDXWin::DrawOveraySurfaces");
  if (!PassAllowed()) return;
  ForEachVisitedChild([&](VDDChildWin& child) { child.DrawOverlay(time); });
}

void CDXWin::DrawScene(double time) {
  AutoSemaphore hold(&m_drawing, kSemaphoreWaitMs, "CDXWin::DrawTimeDependentObjects");
  if (!PassAllowed()) return;
  ForEachVisitedChild([&](VDDChildWin& child) { child.UpdateAtTime(time); });
}

void CDXWin::DrawTimeDependentObjects(double frameInterval, double time) {
  AutoSemaphore hold(&m_drawing, kSemaphoreWaitMs, "CDXWin::DrawScene");
  if (!PassAllowed()) return;
  Ptr<CAccelDrawing> device = Device();
  if (!device || device->SetRenderTarget(BackSurface(), nullptr) == 0) {
    LogMessage("CDXWin::DrawScene - Failed to SetRenderTarget stopping drawing");
    return;
  }
  if (device->BeginScene() < 0) {
    LogMessage("CDXWin::DrawScene - Failed to BeginScene stopping drawing");
    device->RestoreRenderTarget();
    return;
  }
  try {
    ForEachVisitedChild([&](VDDChildWin& child) { child.DrawScene(frameInterval, time, 1); });
  } catch (...) {
    // The scene and the render target are given back before the failure goes on.
    device->EndScene();
    device->RestoreRenderTarget();
    throw;
  }
  device->EndScene();
  device->RestoreRenderTarget();
}

int CDXWin::SelectFullScreenMode() { return 0; }

bool CDXWin::CreateCustomSurfaces() {
  m_childDrawing = false;
  AutoSemaphore hold(&m_drawing, kSemaphoreWaitMs, "CDXWin::CreateCustomSurfaces");
  try {
    RemoveAllPopupWindows();
    Ptr<CAccelDrawing> device = Device();
    bool firstSlot = false;
    {
      std::lock_guard<std::recursive_mutex> list(m_childListLock);
      firstSlot = !m_children.empty() && m_children[0] != nullptr;
    }
    if (firstSlot) {
      LogMessage("\n------------- About to go through all windows creating surfaces --------------");
      ForEachVisitedChild([&](VDDChildWin& child) { child.CreateSurfaces(device, &BackSurface()); });
      LogMessage("\n------------- Finished going through all windows creating surfaces -----------");
    }
    LogMessage("\nAfter all windows created there is %d bytes free on the video card\n", PrintFreeVideoMemory());
  } catch (const std::exception& e) {
    // A failure is reported as one: drawing stays off and the caller learns of it.
    LogMessage("DX_Win::CreateCustomSurfaces - Caught an exception");
    LogMessage("%s", e.what());
    return false;
  }
  m_childDrawing = true;
  return true;
}

bool CDXWin::RemoveAllChildWindows() {
  AutoSemaphore hold(&m_drawing, kSemaphoreWaitMs, "CDXWin::RemoveAllChildWindows");
  m_childDrawing = false;
  return CDDWin::RemoveAllChildWindows();
}

void CDXWin::OnSurfacesRestored() {
  m_childDrawing = false;
  if (DDWinView* view = View()) view->PostAppMessage(kMsgSetUpChildWindows, 1, 0);
  ForEachVisitedChild([](VDDChildWin& child) { child.Invalidate(); });
}

double CDXWin::GetCurrentTime() {
  std::lock_guard<std::mutex> hold(m_timeLock);
  return m_timeSource ? m_timeSource() : 0.0;
}

void CDXWin::SetTimeSource(std::function<double()> source) {
  std::lock_guard<std::mutex> hold(m_timeLock);
  m_timeSource = std::move(source);
}
