// The program's display window: ties the drawn child windows to the frame loop. Each
// frame it runs three passes over the children in slot order (overlays, the update at
// the frame's time, then one device scene on the back surface in which every child
// draws), makes the children's surfaces, and takes the frame time from the audio/video
// engine. No Qt here.
#pragma once

#include <atomic>
#include <functional>

#include "base/Semaphore.h"
#include "gui/draw/CDDWin.h"
#include "platform/WinUser.h"

/// Posted to the parent frame after lost surfaces were restored: set the child windows
/// up again and recreate their surfaces (wParam 1).
constexpr uint32_t kMsgSetUpChildWindows = win::WM_APP + 10;

class CDXWin : public CDDWin {
 public:
  explicit CDXWin(FrameLoopServices& services = SystemFrameLoopServices());
  ~CDXWin() override;

  void DrawOveraySurfaces(double time) override;
  void DrawScene(double time) override;
  void DrawTimeDependentObjects(double frameInterval, double time) override;
  /// Full screen keeps the screen's own mode: the first mode of the list.
  int SelectFullScreenMode() override;
  /// Makes every child's surfaces on the device and the back surface and enables
  /// drawing. False when making them failed (drawing stays disabled).
  bool CreateCustomSurfaces() override;
  void OnSurfacesRestored() override;
  /// The engine's position in samples (0 without an engine).
  double GetCurrentTime() override;
  bool RemoveAllChildWindows() override;

  /// Set by the owner while it lays the children out again.
  void SetDrawingSuspended(bool suspended) { m_suspended = suspended; }
  bool IsChildDrawingEnabled() const { return m_childDrawing.load(); }
  /// Where the frame time comes from (the engine's position); null: 0.
  void SetTimeSource(std::function<double()> source);

 private:
  /// Whether the passes may run; called with the semaphore held.
  bool PassAllowed() const { return m_childDrawing && !m_suspended; }
  template <typename Visit>
  void ForEachVisitedChild(Visit&& visit);

  std::atomic<bool> m_suspended{false};
  std::atomic<bool> m_childDrawing{false};
  Semaphore m_drawing{1, 1};
  std::mutex m_timeLock;
  std::function<double()> m_timeSource;
};
