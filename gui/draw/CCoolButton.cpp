/*
 * Picks one of up to four state images for a push button from its pressed, latched, disabled and
 * on/off state, and paints it with the caption on top. Painting takes a snapshot of the state,
 * lets ChooseBitmap decide from that snapshot alone, and then draws the image shifted, scaled or
 * cropped. The normal image also gives the window mask, which is cut again after a resize.
 * SetBitmap without a colour and SetStateBitmaps drop the whole image set first, so single images
 * must be set after them.
 */
#include "gui/draw/CCoolButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "gui/draw/WidgetTree.h"

namespace {
constexpr uint32_t kPressedBackground = 0x006300;  // dark green behind the shifted image
constexpr uint32_t kDisabledText = 0xAAAAAA;
}  // namespace

// Latched counts as down even with neverShowPressed, which masks the mouse press alone. Disabled
// wins over everything and uses the normal image, on or off.
CCoolButton::Bitmap CCoolButton::ChooseBitmap(const DrawState& s) {
  const bool pressed = s.pressed && !s.neverShowPressed;
  auto have = [&s](Bitmap b) {
    switch (b) {
      case Bitmap::Normal: return s.hasNormal;
      case Bitmap::Pressed: return s.hasPressed;
      case Bitmap::OffUp: return s.hasOffUp;
      case Bitmap::OffDown: return s.hasOffDown;
      case Bitmap::None: return false;
    }
    return false;
  };
  Bitmap choice = Bitmap::None;
  if (s.disabled) {
    choice = Bitmap::Normal;
  } else if (s.twoState) {
    const bool down = pressed || s.latched;
    if (!s.on) {
      // Example: off and down without an off-down image gives OffUp. If that is missing too, the
      // fallback below tries Pressed, then Normal, and gives None when neither is there.
      choice = down ? (s.hasOffDown ? Bitmap::OffDown : Bitmap::OffUp) : Bitmap::OffUp;
    } else {
      choice = !down ? Bitmap::Normal : (s.hasPressed ? Bitmap::Pressed : Bitmap::Normal);
    }
    if (!have(choice)) {
      choice = down && s.hasPressed ? Bitmap::Pressed : Bitmap::Normal;
      if (!have(choice)) {
        LogMessage("bitmap is still invalid item");
        return Bitmap::None;
      }
    }
  } else {
    choice = (pressed || s.latched) && s.hasPressed ? Bitmap::Pressed : Bitmap::Normal;
  }
  // Reached with None possible for a disabled or one-state button that has no normal image;
  // paintEvent then draws nothing, not even the caption.
  return have(choice) ? choice : Bitmap::None;
}

CCoolButton::CCoolButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

CCoolButton::~CCoolButton() = default;

