// The picture view of the timeline: a drawn child of the display window that shows the
// frame of the project's video track at the play head, in its small place in the main
// window or in the large view over the main window's client area, and on a double-wide
// desktop (or a second screen) also full size in the video display window. Frames come
// ready-made from the video track's frame cache and are drawn through the software
// surfaces: one or both fields, letterboxed or pillarboxed by "videoDisplayAspect",
// with the burnt-in timecode (whose box the user drags), the ADR guide marks, the
// "Video underrun" notice and the border pictures.
//
// Threads: UpdateAtTime runs on the frame loop; CreateSurfaces, the mouse and the
// setters on the GUI thread. The window's lock serialises the update and the surfaces.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gui/draw/DSurface.h"
#include "gui/draw/VDDChildWin.h"
#include "gui/views/VideoFramePainter.h"
#include "runtime/Sample64.h"

class CVideoDisplayDialog;
class EditEngine;
class QObject;
class TextRaster;
class VideoTrack;

/// Where the video window draws its second picture: the full-size picture of the video
/// display window (shared with the window that shows it).
class VideoDisplaySurface {
 public:
  /// The picture's size; its content turns black.
  void Create(int width, int height);
  void Release();
  /// Runs `draw` with the picture (null when none) and the destination rectangle.
  void WithPicture(const std::function<void(PixelImage*, const DRect&)>& draw);
  void SetDestination(const DRect& destination);
  DRect Destination() const;
  /// A copy of the picture (the window's repaint and the tests).
  PixelImage Snapshot() const;
  /// Told on the frame loop when a new picture is there (the window posts its repaint).
  void SetChanged(std::function<void()> changed);

 private:
  mutable std::mutex m_lock;
  PixelImage m_picture;
  DRect m_destination;
  std::function<void()> m_changed;
};

/// The ADR guide the video window marks over the picture.
class VideoAdrGuideSource {
 public:
  virtual ~VideoAdrGuideSource() = default;
  /// The guide distance at frame `f` in pixels (-1: no marks) and whether the lines
  /// are long.
  virtual int GetGuideDistance(const FRAME& f, bool* longLines) = 0;
  /// 1 black, 2 red, anything else white.
  virtual int GetGuideKind() = 0;
};

class CVideoWindow : public VDDChildWin {
 public:
  static constexpr int kDragTimerId = 1040;
  static constexpr int kDragTimerMs = 200;
  static constexpr int kDoubleClickReleaseMs = 400;
  /// Updates while playing before missing frames count as an underrun.
  static constexpr int kUnderrunGrace = 75;
  static constexpr int kNoFrameSize = 720;
  static constexpr int kNoFrameHeight = 576;

  /// What the window reads of the engine for an update.
  struct Transport {
    bool present = false;  // an engine is there
    bool playing = false;
    int32_t rate = 0;  // 10000 = normal forward
  };

  CVideoWindow();
  ~CVideoWindow() override;

  void SetEditEngine(EditEngine* engine) { m_editEngine = engine; }
  /// Where the transport comes from (tests); the default asks the engine in force.
  void SetTransportSource(std::function<Transport()> source);
  /// The window and, in dual-monitor mode, the video display window.
  bool Create(QWidget* parent, bool popup, bool doubleClicks) override;
  void DestroyWindow() override;

  /// Forgets the displayed frame, so the next update draws again.
  void Refresh();
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void Invalidate() override {}
  void UpdateAtTime(double time) override;
  std::string GetName() const override { return "VideoView"; }

  void SetLargeView(bool large);
  bool IsLargeView() const { return m_largeView.load(); }
  /// The main window's large-view rectangle (display window coordinates).
  void SetLargeViewRect(const DRect& rect);
  /// File names of the border pictures, loaded by the next CreateSurfaces.
  void SetBorderImages(const std::string& top, const std::string& bottom, const std::string& left,
                       const std::string& right);
  /// Moves the window, lays the picture area out again and refreshes.
  void SetWindowRect(const DRect& rect);
  void SetAdrGuideSource(VideoAdrGuideSource* source) { m_adrGuide.store(source); }

