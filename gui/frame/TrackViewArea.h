// The main window's track view: the display window (whose frame loop paints every drawn
// window into its back surface) filling the work area, with the track view drawer as its
// drawn child. The frame takes its time from the audio/video engine's position; the
// drawer's display thread reads the edit engine's timeline again on a display update.
// A resize lays the child out anew once the size has settled (the drawer's surfaces are
// a view wide).
#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "gui/draw/FrameLoopServices.h"
#include "gui/frame/CScrollerWindow.h"
#include "gui/frame/CTrackView.h"

class CDXWin;
class EditEngine;
class TrackViewInput;

class TrackViewArea : public QWidget {
  Q_OBJECT

 public:
  /// How long a resize settles before the surfaces are made again.
  static constexpr int kLayoutDelayMs = 100;

  explicit TrackViewArea(QWidget* parent, FrameLoopServices& services = SystemFrameLoopServices());
  ~TrackViewArea() override;

  /// Shows `engine`'s timeline (null: the one given to the child) with the play head at
  /// the time `position` answers in samples (the audio/video engine's position when
  /// empty). False when the display window was refused.
  bool Start(EditEngine* engine, std::function<double()> position = {});
  /// Shows `count` strips under the track view (the thumbnail strip first `withVideo`).
  bool ShowScrollers(int count, bool withVideo);
  /// A display update from anywhere in the program (any thread).
  void RequestDisplayUpdate(uint32_t flags);

  CTrackView& Child() { return m_child; }
  CTrackView& View() { return m_child; }
  /// The strips under the track view (none shown until CreateScrollers).
  CScrollerWindow& Scrollers() { return m_scrollers; }
  CDXWin* Display() const { return m_display.get(); }
  /// How many times the child's surfaces were made (for the tests).
  int Layouts() const { return m_layouts; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  /// Moves the display window and the child to the area's size and makes the child's
  /// surfaces again.
  void LayOut();

  CTrackView m_child;
  CScrollerWindow m_scrollers;
  TrackViewInput* m_input = nullptr;
  std::unique_ptr<CDXWin> m_display;
  QBasicTimer m_layoutTimer;
  bool m_started = false;
  int m_layouts = 0;
};
