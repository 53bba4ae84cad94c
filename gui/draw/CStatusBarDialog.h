// The main window's status bar: a skinned panel ("statusBar.gix") of ten text panes
// (controls 1800 to 1809) that any thread may set. Texts reach the screen on the panel's
// timer (1799, every 500 ms, GUI thread); the transient message (pane 1) and the two
// warnings (panes 2 and 9, on red) are cleared five seconds after the last of them was
// shown. A progress bar can be drawn over pane 1 (CDXStatusBarProgress). The pane texts
// outlive a reload of the skin and are put back into the new controls.
//
// Threads: SetPaneText and the progress setters may be called from any thread; the texts
// and their changed flags are guarded by the panel's pane lock, the progress values are
// atomics; the frame loop draws the bar from them.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "gui/draw/CDXStatusBarProgress.h"
#include "gui/draw/SkinnedPanel.h"

class CStatusBarDialog : public SkinnedPanel {
 public:
  static constexpr int kPanes = 10;
  static constexpr int kFirstPaneId = 1800;
  static constexpr uint32_t kTimerId = 1799;
  static constexpr int kTimerMs = 500;
  static constexpr int64_t kMessageMs = 5000;
  static constexpr uint32_t kWarningColour = 0xFFFF2D2D;
  static constexpr uint32_t kProgressColour = 0x640000FF;

  CStatusBarDialog();
  ~CStatusBarDialog() override;

  /// Stores the pane's text (cut before its first line feed); it is shown at the next
  /// tick of the timer. True; false for a pane outside 0 to 9. Any thread.
  bool SetPaneText(int pane, const std::u16string& text);
  /// The pane's stored text.
  std::u16string GetPaneText(int pane) const;

  /// Makes the window and starts the pane timer (on the program's clock when
  /// SetClockDriven was set).
  bool Create(QWidget* parent, bool popup, bool doubleClicks) override;
  void DestroyWindow() override;
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double time) override;

  /// One tick of the pane timer: the changed panes shown, old messages cleared.
  void OnPaneTimer();
  /// The pane timer measures the program's clock and ticks in DeliverDue (tests and the
  /// tool). Set before Create.
  void SetClockDriven(bool on) { m_clockDriven = on; }
  int DeliverDue();

  // The progress bar over pane 1 (the progress display's side). Any thread.
  void StartProgress(const std::u16string& text, int64_t total);
  void SetProgressPosition(int64_t position);
  void AdvanceProgress(int64_t step);
  void FinishProgress();
  void HideProgress();
  bool IsProgressShown() const { return m_progressShown.load(); }
  int64_t ProgressTotal() const { return m_progressTotal.load(); }
  int32_t ProgressPosition() const { return m_progressPosition.load(); }
  /// A progress display drawn on this status bar (it does nothing once the bar is gone).
  Ptr<VProgressDisplay> CreateStatusBarProgress() const;
  /// The width the bar fills of a rectangle `width` wide: none while the total is 0.
  static int ProgressWidth(int width, int64_t position, int64_t total);
  /// Where the bar is drawn, in the display window's coordinates.
  DRect ProgressRect() const;
  /// The divider lines (panel coordinates), as x0, y0, x1, y1.
  int DividerCount() const { return m_dividerCount; }
  DRect Divider(int i) const { return m_dividers[static_cast<std::size_t>(i)]; }

 private:
  class PaneTimer;

  void RestoreWarningBackground(int pane);

  mutable std::mutex m_paneLock;  // the texts and their changed flags
  std::array<std::u16string, kPanes> m_texts;
  std::array<bool, kPanes> m_changed{};
  int64_t m_messageTime = 0;
  bool m_messageShown = false;
  std::array<DRect, 8> m_dividers{};
  int m_dividerCount = 0;
  bool m_pane2Transparent = true;
  uint32_t m_pane2Background = 0;
  std::atomic<bool> m_progressShown{false};
  std::atomic<int64_t> m_progressTotal{0};
  std::atomic<int32_t> m_progressPosition{0};
  mutable std::mutex m_rectLock;
  DRect m_progressRect;
  bool m_clockDriven = false;
  std::unique_ptr<PaneTimer> m_timer;
  std::shared_ptr<CDXStatusBarProgress::Link> m_link;
};
