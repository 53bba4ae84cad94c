/*
 * Event filters on two widgets turn Qt mouse, key and drop events into calls on a track view or a
 * scroller window. Each filter acts only on its own widget and passes points in that widget's
 * coordinates. Returning true ends the event in the filter, while false lets the widget handle it
 * too. A VException thrown by a handler is reported in the filter, and the event then counts as
 * handled.
 */
#include "gui/frame/TrackViewInput.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include "base/Log.h"
#include "base/VException.h"
#include "gui/draw/VirtualKeys.h"
#include "gui/frame/CScrollerWindow.h"
#include "gui/frame/CTrackView.h"
#include "platform/DriveTable.h"

// The widget is also the QObject parent, so Qt deletes this filter together with it. The view is
// held by reference and has to outlive the filter.
TrackViewInput::TrackViewInput(CTrackView& view, QWidget* widget) : QObject(widget), m_view(view), m_widget(widget) {
  widget->setAcceptDrops(true);
  // Without tracking, Qt sends moves only while a button is down, and the cursor shape could not
  // change on a bare hover.
  widget->setMouseTracking(true);
  widget->setFocusPolicy(Qt::ClickFocus);
  widget->installEventFilter(this);
}

TrackViewInput::~TrackViewInput() {
  if (m_widget != nullptr) m_widget->removeEventFilter(this);
}

// Keeps the order of the URL list. The result is empty when the drop holds no local file, and the
// view's drop handler is still called with that empty list.
std::vector<std::u16string> TrackViewInput::DroppedPaths(const QMimeData& data) {
  std::vector<std::u16string> paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;  // only files of this machine are placed
    const std::string native = url.toLocalFile().toStdString();
    std::u16string program = plat::DriveTable::Get().ToProgramPath(native);
    // An empty answer means there is no program form for the file, so it is passed on under its
    // native path instead of being lost.
    if (program.empty()) program = QString::fromStdString(native).toStdU16String();
    paths.push_back(program);
  }
  return paths;
}

// Qt's buttons() is the state after the event: a left press with Shift gives kMouseLeft |
// kMouseShift, but the release of that button gives kMouseShift alone. That is why Handle picks
// the handler by button(), the one that changed, and not by these flags.
unsigned TrackViewInput::KeyFlags(const QMouseEvent& e) {
  unsigned flags = 0;
  if (e.buttons() & Qt::LeftButton) flags |= CTrackView::kMouseLeft;
  if (e.buttons() & Qt::RightButton) flags |= CTrackView::kMouseRight;
  if (e.buttons() & Qt::MiddleButton) flags |= CTrackView::kMouseMiddle;
  if (e.modifiers() & Qt::ShiftModifier) flags |= CTrackView::kMouseShift;
  if (e.modifiers() & Qt::ControlModifier) flags |= CTrackView::kMouseControl;
  return flags;
}

bool TrackViewInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_widget) return QObject::eventFilter(watched, event);
  // A refusal inside a gesture is reported and the program goes on.
  try {
    return Handle(event);
  } catch (const VException& e) {
    ReportNonFatalException(e);
  } catch (const std::exception& e) {
    LogMessage("TrackViewInput - %s", e.what());
  }
  // Reached only after an exception. The event counts as consumed, so the widget does not act on a
  // gesture that was cut short.
  return true;
}

bool TrackViewInput::Handle(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint p = e->position().toPoint();
      // Key releases reach this filter only while the widget has the focus, so a press with any
      // button takes it.
      m_widget->setFocus();
      if (e->button() == Qt::LeftButton) m_view.OnLButtonDown(KeyFlags(*e), p.x(), p.y());
      else if (e->button() == Qt::RightButton) m_view.OnRButtonDown(KeyFlags(*e), p.x(), p.y());
      return true;  // the middle button itself does nothing
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint p = e->position().toPoint();
      if (e->button() == Qt::LeftButton) m_view.OnLButtonUp(KeyFlags(*e), p.x(), p.y());
      else if (e->button() == Qt::RightButton) m_view.OnRButtonUp(KeyFlags(*e), p.x(), p.y());
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint p = e->position().toPoint();
      // Qt sends the second press of a double click as this event instead of a press, so
      // OnLButtonDown runs once and OnLButtonUp twice in the sequence.
      if (e->button() == Qt::LeftButton) m_view.OnLButtonDblClk(KeyFlags(*e), p.x(), p.y());
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint p = e->position().toPoint();
      const unsigned flags = KeyFlags(*e);
      m_view.OnMouseMove(flags, p.x(), p.y());
      // Asked after OnMouseMove, so the answer takes in whatever the move has just changed in the
      // view.
      m_widget->setCursor(m_view.WantsSizingCursor(flags, p.x(), p.y()) ? Qt::SizeHorCursor : Qt::ArrowCursor);
      return true;
    }
    case QEvent::KeyRelease: {
      auto* e = static_cast<QKeyEvent*>(event);
      // A held key makes Qt send repeated releases. Only the real one, when the key goes up,
      // reaches the view.
      if (!e->isAutoRepeat()) m_view.OnKeyUp(VirtualKeyFromQt(e->key()));
      // The key is not consumed, so the widget still gets it after the view.
      return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Qt derives both the enter and the move event from QDropEvent, so one cast serves the two
      // cases.
      auto* e = static_cast<QDropEvent*>(event);
      // Only the presence of URLs is checked here. Which of them are local files is sorted out at
      // the drop.
      if (e->mimeData() != nullptr && e->mimeData()->hasUrls()) e->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      if (e->mimeData() == nullptr) return true;
      const QPoint p = e->position().toPoint();
      m_widget->activateWindow();
      m_widget->setFocus();
      m_view.OnDropFiles(DroppedPaths(*e->mimeData()), p.x(), p.y());
      e->acceptProposedAction();
      return true;
    }
    default:
      return false;
  }
}

ScrollerWindowInput::ScrollerWindowInput(CScrollerWindow& window, QWidget* widget)
    : QObject(widget), m_window(window), m_widget(widget) {
  widget->installEventFilter(this);
}

bool ScrollerWindowInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_widget) return QObject::eventFilter(watched, event);
  try {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        // Left and right start the same gesture and are told apart only on release. A middle press
        // is consumed without a call.
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) m_window.OnButtonDown(p.x(), p.y());
        return true;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        // The flag tells a drag from a hover: true while left or right is held, false with no
        // button or the middle one alone.
        m_window.OnMouseMove((e->buttons() & (Qt::LeftButton | Qt::RightButton)) != 0, p.x(), p.y());
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        if (e->button() == Qt::LeftButton) m_window.OnLButtonUp(p.x(), p.y());
        else if (e->button() == Qt::RightButton) m_window.OnRButtonUp(p.x(), p.y());
        return true;
      }
      default:
        return false;
    }
  } catch (const VException& e) {
    ReportNonFatalException(e);
  }
  return true;
}
