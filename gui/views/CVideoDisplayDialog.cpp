/*
 * Works out where the second-monitor window goes and paints the picture held by a
 * VideoDisplaySurface. PlaceOnDesktop reads the screens, lets PlaceVideoDisplay compute the
 * rectangles and keeps the destination for DestinationRect. A change of the surface only queues a
 * repaint; paintEvent then takes a snapshot of whatever picture is current.
 */
#include "gui/views/CVideoDisplayDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "gui/draw/QtPixels.h"
#include "gui/views/CVideoWindow.h"
#include "runtime/RegistryConfig.h"

VideoDisplayPlace PlaceVideoDisplay(const DRect& desktop, int userMode, const DRect* secondScreen) {
  VideoDisplayPlace place;
  if (secondScreen != nullptr && !secondScreen->IsEmpty()) {
    place.window = *secondScreen;
    place.destination = DRect{0, 0, secondScreen->Width(), secondScreen->Height()};
    return place;
  }
  const int right = desktop.right;
  const int x0 = userMode == 2 ? right * 5 / 8 : right / 2;
  place.window = DRect{x0, desktop.top, right, desktop.bottom};
  // The picture's place in the window: the second monitor's half, as the window sees it.
  const int left = userMode == 2 ? right / 2 - x0 : 0;
  // A desktop 3840 wide in user mode 2 gives a window from 2400 and left = 1920 - 2400 = -480, so
  // the picture spans -480 to 1440 and begins outside the window.
  place.destination = DRect{left, 0, left + right / 2, desktop.bottom - desktop.top};
  return place;
}

CVideoDisplayDialog::CVideoDisplayDialog(VideoDisplaySurface& surface)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_surface(surface) {
  setObjectName(QStringLiteral("videoDisplay"));
  setWindowTitle(QStringLiteral("Video Display"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Qt does not clear the background for a widget with this attribute, so paintEvent fills it
  // black itself when there is no picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  // The callback holds a guarded pointer because it can be called after the window is gone, and it
  // queues update() because that belongs to the GUI thread.
  QPointer<CVideoDisplayDialog> self(this);
  m_surface.SetChanged([self] {
    if (self) QMetaObject::invokeMethod(self.data(), [self] { if (self) self->update(); }, Qt::QueuedConnection);
  });
}

CVideoDisplayDialog::~CVideoDisplayDialog() { m_surface.SetChanged(nullptr); }

void CVideoDisplayDialog::PlaceOnDesktop() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  const QScreen* primary = QGuiApplication::primaryScreen();
  DRect second;
  const DRect* secondPtr = nullptr;
  if (screens.size() >= 2) {
    // With three or more screens, the first in the list that is not the primary one is used.
    const QScreen* other = screens[0] == primary ? screens[1] : screens[0];
    const QRect g = other->geometry();
    // QRect::right() is left + width - 1, while DRect's right edge is exclusive, so the edges are
    // computed from the size.
    second = DRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    secondPtr = &second;
  }
  const QRect v = primary != nullptr ? primary->virtualGeometry() : QRect(0, 0, 1920, 1080);
  const DRect desktop{v.left(), v.top(), v.left() + v.width(), v.top() + v.height()};
  const VideoDisplayPlace place = PlaceVideoDisplay(desktop, g_globalSetupSettings.userMode, secondPtr);
  m_destination = place.destination;
  setGeometry(place.window.left, place.window.top, place.window.Width(), place.window.Height());
}

void CVideoDisplayDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PixelImage picture = m_surface.Snapshot();
  if (picture.IsNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(0, 0, QImageView(picture));
}

void CVideoDisplayDialog::keyPressEvent(QKeyEvent* event) {
  // Return and Escape do not close the window.
  event->accept();
}
