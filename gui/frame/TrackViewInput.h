// The window side of the track view: the Qt mouse, key and drop events of the view's
// widget turned into the view's handlers (points in the view, the platform's key flags
// and virtual keys), and dropped "text/uri-list" files into paths of the program. The
// cursor shows the west-east sizing shape over a clip edge with Control and Shift.
#pragma once

#include <QObject>

#include <string>
#include <vector>

class CScrollerWindow;
class CTrackView;
class QMimeData;
class QMouseEvent;

class TrackViewInput : public QObject {
  Q_OBJECT

 public:
  /// Installs itself on the view's widget (which then accepts drops).
  TrackViewInput(CTrackView& view, QWidget* widget);
  ~TrackViewInput() override;

  /// The local files of a drop's URL list, in program form where a drive maps them.
  static std::vector<std::u16string> DroppedPaths(const QMimeData& data);
  static unsigned KeyFlags(const QMouseEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Handle(QEvent* event);

  CTrackView& m_view;
  QWidget* m_widget;
};

/// The scroller window's widget: its presses, moves and releases to the window's
/// handlers (locate, scrub, the play-head line, a dragged video clip's drop).
class ScrollerWindowInput : public QObject {
  Q_OBJECT

 public:
  ScrollerWindowInput(CScrollerWindow& window, QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CScrollerWindow& m_window;
  QWidget* m_widget;
};
