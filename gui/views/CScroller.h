// A ring of two scroll surfaces: the base of the audio and video strips. Their columns
// are rendered by fills on the cache and profile threads (under the surface lock) and
// composited by the display thread (under the fill lock only). No Qt here.
#pragma once

#include <mutex>

#include "base/Ptr.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DTexture.h"
#include "gui/views/VScroller.h"

class CScroller : public VScroller {
 public:
  CScroller(Ptr<CAccelDrawing> device, const DSurface& target);
  ~CScroller() override;

  int GetCentreOffsetSamples() override;
  bool UpdateNameTexture() override { return true; }
  bool CreateScrollSurfaces(int x, int y, int width, int height) override;
  void RestoreSurfaces() override {}
  bool ClearScroller() override;
  bool Cleanup(bool keepDevice) override;
  bool Redraw(const SAMPLE64& time, const DRect& target, bool scroll) override;
  void ScrollBy(double samples) override;
  void ResetStripPositions() override;
  virtual bool SnapsToFrames() { return false; }

  void SetPlayheadOffset(int pixels);
  int GetPlayheadX() const { return m_lastTargetWidth / 2 + m_playheadOffset - 1; }
  bool ContainsY(int y) const { return m_originY <= y && y < m_originY + m_height; }
  double GetPosition(int index) const { return m_positions[index]; }
  bool IsScrollingAllowed() const { return m_scrollingAllowed; }
  int GetSurfaceWidth(int index) const { return m_surfaceRects[index].Width(); }
  DTexture& GetSurface(int index) { return m_surfaces[index]; }
  /// Frame snapping: the strip moves only when the frame under the play head changes.
  void SetFrameSnapping(bool on) { m_frameSnapping = on; }
  bool IsFrameSnapping() const { return m_frameSnapping; }
  /// How many times Redraw moved the strip (for the tools and tests).
  int GetScrollCount() const { return m_scrollCount; }

 protected:
  /// Samples a video frame lasts in the current time domain; 0 when the rate is unusable.
  static double SamplesPerFrame();

  Ptr<CAccelDrawing> m_device;
  DSurface m_target;
  std::mutex m_fillLock;
  std::recursive_mutex m_surfaceLock;
  DTexture m_surfaces[2];
  DRect m_viewRect;
  DRect m_surfaceRects[2];
  double m_positions[2] = {0, 0};
  double m_previousPositions[2] = {0, 0};
  bool m_scrollingAllowed = false;
  int m_lowerBound = 0;
  int m_lastTargetWidth = 0;
  bool m_frameSnapping = false;
  int64_t m_lastFrame = INT64_MIN;
  int m_playheadOffset = 0, m_previousPlayheadOffset = 0;
  int m_blitMode = 2;
  int m_scrollCount = 0;
};
