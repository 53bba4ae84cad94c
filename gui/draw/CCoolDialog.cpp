/*
 * Runs a dialog built from a template, with a skin, bitmap buttons and a remembered window place.
 * The constructor reads the skin settings and builds the controls; the first setVisible(true) then
 * runs OnInitDialog once, which settles the frame, the saved rectangle, the skin and the buttons
 * in that order. Hiding the dialog, or destroying it while visible, saves the rectangle again.
 * Closing goes through OnOK and OnCancel, and m_keepOpen makes the dialog ignore Return and
 * cancelling.
 */
#include "gui/draw/CCoolDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CCoolButton.h"
#include "runtime/ConfigSection.h"

namespace {
constexpr int kDesktopMargin = 25;
constexpr uint32_t kSkinButtonTextColour = 0x000000;

// The length is passed along, so the text does not end at an embedded null character.
std::u16string Wide(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }
}  // namespace

CCoolDialog::CCoolDialog(const DialogTemplate& dialogTemplate, QWidget* parent, const ControlFactory& factory)
    : QDialog(parent), m_template(dialogTemplate) {
  setObjectName(QString::fromUtf8(dialogTemplate.name));
  {
    // Read once per dialog; a changed setting affects only dialogs constructed later.
    ConfigSection skins(u"Skins");
    m_cropSkinRegion = skins.Int(u"cropSkinRegion", 0) != 0;
    m_skinOnBackground = skins.Flag(u"useSkinOnDialogBackground", true);
    m_removeCaption = skins.Int(u"removeTitleBar", 0) == 0;
    m_skinBitmapId = skins.Int(u"skinBitmapID", kSkinBitmapId);
  }
  m_units = BuildDialogControls(this, dialogTemplate, factory);
  // The size after building the controls becomes the lower limit, which RestoreWindowSize also
  // applies to a saved size.
  setMinimumSize(size());
}

CCoolDialog::~CCoolDialog() {
  // Saved here because hideEvent of this class can no longer run once this destructor is done.
  if (isVisible()) SaveWindowSize();
}

void CCoolDialog::setVisible(bool visible) {
  if (visible && !m_initialised) {
    // Initialised once, before the window first shows (changing the frame later would
    // hide it again).
    OnInitDialog();
  }
  QDialog::setVisible(visible);
  if (visible) m_shownOnce = true;
}

bool CCoolDialog::OnInitDialog() {
  if (m_initialised) return true;
  if (m_removeCaption && !(windowFlags() & Qt::FramelessWindowHint)) {
    setWindowFlag(Qt::FramelessWindowHint, true);
  }
  // Comes before LoadSkin so that the skin is made for the final size. The resize it causes loads
  // no skin itself, since m_initialised is still false.
  if ((m_keepPosition || m_keepSize) && m_sizeKey != QLatin1String(kDefaultSizeKey)) RestoreWindowSize();
  LoadSkin();
  if (m_wrapButtons) WrapButtons();
  // Covers the children that exist now, nested ones included; a control added later does not get
  // the Return filter.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  if (m_customTextColour) {
    QPalette p = palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      p.setColor(role, ColorFromRef(m_textColour));
    setPalette(p);
  }
  m_initialised = true;
  return true;
}

void CCoolDialog::LoadSkin() {
  if (!m_cropSkinRegion && !m_skinOnBackground) return;
  CGUIFunctionality::OnInitDialog(this, m_skinFileName, m_skinBitmapId, m_skinOnBackground, m_cropSkinRegion);
  update();
}

