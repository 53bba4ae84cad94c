// The track information panel beside the timeline: one row for each track the track
// view shows, level with its row, with a number column on its left quarter and in each
// row an arm (or record-safe) button, solo and mute buttons for audio tracks and a
// selected button over the row's background picture; the edit engine draws each row's
// header and the track numbers into it. Presses and drags arm, solo, mute and select
// tracks through the action table. It is a drawn dialog of the display window: updates
// and input run on the GUI thread, the frame loop only tries its lock and draws what the
// last update left.
//
// The main frame asks for an update by setting the pending flag and posting message
// 0x800D (RequestUpdate); only changed rows are drawn again and moved.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/DDDialog.h"
#include "platform/WinUser.h"

class CDDButton;
class CDirectXDrawer;
class EditEngine;
class QObject;
class VTrack;

/// Where a row's buttons go for a panel of a width and its first row.
struct TrackInfoButtonLayout {
  int numberWidth = 0;  // N: the number column
  int width = 0;        // W: row 0's right edge less N
  int size = 0;         // S: every button is S square
  bool small = false;   // the rows are too low for the width's buttons
  int armX = 0, soloX = 0, muteX = 0, selectedX = 0;
  /// The top of a button in `row`.
  int TopIn(const DRect& row) const;
  /// The header area relative to a row, for a panel `panelWidth` wide.
  DRect HeaderArea(int panelWidth) const;
};

class CTrackInfoDisplay : public DDDialog {
 public:
  static constexpr uint32_t kUpdateMessage = win::WM_APP + 13;
  // Actions of the panel.
  static constexpr int32_t kSelectTrack = 36;
  static constexpr int32_t kSetTrackSelection = 40;
  static constexpr int32_t kSoloTrack = 47;
  static constexpr int32_t kMuteTrack = 49;
  static constexpr int32_t kArmTrack = 51;
  static constexpr int32_t kScrollerToggle = 115;
  // Studio parameters of the buttons' states.
  static constexpr int32_t kArmParameter = 146;
  static constexpr int32_t kSoloParameter = 15;
  static constexpr int32_t kMuteParameter = 2;
  static constexpr uint32_t kLineColour = 0xFF808080;

  enum Button { kArm, kSolo, kMute, kSelected, kButtons };

  CTrackInfoDisplay();
  ~CTrackInfoDisplay() override;

  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  EditEngine* GetEditEngine() const { return m_engine; }
  /// The input channels the engine records from (the arm buttons of higher tracks are
  /// hidden): the engine in force's when not set.
  void SetInputChannelSource(int (*source)()) { m_inputChannels = source; }

  bool Create(QWidget* parent, bool popup, bool doubleClicks) override;
  void DestroyWindow() override;
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  /// Draws the rows that changed (all after a surface creation) and moves their buttons.
  bool UpdateDisplay();
  /// Sets the pending flag and posts the update message to the panel. Any thread.
  void RequestUpdate();
  /// The band of the panel (its y from `top` to `bottom`) that the track view's rows
  /// take beside it, so that each header stands beside its row; a band that is empty
  /// gives the whole panel. The rows are drawn again. GUI thread.
  void SetRowBand(int top, int bottom);
  /// The update message arrived: runs the update when one is pending.
  void OnUpdateMessage();
  void DrawScene(double frameInterval, double time, int always1) override;
  void UpdateAtTime(double) override {}
  void Invalidate() override {}
  std::string GetName() const override { return "TrackInfo"; }

  static TrackInfoButtonLayout ComputeLayout(int panelWidth, const DRect& firstRow, bool numberColumn);

  // The mouse, in the panel's coordinates; `keys` are the virtual keys held (M, A, S).
  void OnLButtonDown(const DPoint& point, bool mHeld, bool aHeld, bool sHeld);
  void OnLButtonDblClk(const DPoint& point);
  void OnMouseMove(const DPoint& point, bool leftDown);
  void OnLButtonUp();
  /// A press on a row's button, before the button sees it; false when it is none of the
  /// panel's buttons.
  bool OnButtonPress(const CDDButton* button, bool doubleClick);
  /// A mouse move while a row's button is pressed (the point in the button's own
  /// coordinates).
  void OnPressedButtonMove(const DPoint& pointInButton, bool leftDown);
  void ForgetPressedButton() { m_pressed = nullptr; }

  /// What a row shows (for tests and the tool's dump).
  struct RowView {
    Ptr<VTrack> track;
    std::array<const CDDButton*, kButtons> buttons{};
    bool recordSafe = false;
    bool current = false;
  };
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  RowView Row(int row) const;
  /// The displayed row under a panel y (clamped to the rows), or -1 without rows.
  int RowAtY(int y) const;
  int Updates() const { return m_updates; }
  bool IsDragging() const { return m_dragging; }
  const TrackInfoButtonLayout& Layout() const { return m_layout; }
  DTexture& NumberTexture() { return m_numbers; }

 private:
  struct RowRecord;
  int TrackOfRow(int row) const;
  int StudioValue(int32_t trackIndex, int32_t parameter) const;
  bool RowChanged(int row, RowRecord& record);
  void PlaceButtons(int row, RowRecord& record, const DRect& rowRect, int inputChannels);
  void RunDrag(int toTrack);
  void DeleteRows();

  EditEngine* m_engine = nullptr;
  int (*m_inputChannels)() = nullptr;
  bool m_updatePending = false;
  Ptr<CDirectXDrawer> m_drawer;
  DTexture m_numbers;
  DTexture m_rowBackground;
  bool m_numberColumn = true;
  bool m_dragging = false;
  int32_t m_dragAction = 0;
  int32_t m_dragTrack = -1;
  int32_t m_dragState = 0;
  bool m_fullUpdate = true;
  int m_bandTop = 0, m_bandBottom = 0;  // the rows' band; empty: the whole panel
  DRect RowArea(int width, int height) const;
  bool m_layoutCached = false;
  std::vector<VTrack*> m_cachedLayout;
  std::vector<std::unique_ptr<RowRecord>> m_rows;
  const CDDButton* m_pressed = nullptr;
  TrackInfoButtonLayout m_layout;
  int m_updates = 0;
  std::unique_ptr<QObject> m_input;
};
