#include "gui/draw/DDWinWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "base/Log.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/VDDChildWin.h"
#include "platform/WinUser.h"

namespace {

/// The child windows' widget: placement, input and focus; it paints nothing, so the
/// display window's picture shows through.
class DDChildWidget : public QWidget {
 public:
  DDChildWidget(VDDChildWin& child, QWidget* parent) : QWidget(parent), m_child(child) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const PixelImage* picture = m_child.WindowPicture();
    if (picture == nullptr || picture->IsNull()) return;
    // The picture's own pixels, alpha left out: the child covers what lies under it.
    const QImage image(reinterpret_cast<const uchar*>(picture->Line(0)), picture->Width(), picture->Height(),
                       picture->BytesPerLine(), QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
  }

 private:
  VDDChildWin& m_child;
};

QWidget* CreateChild(VDDChildWin& child, QWidget* parent, bool popup, bool) {
  auto* widget = new DDChildWidget(child, parent);
  widget->setGeometry(0, 0, 100, 100);
  if (popup) widget->raise();  // a popup is a child raised above its siblings
  widget->show();
  return widget;
}
void DestroyChild(QWidget* widget) { delete widget; }
void MoveChild(QWidget* widget, const DRect& r) { widget->setGeometry(r.left, r.top, r.Width(), r.Height()); }

const ChildWindowOps kChildOps{&CreateChild, &DestroyChild, &MoveChild};
const bool g_childOpsInstalled = (SetChildWindowOps(&kChildOps), true);

}  // namespace

bool CDDWin::Create(const char* title, QWidget* parent, const DRect& rect) {
  (void)g_childOpsInstalled;
  SetWindowedChild(rect);
  auto* widget = new DDWinWidget(*this, parent);
  widget->setWindowTitle(QString::fromUtf8(title ? title : ""));
  widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  m_view = widget;
  m_widget = widget;
  if (OnCreate() != 0) {
    StopDrawThread();
    m_view = nullptr;
    m_widget = nullptr;
    delete widget;
    return false;
  }
  return true;
}

DDWinWidget::DDWinWidget(CDDWin& window, QWidget* parent) : QWidget(parent), m_window(window), m_messageTarget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
}

DDWinWidget::~DDWinWidget() {
  // The loop stops (and its last call ends) before the widget it posts to goes.
  m_window.OnDestroy();
  m_window.SetView(nullptr);
}

void DDWinWidget::PostUpdate() {
  if (m_updatePending.exchange(true)) return;  // one repaint at a time is enough
  ++m_postedUpdates;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_updatePending = false;
        update();
      },
      Qt::QueuedConnection);
}

void DDWinWidget::PostAppMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ::PostAppMessage(m_messageTarget, message, wParam, lParam);
}

void DDWinWidget::ReportThreadFailure(const std::string& what, bool fatal) {
  const std::string text = what;
  QMetaObject::invokeMethod(
      this,
      [this, text, fatal] {
        LogMessage("%s", text.c_str());
        if (fatal) m_window.ExitWithDirectDrawError(text);
      },
      Qt::QueuedConnection);
}

DRect DDWinWidget::ClientRect() { return DRect{0, 0, width(), height()}; }

DRect DDWinWidget::ScreenRect() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return DRect{0, 0, 1920, 1200};
  return DRect{0, 0, s->geometry().width(), s->geometry().height()};
}

int DDWinWidget::ScreenDepth() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s && s->depth() >= 24 ? 32 : (s ? s->depth() : 32);
}

int DDWinWidget::ScreenRefreshRate() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const double rate = s ? s->refreshRate() : 60.0;
  return rate >= 1.0 ? static_cast<int>(rate + 0.5) : 60;
}

DPoint DDWinWidget::ClientOrigin() { return DPoint{m_originX.load(), m_originY.load()}; }

void DDWinWidget::SetFullScreen(bool on, const DRect& saved) {
  if (on) {
    m_savedGeometry = geometry();
    m_savedParent = parentWidget();
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    showFullScreen();
  } else {
    setParent(m_savedParent, Qt::Widget);
    setGeometry(saved.left, saved.top, saved.Width(), saved.Height());
    show();
  }
}

void DDWinWidget::ShowMessageBox(const std::string& text) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  QMessageBox::critical(nullptr, QString(), QString::fromStdString(text));
}

void DDWinWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);  // what no frame covers yet
  m_window.WithFrontImage([&](PixelImage& front, const DRect& area) {
    if (front.IsNull()) return;
    const QImage image = QImageView(front);
    const QRect source(0, 0, std::min(area.Width(), front.Width()), std::min(area.Height(), front.Height()));
    painter.drawImage(QPoint(0, 0), image, source);
  });
}

void DDWinWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_window.OnSize(isVisible() || !testAttribute(Qt::WA_WState_Hidden) ? win::SIZE_RESTORED : win::SIZE_MAXHIDE,
                  width(), height());
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  m_originX = origin.x();
  m_originY = origin.y();
}

void DDWinWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  m_originX = origin.x();
  m_originY = origin.y();
}

void DDWinWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const bool minimised = window()->windowState() & Qt::WindowMinimized;
    m_window.OnSize(minimised ? win::SIZE_MINIMIZED : win::SIZE_RESTORED, width(), height());
  } else if (event->type() == QEvent::ActivationChange) {
    m_window.OnActivateApp(isActiveWindow());
  }
}

void DDWinWidget::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::AltModifier)) {
    m_window.ChangeWindowMode();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
