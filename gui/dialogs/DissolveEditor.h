// DissolveEditor ("Dissolve Editor"): the modal window in which the editor shapes the
// curve of one dissolve, by clicking points onto a curve of straight segments or by
// dragging the anchors and handles of a Bezier chain (turned back into segments when the
// mouse is let go). Below the curve it shows the dissolve's track and the waveforms of
// the outgoing clip, the incoming clip and the dissolve over the dissolve with a second
// either side (the project's rate in samples); it previews the dissolve through the
// transport, once or in a loop, with a moving play cursor, and loads and stores curves
// as presets in the dissolves folder.
//
// Bands: the client area under the menu is cut into N equal bands; the curve takes the
// first two (below the toolbar), the track the last; the dissolve waveform the third,
// then the source, the destination and the combined source + destination waveforms in
// that order, each while it is shown.
#pragma once

#include <QRect>

#include <map>
#include <memory>
#include <vector>
#include <string>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"

class CBezierEditWnd;
class CPointEditWnd;
class EditEngine;
class LinearDissolve;
class QMenuBar;
class QToolBar;
class QAction;
class VAVEngine;
class VClip;
class VTrack;
class WindowTimers;

/// The shown panes and the band count, with the rules of switching them.
struct DissolvePanes {
  enum Pane { kTrack, kSource, kDestination, kDissolve, kCombined };
  bool track = true, source = false, destination = false, dissolve = false, combined = false;
  int bands = 3;

  bool IsShown(Pane pane) const;
  /// A pane on adds a band and off removes one; the combined pane on switches the
  /// separate source and destination panes off.
  void Toggle(Pane pane);
  /// The band of a shown pane (from 0), or -1.
  int BandOf(Pane pane) const;
};

/// Where the editor's parts lie, in the dialog's coordinates.
struct DissolveLayout {
  QRect client;       // under the menu
  int toolbarBottom;  // the curve's top
  int bands;
  SAMPLE64 spanStart, spanEnd;  // the time shown
  SAMPLE64 start, end;          // the dissolve

  static DissolveLayout Make(const QRect& client, int toolbarBottom, int bands, const SAMPLE64& start,
                             const SAMPLE64& end, double samplesPerSecond);
  QRect Band(int index) const;
  QRect Curve() const;
  int XOfTime(const SAMPLE64& t) const;
  int XOfPosition(double u) const;
  int YOfLevel(double level) const;
  double PositionOfX(int x) const;
  double LevelOfY(int y) const;
};

class DissolveEditor : public CCoolDialog {
  Q_OBJECT

 public:
  // Menu 139.
  enum Command : int {
    kLinear = 32809, kSlow = 32811, kPower = 32812, kZigZag = 32813, kLoad = 32822, kSave = 33979, kSaveAs = 32810,
    kTempStore = 32820, kTempRecall = 32821, kBezierMode = 32831, kPointMode = 32832, kInsertPoint = 32834,
    kRemovePoint = 32835, kAdjustPoint = 32836, kTrackPane = 32814, kSourcePane = 32817, kDestinationPane = 32818,
    kDissolvePane = 32819, kCombinedPane = 32823, kPreview = 32837, kLoopPreview = 32833, kExit = 32815,
  };
  static constexpr int kMenuResource = 139;
  static constexpr uint32_t kCursorTimer = 1055;
  static constexpr int kCursorMs = 50;
  static constexpr int kPointEditorId = 9998;

  /// `track` holds the dissolve's clip; the transport and the edit engine may be null
  /// (no preview, no track pane).
  DissolveEditor(const Ptr<LinearDissolve>& dissolve, const Ptr<VTrack>& track, const Ptr<VAVEngine>& transport,
                 EditEngine* edit, QWidget* parent = nullptr);
  ~DissolveEditor() override;
  const char* GetName() const override { return "DissolveEditor"; }
  bool OnInitDialog() override;
  /// Modal, or the scripted answer for unattended runs.
  int RunModal();

  /// Runs a command of the menu.
  bool RunCommand(int id);
  /// The command's check mark and whether it is enabled, as the menu shows them.
  bool IsChecked(int id) const;

  const DissolvePanes& Panes() const { return m_panes; }
  bool IsBezierMode() const { return m_bezierMode; }
  bool IsLoopPreview() const { return m_loopPreview; }
  bool IsPreviewing() const { return m_previewing; }
  const std::u16string& PresetName() const { return m_presetName; }
  const Ptr<LinearDissolve>& Dissolve() const { return m_dissolve; }
  CBezierEditWnd* BezierWindow() const { return m_bezier; }
  DissolveLayout Layout() const;
  /// The project's rate, a second of the shown margin and of the pre-roll.
  double SamplesPerSecond() const { return m_rate; }
  void SetSamplesPerSecond(double rate) { m_rate = rate > 0 ? rate : 48000.0; }

  /// The play cursor's tick: where the transport is; the loop plays again, a single
  /// preview stops after the shown span.
  void OnCursorTick();
  int CursorX() const { return m_cursorX; }
  /// Drives the cursor timer by the program's clock (tests and tools).
  void SetClockDriven(bool on);
  int DeliverDue();

  /// The dissolve at `time` on the selected tracks: a dissolve clip, or the fade of a
  /// clip that the time lies in; `clip` gets the clip whose fade it is (null for a
  /// dissolve clip) and `fadeIn` which fade.
  struct Found {
    Ptr<LinearDissolve> dissolve;
    Ptr<VClip> clip;
    Ptr<VTrack> track;
    bool fadeIn = false;
  };
  static Found FindDissolve(EditEngine& edit, const SAMPLE64& time);
  /// "Edit Dissolve": the editor on the dissolve at the transport's time ("No dissolve
  /// found" without one); afterwards the clip keeps the curve. False when none was found.
  static bool EditDissolveAt(EditEngine& edit, const Ptr<VAVEngine>& transport, QWidget* parent);

  /// The peak magnitudes of a clip's 16-bit samples over `columns` columns of the span,
  /// silence where it has no material.
  static std::vector<int> ColumnPeaks(const Ptr<VClip>& clip, const SAMPLE64& start, const SAMPLE64& end,
                                      int columns);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void BuildMenu();
  void UpdateMenuChecks();
  void PlaceEditors();
  void LoadPreset(const std::u16string& path);
  bool SaveAs();
  void Save();
  void SwitchToBezier();
  void SwitchToPoints();
  void OnBezierDragEnded();
  void TogglePane(DissolvePanes::Pane pane);
  void StartPreview();
  void StopTransport();
  void PointAt(const QPoint& at, bool remove);
  void DrawWaveform(QPainter& painter, const QRect& band, const Ptr<VClip>& clip, uint32_t colour, bool rightName);

  Ptr<LinearDissolve> m_dissolve;
  Ptr<VTrack> m_track;
  Ptr<VAVEngine> m_transport;
  EditEngine* m_edit;
  double m_rate = 48000.0;
  QMenuBar* m_menuBar = nullptr;
  QToolBar* m_toolBar = nullptr;
  CBezierEditWnd* m_bezier = nullptr;
  CPointEditWnd* m_pointList = nullptr;
  std::map<int, QAction*> m_actions;
  std::unique_ptr<WindowTimers> m_timers;
  DissolvePanes m_panes;
  int m_cursorX = 20;
  bool m_loopPreview = false;
  bool m_previewing = false;
  bool m_bezierMode = false;
  bool m_pointDrag = false;
  std::u16string m_presetName;
};