// Skins the dialog's direct child buttons and enters them in m_coolButtons, the list
// FindCoolButton searches. A button that is skipped, or whose image fails to load, keeps its look
// and is not listed.
void CCoolDialog::WrapButtons() {
  for (CCoolButton* button : findChildren<CCoolButton*>(Qt::FindDirectChildrenOnly)) {
    if (button->focusPolicy() == Qt::NoFocus) continue;          // no tab stop
    if (button->property("bound").toBool()) continue;            // the dialog draws it itself
    if (button->HasBitmaps() || button->isCheckable()) continue;  // already skinned, or not a push button
    const QSize size = button->size();
    const QImage up = LoadNumberedBitmap(m_buttonBitmapId);
    if (up.isNull()) {
      LogMessage("failed to load bitmap %d", m_buttonBitmapId);
      continue;
    }
    // Must come before SetPressedBitmap, because SetBitmap drops the pressed image too.
    button->SetBitmap(up.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The values 0 to 2 are no bitmap numbers here but go straight into drawStyle: 2 gives style 2
    // and no pressed image. Any other value is loaded as a bitmap and leaves drawStyle alone.
    if (m_pressedButtonBitmapId >= 0 && m_pressedButtonBitmapId <= 2) {
      button->drawStyle = m_pressedButtonBitmapId;
    } else {
      const QImage down = LoadNumberedBitmap(m_pressedButtonBitmapId);
      if (!down.isNull()) button->SetPressedBitmap(down.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    button->textColour = kSkinButtonTextColour;
    button->pressedTextColour = kSkinButtonTextColour;
    m_coolButtons.push_back(button);
  }
}

void CCoolDialog::OnCancel() {
  // Escape and the window's close button both end in reject() and so come here; a dialog that is
  // kept open ignores them, while OnOK still closes it.
  if (m_keepOpen) return;
  QDialog::reject();
}

void CCoolDialog::OnOK() { QDialog::accept(); }

void CCoolDialog::reject() { OnCancel(); }

void CCoolDialog::accept() { OnOK(); }

bool CCoolDialog::CreateFromTemplate(QWidget* parent) {
  // The flags are passed on because setParent without them resets the window type and would embed
  // the dialog in its parent.
  if (parent != nullptr && parent != parentWidget()) setParent(parent, windowFlags());
  setModal(false);
  show();
  return true;
}

int CCoolDialog::DoModal() { return exec(); }

// Moves the rectangle without changing its size. On a 1024 x 768 desktop at (0, 0) the limits are
// 25 and 999 across, 25 and 743 down: a window from row 800 to 1000 moves up 257 rows to 543 to
// 743. One that merely hangs over the right or bottom edge stays where it is.
WindowRectangle CCoolDialog::KeepInsideDesktop(WindowRectangle r, const QRect& desktop, QSize virtualScreen) {
  const int leftLimit = desktop.left() + kDesktopMargin;
  const int topLimit = desktop.top() + kDesktopMargin;
  const int rightLimit = desktop.left() + virtualScreen.width() - kDesktopMargin;
  const int bottomLimit = desktop.top() + virtualScreen.height() - kDesktopMargin;
  auto moveBy = [&r](int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  if (r.top > bottomLimit) moveBy(0, bottomLimit - r.bottom);
  if (r.left > rightLimit) moveBy(rightLimit - r.right, 0);
  // The left and top tests come last and so win: a window too large for the desktop keeps its
  // upper left corner in view.
  if (r.left < leftLimit) moveBy(leftLimit - r.left, 0);
  if (r.top < topLimit) moveBy(0, topLimit - r.top);
  return r;
}

// Takes exactly four integers in the order top, left, bottom, right, the order
// FormatWindowRectangle writes. On failure `out` is left untouched.
bool CCoolDialog::ParseWindowRectangle(const QString& text, WindowRectangle& out) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4) return false;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return false;
  }
  out = WindowRectangle{values[0], values[1], values[2], values[3]};
  return true;
}

QString CCoolDialog::FormatWindowRectangle(const WindowRectangle& r) {
  return QStringLiteral("%1,%2,%3,%4").arg(r.top).arg(r.left).arg(r.bottom).arg(r.right);
}

void CCoolDialog::RestoreWindowSize() {
  const std::u16string key = Wide(m_sizeKey);
  const std::u16string text = ConfigSection(kWindowSizesSection).String(key.c_str(), u"-");
  // The default "-" stands for no entry; then, as with text that does not parse, the dialog keeps
  // its present place.
  if (text == u"-") return;
  WindowRectangle saved;
  if (!ParseWindowRectangle(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), saved)) return;
  QRect desktop(0, 0, 1024, 768);
  QSize virtualScreen = desktop.size();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    desktop = screen->geometry();
    virtualScreen = screen->virtualSize();
  }
  const WindowRectangle r = KeepInsideDesktop(saved, desktop, virtualScreen);
  // Position alone leaves the size as built. With m_keepSize set, both the position and the size
  // are taken from the saved rectangle.
  if (m_keepPosition && !m_keepSize) {
    move(r.left, r.top);
  } else {
    setGeometry(r.left, r.top, std::max(r.Width(), minimumWidth()), std::max(r.Height(), minimumHeight()));
  }
}