// An id of 0 leaves m_normal as it is. On a failed load the button already has its new parent,
// geometry and id, but it is not shown.
bool CCoolButton::Create(const QRect& rect, QWidget* parent, int id, int bitmapId) {
  setParent(parent);
  setGeometry(rect);
  setProperty(kControlIdProperty, id);
  m_transparentRegion = false;
  if (bitmapId != 0) {
    const QImage bitmap = LoadNumberedBitmap(bitmapId);
    if (bitmap.isNull()) {
      LogMessage("CCoolButton::Create - Failed to load specified bmp ID:%d", bitmapId);
      return false;
    }
    m_normal = bitmap.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  setText(QString());
  ApplyRegion();
  // Needed because setParent hides a widget, even one that was visible before.
  show();
  return true;
}

bool CCoolButton::Create(const QString& caption, const QRect& rect, QWidget* parent, int id, int bitmapId,
                         uint32_t transparentColorRef) {
  m_transparent = transparentColorRef;
  if (!Create(rect, parent, id, bitmapId)) return false;
  // Set after the plain Create, which clears both this flag and the caption; the region is then
  // cut a second time, now with the colour.
  m_transparentRegion = true;
  setText(caption);
  ApplyRegion();
  return true;
}

// The mask is cut for the current width and height, so it must be renewed whenever the image, the
// colour or the size changes. Without a normal image, or when no region can be made, the button
// keeps its full rectangle.
void CCoolButton::ApplyRegion() {
  if (m_normal.isNull()) {
    clearMask();
    return;
  }
  QRegion region;
  if (m_transparentRegion &&
      RegionFromBitmap(region, m_normal, m_transparent, 0, 0, width(), height())) {
    setMask(region);
  } else {
    clearMask();  // the whole rectangle
  }
}

QImage CCoolButton::SetBitmap(const QImage& bitmap) {
  // Copies of a QImage share their cache key until one is modified, so setting the same image
  // again changes nothing: the other state images, the mask and the stretch setting stay.
  if (!m_normal.isNull() && bitmap.cacheKey() == m_normal.cacheKey()) return m_normal;
  FreeBitmaps();
  m_normal = bitmap;
  stretch = false;
  m_transparentRegion = false;
  ApplyRegion();
  update();
  return QImage();
}

QImage CCoolButton::SetBitmap(const QImage& bitmap, uint32_t transparentColorRef) {
  QImage previous = m_normal;
  m_normal = bitmap;
  stretch = false;
  if (bitmap.isNull()) {
    LogMessage("CCoolButton::Create - Failed to create CBitmap from handle");
    return QImage();
  }
  m_transparent = transparentColorRef;
  m_transparentRegion = true;
  ApplyRegion();
  update();
  return previous;
}

QImage CCoolButton::SetPressedBitmap(const QImage& bitmap) {
  QImage previous = m_pressed;
  m_pressed = bitmap;
  update();
  return previous;
}

void CCoolButton::SetStateBitmaps(const QImage& offUp, const QImage& onDown, const QImage& offDown,
                                  const QImage& onUp) {
  // Copied before FreeBitmaps empties m_normal, so that a null onUp can fall back to it.
  const QImage keptNormal = m_normal;
  FreeBitmaps();
  m_offUp = offUp;
  m_pressed = onDown;
  m_offDown = offDown;
  m_normal = onUp.isNull() ? keptNormal : onUp;
  stretch = false;
  m_twoState = true;
  // Leaves style 3, which would draw the pressed image shifted over a green edge.
  drawStyle = 0;
  update();
}

void CCoolButton::SetOnDownBitmap(const QImage& bitmap) {
  m_pressed = bitmap;
  m_twoState = true;
  update();
}

void CCoolButton::SetOffUpBitmap(const QImage& bitmap) {
  m_offUp = bitmap;
  m_twoState = true;
  update();
}

void CCoolButton::SetOffDownBitmap(const QImage& bitmap) {
  m_offDown = bitmap;
  m_twoState = true;
  update();
}

bool CCoolButton::SetOn(bool on) {
  if (on != m_on) {
    m_on = on;
    // Paints at once instead of waiting for the event loop as update() does; an unchanged state
    // costs no painting.
    repaint();
  }
  return true;
}

// Clears the images only: m_twoState, m_on and the window mask keep their values.
void CCoolButton::FreeBitmaps() {
  m_normal = m_pressed = m_offDown = m_offUp = QImage();
}

CCoolButton::DrawState CCoolButton::CurrentDrawState() const {
  DrawState s;
  s.pressed = isDown();
  s.disabled = !isEnabled();
  s.latched = latched;
  s.neverShowPressed = neverShowPressed;
  s.twoState = m_twoState;
  s.on = m_on;
  s.hasNormal = !m_normal.isNull();
  s.hasPressed = !m_pressed.isNull();
  s.hasOffUp = !m_offUp.isNull();
  s.hasOffDown = !m_offDown.isNull();
  return s;
}

const QImage& CCoolButton::BitmapImage(Bitmap which) const {
  // Static, so that the returned reference stays valid after the call.
  static const QImage none;
  switch (which) {
    case Bitmap::Normal: return m_normal;
    case Bitmap::Pressed: return m_pressed;
    case Bitmap::OffUp: return m_offUp;
    case Bitmap::OffDown: return m_offDown;
    case Bitmap::None: break;
  }
  return none;
}

void CCoolButton::paintEvent(QPaintEvent* event) {
  if (!HasBitmaps()) {
    QPushButton::paintEvent(event);
    return;
  }
  const DrawState state = CurrentDrawState();
  const Bitmap which = ChooseBitmap(state);
  if (which == Bitmap::None) return;
  const QImage& bitmap = BitmapImage(which);
  const bool pressed = state.pressed && !state.neverShowPressed;
  const int w = width();
  const int h = height();
  QPainter painter(this);
  if (state.disabled) {
    painter.drawImage(QPoint(0, 0), bitmap, QRect(0, 0, w, h));
    DrawCaption(painter, pressed, true);
    return;
  }
  if (drawStyle == 3 && pressed) {
    painter.fillRect(QRect(0, 0, w, h), ColorFromRef(kPressedBackground));
    // The image is scaled into a rectangle one pixel smaller, leaving a green line at the top and
    // left: on an 80 x 20 button it covers 79 x 19 pixels from (1, 1).
    painter.drawImage(QRect(1, 1, w - 1, h - 1), bitmap);
  } else if (stretch) {
    painter.drawImage(QRect(0, 0, w, h), bitmap);
  } else if (alphaBlend == 1) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QRect(0, 0, w, h), bitmap.convertToFormat(QImage::Format_ARGB32));
  } else {
    // Drawn at its own size: a larger image is cropped at the right and bottom, a smaller one
    // leaves the rest unpainted.
    painter.drawImage(QPoint(0, 0), bitmap, QRect(0, 0, w, h));
  }
  DrawCaption(painter, pressed || state.latched, false);
}

void CCoolButton::DrawCaption(QPainter& painter, bool pressed, bool disabled) {
  const QString caption = text();
  if (caption.isEmpty()) return;
  const uint32_t colour = disabled ? kDisabledText : pressed ? pressedTextColour : textColour;
  painter.setPen(ColorFromRef(colour));
  painter.setFont(font());
  QRect r = rect();
  if (multiLine) {
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    const QRect needed = painter.boundingRect(r, flags, caption);
    // Word-wrapped text starts at the top of its rectangle, so the top is moved down by half the
    // spare height to centre it: 40 pixels high with 16 needed moves it by 12.
    r.setTop(r.top() + (r.height() - needed.height()) / 2);
    painter.drawText(r, flags, caption);
    return;
  }
  int flags = Qt::AlignHCenter | Qt::TextSingleLine;
  flags |= captionPlacement == 1 ? Qt::AlignVCenter : captionPlacement == 2 ? Qt::AlignBottom : Qt::AlignTop;
  const QString shown = painter.fontMetrics().elidedText(caption, Qt::ElideRight, r.width());
  painter.drawText(r, flags, shown);
}

void CCoolButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    event->accept();  // the space bar never presses the button
    return;
  }
  QPushButton::keyPressEvent(event);
}

// QPushButton clicks on the release of the space bar, so the release is swallowed as well as the
// press.
void CCoolButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    event->accept();
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

void CCoolButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  if (!m_normal.isNull()) ApplyRegion();
}
