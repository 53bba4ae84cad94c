// A ring of three scroll surfaces, each one view wide: the track view's clips are
// rendered into them and every displayed frame composites their visible pieces. The
// semaphore guards clears and the owner's cleanup; the surface lock guards the strip
// positions and the scroll time. No Qt here.
#pragma once

#include <mutex>

#include "base/Ptr.h"
#include "base/Semaphore.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DTexture.h"
#include "gui/views/VScroller.h"

class CThreeBufferScroller : public VScroller {
 public:
  /// How far ahead a jump may go and still be scrolled, in view widths.
  static constexpr double kMaxScrollViews = 2.5;

  CThreeBufferScroller(Ptr<CAccelDrawing> device, const DSurface& target);
  ~CThreeBufferScroller() override;

  const char* GetClassName() const override { return "CThreeBufferScroller"; }
  int GetCentreOffsetSamples() override;
  bool UpdateNameTexture() override { return true; }
  bool CreateScrollSurfaces(int x, int y, int width, int height) override;
  void RestoreSurfaces() override;
  bool ClearScroller() override;
  bool Cleanup(bool keepDevice) override;
  bool Redraw(const SAMPLE64& time, const DRect& target, bool scroll) override;
  /// Redraw, leaving the surface pieces queued on the device (drawn by the caller's next
  /// blit flush, together with what it queues over them) when `flush` is false.
  bool RedrawSurfaces(const SAMPLE64& time, const DRect& target, bool scroll, bool flush);
  void ScrollBy(double samples) override;
  void ResetStripPositions() override;

  /// Fixed play-head mode: a redraw without scrolling keeps the scroll time.
  void SetInFixedHeadMode(bool on) { m_inFixedHeadMode = on; }
  bool IsRefillNeeded() const { return m_refillNeeded; }
  double GetPosition(int index) const { return m_positions[index]; }
  int GetViewWidth() const { return m_viewRect.right; }
  DTexture& GetSurface(int index) { return m_surfaces[index]; }
  const DRect& GetSurfaceRect(int index) const { return m_surfaceRects[index]; }

 protected:
  /// Where each surface is laid at `time`, in columns from the view's left edge: `placed`
  /// comes with the positions the ring has scrolled to. A scroller that knows the times
  /// its surfaces hold may place them from those instead (`scrolled`: the frame scrolls).
  virtual void PlaceSurfaces(const SAMPLE64& time, bool scrolled, int placed[3]) { (void)time, (void)scrolled, (void)placed; }

  Ptr<CAccelDrawing> m_device;
  DSurface m_target;
  Semaphore m_semaphore{1, 1};
  std::mutex m_surfaceLock;
  DTexture m_surfaces[3];
  DRect m_viewRect;
  DRect m_surfaceRects[3];
  double m_positions[3] = {0, 0, 0};
  double m_previousPositions[3] = {0, 0, 0};
  int m_lowerBound = 0;
  bool m_scrollingAllowed = true;
  bool m_refillNeeded = false;
  bool m_inFixedHeadMode = true;
};
