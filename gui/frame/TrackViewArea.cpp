#include "gui/frame/TrackViewArea.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/frame/TrackViewInput.h"

namespace {

/// The play position of the audio/video engine in force, in samples (0 without one).
double EnginePositionSamples() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return 0.0;
  const SAMPLE64 now = engine->GetCurrentTimeValue();
  return now.IsDefined() ? now.GetSamples() : 0.0;
}

}  // namespace

TrackViewArea::TrackViewArea(QWidget* parent, FrameLoopServices& services)
    : QWidget(parent), m_display(std::make_unique<CDXWin>(services)) {
  setObjectName(QStringLiteral("trackView"));
  setAttribute(Qt::WA_NoSystemBackground);
}

TrackViewArea::~TrackViewArea() {
  m_layoutTimer.stop();
  if (!m_display) return;
  // No frame may draw the child once it starts to go; the loop stops with its widget.
  m_display->SetDrawingSuspended(true);
  m_display->RemoveChildWindow(&m_child);
  m_display->RemoveChildWindow(&m_scrollers);
  delete m_input;
  m_child.DestroyWindow();
  m_scrollers.DestroyWindow();
  delete m_display->Widget();
  m_display.reset();
}

bool TrackViewArea::Start(EditEngine* engine, std::function<double()> position) {
  if (m_started) return true;
  m_child.SetEngine(engine);
  m_child.SetScrollerWindow(&m_scrollers);
  m_scrollers.SetEditEngine(engine);
  m_display->SetTimeSource(position ? std::move(position) : std::function<double()>(&EnginePositionSamples));
  m_display->AddChildWindow(&m_child);
  m_display->SetDrawingSuspended(true);  // until the child has its window and surfaces
  // The back surface is the screen's size: the track view may grow to it without the
  // display surfaces being made again.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1920, 1200);
  if (!m_display->Create("Track view", this, DRect{0, 0, desktop.width(), desktop.height()})) {
    LogMessage("TrackViewArea::Start - the display window was refused");
    m_display->RemoveChildWindow(&m_child);
    return false;
  }
  auto* widget = static_cast<DDWinWidget*>(m_display->Widget());
  widget->SetMessageTarget(this);
  widget->setGeometry(rect());
  widget->show();
  m_child.Create(widget, false, true);
  if (m_child.Widget() != nullptr) m_input = new TrackViewInput(m_child, m_child.Widget());
  m_display->AddChildWindow(&m_scrollers);
  m_scrollers.Create(widget, false, false);
  if (m_scrollers.Widget() != nullptr) new ScrollerWindowInput(m_scrollers, m_scrollers.Widget());
  m_started = true;
  LayOut();
  return true;
}

void TrackViewArea::RequestDisplayUpdate(uint32_t) { m_child.RequestTimelineRead(); }

bool TrackViewArea::ShowScrollers(int count, bool withVideo) {
  const bool made = m_scrollers.CreateScrollers(count, withVideo, true);
  LayOut();
  return made;
}

void TrackViewArea::LayOut() {
  if (!m_started) return;
  const DSurface& back = m_display->BackSurface();
  const int w = std::min(width(), back.Width()), h = std::min(height(), back.Height());
  m_display->Widget()->setGeometry(rect());
  m_display->SetDrawingSuspended(true);
  // The strips take the bottom of the area when shown; the track view the rest.
  const int strips = m_scrollers.IsShown() ? std::min(h / 2, CScrollerWindow::kTotalHeight) : 0;
  m_scrollers.SetStripWidth(std::max(w, 1));
  m_scrollers.MoveWindow(DRect{0, h - strips, std::max(w, 1), std::max(h, 1)});
  m_child.MoveWindow(DRect{0, 0, std::max(w, 1), std::max(h - strips, 1)});
  if (w > 0 && h > 0 && m_display->CreateCustomSurfaces()) ++m_layouts;
  m_display->SetDrawingSuspended(false);
}

bool TrackViewArea::event(QEvent* e) {
  // After lost surfaces the display window asks for its children to be set up again.
  if (AppMessageOf(e) == kMsgSetUpChildWindows) {
    LayOut();
    return true;
  }
  return QWidget::event(e);
}

void TrackViewArea::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!m_started) return;
  m_display->Widget()->setGeometry(rect());
  m_layoutTimer.start(kLayoutDelayMs, this);
}

void TrackViewArea::timerEvent(QTimerEvent* e) {
  if (e->timerId() != m_layoutTimer.timerId()) {
    QWidget::timerEvent(e);
    return;
  }
  m_layoutTimer.stop();
  LayOut();
}