  /// Dual-monitor mode: opens the video display window (once) and places it.
  void OpenVideoDisplay();
  void CloseVideoDisplay();
  CVideoDisplayDialog* VideoDisplay() const { return m_display.get(); }
  VideoDisplaySurface& DisplaySurface() { return m_displaySurface; }
  /// Whether the desktop counts as two monitors and "useDualMonitorIfThere" is set.
  static bool IsDualMonitorMode();

  // The mouse over the burn-in box, in window coordinates (GUI thread).
  void OnLButtonDown(int x, int y);
  void OnMouseMove(int x, int y, bool leftHeld);
  void OnLButtonUp(int x, int y);
  void OnLButtonDblClk();
  void OnDragTimer();

  /// The frame shown last (undefined: none).
  FRAME DisplayedFrame() const;
  /// The field drawn by the last update (0 both).
  int LastDrawnField() const { return m_lastDrawnField.load(); }
  bool IsFrameOk() const { return m_frameOk.load(); }
  bool IsDragging() const { return m_dragging; }
  DRect PictureArea() const;
  /// The picture rectangle of the last drawn frame.
  DRect LastPictureRect() const;
  /// The clock the double-click rule reads (milliseconds); the program's clock by default.
  void SetTickSource(std::function<int64_t()> ticks) { m_ticks = std::move(ticks); }

 private:
  struct Fetched;
  Transport ReadTransport() const;
  void UpdateVideoArea();
  void DrawBorders(DSurface& target, const DRect& window);
  void ClearVideoArea(DSurface& target, const DRect& window);
  void DrawPicture(PixelImage& target, const DRect& dest, int frameWidth, int frameHeight, const uint8_t* pixels,
                   int pitch, int bits, int field, DRect* picture);
  void DrawBurnIn(VideoTrack& track, PixelImage& target, const DRect& window, const FRAME& f);
  void DrawAdrGuide(PixelImage& target, const DRect& dest);
  void DrawUnderrun(PixelImage& target, const DRect& window);
  void PostDoubleClickAction();
  VideoTrack* CurrentVideoTrack(Ptr<class VTrack>& hold) const;
  void BurnInBoxSize(int* width, int* height) const;

  EditEngine* m_editEngine = nullptr;
  std::function<Transport()> m_transport;
  std::function<int64_t()> m_ticks;
  std::atomic<bool> m_surfacesReady{false};
  std::atomic<bool> m_largeView{false};
  std::atomic<int32_t> m_displayedFrame{FRAME::kUndefined};
  std::atomic<VideoAdrGuideSource*> m_adrGuide{nullptr};
  DRect m_largeRect;
  DRect m_pictureArea;
  DRect m_lastPicture;
  double m_borderRatio = 0.0;
  int m_frameWidth = kNoFrameSize, m_frameHeight = kNoFrameHeight;
  std::atomic<int> m_videoWidth{0}, m_videoHeight{0};
  std::string m_borderFiles[4];
  DSurface m_borders[4];  // top, bottom, left, right
  VideoFramePainter m_painter;
  VideoFramePainter m_displayPainter;
  std::unique_ptr<TextRaster> m_underrunText;
  std::atomic<bool> m_frameOk{true};
  std::atomic<int> m_lastDrawnField{0};
  bool m_playTest = false;

  // The burn-in box drag (GUI thread).
  bool m_dragging = false;
  bool m_moved = false;
  bool m_captured = false;
  int m_boxWidth = 0, m_boxHeight = 0;
  int m_grabX = 0, m_grabY = 0;
  int m_dragX = 0, m_dragY = 0;
  int64_t m_lastDoubleClick = 0;
  std::unique_ptr<QObject> m_input;

  std::unique_ptr<CVideoDisplayDialog> m_display;
  VideoDisplaySurface m_displaySurface;
  mutable std::recursive_mutex m_lock;  // the update against the surfaces
};
