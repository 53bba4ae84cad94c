// The scroller window: the drawn child that stacks the scrolling strips as wide as the
// main window, the thumbnail strip on top when the project has video and one waveform
// strip for each track chosen to show one. It draws them each frame, locates on a click,
// scrubs or jogs on a drag, moves the play-head line inside the strips, and takes over
// a video clip dragged out of the track view (its picture follows the pointer until it
// is dropped on the video track). No Qt here.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/VDDChildWin.h"
#include "gui/views/CScroller.h"
#include "runtime/Sample64.h"

class Actions;
class EditEngine;
class VClip;

class CScrollerWindow : public VDDChildWin {
 public:
  static constexpr int kMaxScrollers = 16;
  static constexpr int kVideoStripHeight = 75;
  static constexpr int kTotalHeight = 200;
  static constexpr int kDragFrameWidth = 100, kDragFrameHeight = 71;

  CScrollerWindow();
  ~CScrollerWindow() override;

  void SetEditEngine(EditEngine* engine) { m_edit = engine; }
  void SetActions(Actions* actions) { m_actions = actions; }
  /// The width the strips take (the main window's client width).
  void SetStripWidth(int width) { m_stripWidth = width; }

  /// Makes `count` strips (with `withVideo` the first is the thumbnail strip); with
  /// `rebuildAll` every strip is made anew, else the first ones are kept.
  bool CreateScrollers(int count, bool withVideo, bool rebuildAll);
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double time) override;
  void DrawScene(double frameInterval, double time, int always1) override;
  std::string GetName() const override { return "CScrollerWindow"; }

  struct Strip {
    int slot = 0;
    int y = 0;
    int height = 0;
    bool video = false;
  };
  /// The strips as laid out (slot, top and height in the window).
  std::vector<Strip> Strips() const;
  bool IsShown() const { return m_shown; }
  bool IsVideoOnly() const { return m_videoOnly; }
  int CountScrollers(int& video, int& audio) const;
  Ptr<CScroller> Scroller(int slot) const;

  /// Whether the point of the parent's client area lies on the window.
  bool ContainsPoint(int parentX, int parentY) const;
  bool SetupDragFrame(const Ptr<VClip>& clip, const SAMPLE64& offset);
  bool IsDragFrameActive() const { return m_dragFrameActive; }

  // Mouse, in window coordinates (the drawing flag: a scrub or drag is running).
  void OnButtonDown(int x, int y);
  void OnMouseMove(bool buttonHeld, int x, int y);
  void OnLButtonUp(int x, int y);
  void OnRButtonUp(int x, int y);
  bool IsDragging() const { return m_dragging; }

 private:
  int SlotAtY(int y) const;
  bool Locate(const SAMPLE64& time);
  bool MakeScroller(int slot, bool video, int y, int height);

  EditEngine* m_edit = nullptr;
  Actions* m_actions = nullptr;
  int m_stripWidth = 0;
  mutable std::recursive_mutex m_lock;
  Ptr<CAccelDrawing> m_device;
  DSurface* m_back = nullptr;
  Ptr<CScroller> m_slots[kMaxScrollers];
  Strip m_layout[kMaxScrollers];
  int m_count = 0;
  bool m_ready = false, m_shown = false, m_videoOnly = false;
  int m_downX = 0, m_downY = 0, m_lastX = 0, m_lastY = 0;
  double m_downSamplesPerPixel = 0;
  bool m_playheadLine = false, m_dragging = false;
  DTexture m_dragTexture;
  bool m_dragFrameActive = false;
  int m_pointerX = -1000, m_pointerY = -1000;
};