void CCoolDialog::SaveWindowSize() {
  if (!m_keepPosition && !m_keepSize) return;
  const QRect g = geometry();
  // QRect::bottom() and right() lie one pixel short of top + height and left + width, so the edges
  // are computed from the size. A 400 x 300 dialog at x 100, y 50 is stored as "50,100,350,500".
  const WindowRectangle r{g.top(), g.left(), g.top() + g.height(), g.left() + g.width()};
  const std::u16string key = Wide(m_sizeKey);
  ConfigSection(kWindowSizesSection).WriteString(key.c_str(), Wide(FormatWindowRectangle(r)));
}

CCoolButton* CCoolDialog::FindCoolButton(const QString& caption) const {
  for (CCoolButton* b : m_coolButtons)
    if (b->text() == caption) return b;
  return nullptr;
}

CCoolButton* CCoolDialog::FindCoolButton(const QWidget* window) const {
  for (CCoolButton* b : m_coolButtons)
    if (b == window) return b;
  return nullptr;
}

// Leaves an equal text alone, which spares a repaint; the result tells whether anything was set. A
// widget without a text property has its window title compared and set instead.
bool CCoolDialog::SetTextIfChanged(QWidget* window, const QString& text) {
  if (window == nullptr) return false;
  QVariant current = window->property("text");
  if (!current.isValid()) {
    if (window->windowTitle() == text) return false;
    window->setWindowTitle(text);
    return true;
  }
  if (current.toString() == text) return false;
  window->setProperty("text", text);
  return true;
}

bool CCoolDialog::EnableIfChanged(QWidget* window, bool enable) {
  if (window == nullptr || window->isEnabled() == enable) return false;
  window->setEnabled(enable);
  return true;
}

void CCoolDialog::HideControl(int id) {
  QWidget* w = Control(id);
  if (w == nullptr) {
    LogMessage("%s: not a valid control id: %d", GetName(), id);
    return;
  }
  // Showing the control again later takes setEnabled(true) as well as show().
  w->setEnabled(false);
  w->hide();
}

// The parent, or this dialog when none is given, owns the button. A failed load deletes it and
// gives nullptr. The button is not entered in m_coolButtons here.
CCoolButton* CCoolDialog::CreateCoolButton(const QRect& rect, QWidget* parent, int id, int bitmapId) {
  auto* button = new CCoolButton(QString(), parent != nullptr ? parent : this);
  if (!button->Create(rect, parent != nullptr ? parent : this, id, bitmapId)) {
    delete button;
    return nullptr;
  }
  return button;
}

void CCoolDialog::paintEvent(QPaintEvent* event) {
  if (m_skinOnBackground && HasSkin()) {
    QPainter painter(this);
    PaintSkin(this, painter);
    return;
  }
  QDialog::paintEvent(event);
}

void CCoolDialog::mousePressEvent(QMouseEvent* event) {
  QDialog::mousePressEvent(event);
  // A press on a child control gets here only if that control ignores it. A dialog without a
  // native window of its own has no handle to move.
  if (m_dragByClientArea && event->button() == Qt::LeftButton && windowHandle() != nullptr) {
    windowHandle()->startSystemMove();
  }
}

void CCoolDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The skin depends on the size, so it is loaded again; before initialisation OnInitDialog does
  // that itself.
  if (m_initialised) LoadSkin();
}

void CCoolDialog::keyPressEvent(QKeyEvent* event) {
  // Handles Return while the dialog itself has the focus, where QDialog would press the default
  // button; eventFilter covers the controls.
  if (m_keepOpen && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CCoolDialog::wheelEvent(QWheelEvent* event) {
  QWidget* parent = parentWidget();
  if (m_forwardMouseWheel && parent != nullptr) {
    // The position is mapped into the parent's coordinates, while the global one stays. sendEvent
    // delivers before it returns, so the event can live on the stack.
    QWheelEvent forwarded(parent->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                          event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                          event->phase(), event->inverted());
    QApplication::sendEvent(parent, &forwarded);
    event->accept();
    return;
  }
  QDialog::wheelEvent(event);
}

void CCoolDialog::hideEvent(QHideEvent* event) {
  // A hide event before the first completed show must not overwrite the saved rectangle.
  if (m_shownOnce) SaveWindowSize();
  QDialog::hideEvent(event);
}

bool CCoolDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return never reaches a control of a dialog that is kept open.
  if (m_keepOpen && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}
