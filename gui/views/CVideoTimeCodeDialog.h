// The panel under the picture ("timeCodeDialog.gix", "RavelTimeCodeDialog.gix" in the
// Ravel layout): the play-head time in large characters (a click asks for a time to
// locate to), a row of level meters for the first eight audio tracks, buttons for the
// play-head mode, the layering view and the two editing modes, and a press-and-drag
// zoom control for the track view (up zooms in, down out; a double click shows the
// whole project). Its buttons post actions; it never changes the model itself.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "gui/draw/CMeterSection.h"
#include "gui/draw/SkinnedPanel.h"

class CDirectXDrawer;
class EditEngine;
class QObject;
class TrackViewControl;

class CVideoTimeCodeDialog : public SkinnedPanel {
 public:
  static constexpr int kTimeTextId = 1657;
  static constexpr int kPlayHeadModeId = 2000;
  static constexpr int kLayeringId = 2001;
  static constexpr int kZoomId = 2002;
  static constexpr int kEditClipsId = 2003;
  static constexpr int kEditSyncId = 2004;
  static constexpr int kMetersId = 2005;
  static constexpr int kMaxMeters = 8;

  CVideoTimeCodeDialog();
  ~CVideoTimeCodeDialog() override;

  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  /// The track view the zoom control zooms.
  void SetTrackView(TrackViewControl* view) { m_view = view; }
  /// The main frame's editing mode (1 clips, 2 sync times); 1 when none is given.
  void SetEditingModeSource(std::function<int()> source) { m_editingMode = std::move(source); }
  /// The screen's top and bottom, for the zoom control's downward drag.
  void SetDesktopSpan(int top, int bottom) { m_desktopTop = top, m_desktopBottom = bottom; }

  bool Create(QWidget* parent, bool popup, bool doubleClicks) override;
  void DestroyWindow() override;
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double time) override;
  void DrawScene(double frameInterval, double time, int always1) override;
  void OnControlCommand(int id) override;

  /// The meters follow the tracks' levels (the main frame's play-head timer).
  void UpdateMeters(const SAMPLE64& time);
  void RefreshButtons();
  /// The text shown for a play position at a play rate.
  static std::u16string TimeText(double samples, int32_t rate);

  // The zoom control (screen y), from its window.
  void OnZoomPress(int screenY);
  void OnZoomMove(int screenY);
  void OnZoomRelease();
  void OnZoomDoubleClick();
  bool IsZoomPressed() const { return m_zoomPressed; }
  int MeterCount() const { return m_meterCount; }
  std::u16string ShownTime() const;

 private:
  void SetupMeters();
  int AudioTrackCount() const;

  EditEngine* m_engine = nullptr;
  TrackViewControl* m_view = nullptr;
  std::function<int()> m_editingMode;
  std::u16string m_shownTime;
  mutable std::mutex m_textLock;
  std::atomic<bool> m_timeChanged{false};
  bool m_zoomPressed = false;
  int m_pressY = 0;
  double m_pressSpan = 0;
  int m_desktopTop = 0, m_desktopBottom = 1080;
  std::mutex m_meterLock;
  CMeterSection m_meters;
  int m_meterCount = 0;
  std::array<std::atomic<double>, kMaxMeters> m_levels{};
  DRect m_meterRect;
  Ptr<CDirectXDrawer> m_drawer;
  std::atomic<bool> m_meterWhole{true};
  std::unique_ptr<QObject> m_input;
};
