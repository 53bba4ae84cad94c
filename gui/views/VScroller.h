// The time bookkeeping every scroller shares: a strip of time-based content (waveform
// levels, video thumbnails, the clips of the timeline) drawn into a ring of offscreen
// scroll surfaces whose horizontal positions move by the elapsed pixels and wrap. Only a
// surface that wrapped is refilled; nothing is copied from surface to surface.
//
// CScroller is the ring of two surfaces (audio and video strips), CThreeBufferScroller
// the ring of three (the track view). No Qt here.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/VObject.h"
#include "gui/draw/DSurface.h"
#include "runtime/Sample64.h"

class VScroller : public VObject {
 public:
  static constexpr double kDefaultSamplesPerPixel = 220.0;

  const char* GetClassName() const override { return "VScroller"; }

  /// Stores the scale and marks the ring unfilled.
  virtual void SetSamplesPerPixel(int samplesPerPixel);
  virtual int GetCentreOffsetSamples() = 0;
  virtual bool UpdateNameTexture() = 0;
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  virtual bool CreateScrollSurfaces(int x, int y, int width, int height) = 0;
  virtual void RestoreSurfaces() = 0;
  virtual bool ClearScroller() = 0;
  virtual bool Cleanup(bool keepDevice) = 0;
  /// Composites the visible surface pieces onto the target at `time`.
  virtual bool Redraw(const SAMPLE64& time, const DRect& target, bool scroll) = 0;
  /// Moves every strip position by `samples` worth of pixels (wrapping round the ring).
  virtual void ScrollBy(double samples) = 0;
  virtual void RefreshAt(const SAMPLE64& /*time*/) {}
  virtual void ResetStripPositions() = 0;

  /// The fill direction of every scroller: -1 backwards, 0 still, +1 forwards.
  int DecideFillDirection(int moved);
  /// Where the next incremental fill starts and how many samples it covers (count -1
  /// when not filled; 0 when nothing is due).
  void GetFillRequest(SAMPLE64& time, int64_t& count, bool lookAhead);

  double GetSamplesPerPixel() const { return m_samplesPerPixel; }
  int GetRingLength() const { return m_ringLength; }
  SAMPLE64 GetScrollTime() const { return m_scrollTime; }
  void SetScrollTime(const SAMPLE64& time) { m_scrollTime = time; }
  SAMPLE64 GetHeldFirst() const { return m_heldFirst; }
  SAMPLE64 GetHeldLast() const { return m_heldLast; }
  double GetAccumulatedScroll() const { return m_accumulatedScroll; }
  bool IsFilled() const { return m_filled.load(); }
  int GetHeight() const { return m_height; }
  void SetOrigin(int x, int y) { m_originX = x, m_originY = y; }

  static int GetFillDirection();
  static void SetFillDirection(int direction);

 protected:
  /// Samples in a whole number of pixels; 0 when the scale is not usable.
  double PixelsOf(double samples) const { return m_samplesPerPixel > 0 ? samples / m_samplesPerPixel : 0.0; }

  double m_samplesPerPixel = kDefaultSamplesPerPixel;
  int m_ringLength = 0;
  SAMPLE64 m_scrollTime = SAMPLE64::Undefined();
  SAMPLE64 m_heldLast = SAMPLE64::Undefined();
  SAMPLE64 m_heldFirst = SAMPLE64::Undefined();
  int m_originX = 0, m_originY = 0;
  int m_height = 0, m_previousHeight = 0;
  std::atomic<bool> m_filled{false};
  double m_accumulatedScroll = 0;
  bool m_enabled = true;
  SAMPLE64 m_playheadTimeOffset = SAMPLE64(int64_t(0));
};

class SDebug;
/// The debug flag the scrollers log their surfaces to ("Scroll Drawing").
SDebug& ScrollDrawingDebug();

/// Whole samples of a time (0 when undefined).
int64_t SamplesOf(const SAMPLE64& time);
