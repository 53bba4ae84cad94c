/*
 * Builds a window from a skin file and keeps it matched to its size. Initialise calls OnInitDialog
 * once, which loads the skin: the old controls are freed, the file is found, and the parser fills
 * the control list and background through this class. IndexControls then routes clicks to
 * OnCommand. A resize to a new size runs LoadSkin again, while m_loading keeps the resizes made
 * during a load from starting another.
 */
#include "gui/dialogs/CMFCGuixDialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/dialogs/MFCGuixParser.h"
#include "gui/draw/DialogTemplate.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {

// One override shared by all dialogs of the program; until it is set, the screen is asked.
std::optional<QRect>& GuixDesktopOverride() {
  static std::optional<QRect> desktop;
  return desktop;
}

bool GuixIsAbsolute(const std::u16string& name) {
  // A colon anywhere counts, so "c:x.bmp" is absolute too.
  return !name.empty() && (name[0] == u'\\' || name[0] == u'/' || name.find(u':') != std::u16string::npos);
}

std::u16string GuixJoin(const std::u16string& folder, const std::u16string& name) {
  // Returning the bare name avoids a leading backslash, which would make it absolute.
  if (folder.empty()) return name;
  if (folder.back() == u'\\' || folder.back() == u'/') return folder + name;
  return folder + u"\\" + name;
}

/// A relative program path is taken from the program's base folder (the folder the
/// original made current before it looked).
std::u16string GuixAnchored(const std::u16string& path) {
  if (GuixIsAbsolute(path)) return path;
  return GuixJoin(std::u16string(GetBaseFolder()), path);
}

// An empty path is refused first, since anchoring it would test the base folder itself.
bool GuixExists(const std::u16string& path) { return !path.empty() && DFile::Exists(GuixAnchored(path).c_str()); }

}  // namespace

CMFCGuixDialog::CMFCGuixDialog(QWidget* parent) : QDialog(parent) {
  // Closing leaves the object alive until its owner or Qt parent deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

CMFCGuixDialog::~CMFCGuixDialog() { ReleaseSkin(); }

void CMFCGuixDialog::SetDesktopRect(const QRect& rect) { GuixDesktopOverride() = rect; }

QRect CMFCGuixDialog::DesktopRect() {
  if (GuixDesktopOverride()) return *GuixDesktopOverride();
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->virtualGeometry();
  return QRect(0, 0, 1920, 1080);
}

bool CMFCGuixDialog::StaysInSkinFolders(const std::u16string& name) {
  if (name.empty() || GuixIsAbsolute(name)) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find_first_of(u"\\/", start);
    // Whole parts are compared: "a\..\b.bmp" is refused at its second part, while "a..b.bmp"
    // passes.
    const std::u16string part = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (part == u"..") return false;
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}

std::u16string CMFCGuixDialog::FindSkinFile() const {
  if (m_skinFile.empty()) return {};
  const std::u16string tries[] = {m_skinFile, GuixJoin(m_subFolder, m_skinFile),
                                  GuixJoin(GuixJoin(m_root, m_subFolder), m_skinFile), GuixJoin(m_root, m_skinFile)};
  // The first existing file wins, so the order of the array is the search order.
  for (const std::u16string& t : tries) {
    if (GuixExists(t)) return GuixAnchored(t);
  }
  return {};
}

std::u16string CMFCGuixDialog::FindSkinPicture(const std::u16string& name) const {
  if (name.empty()) return {};
  if (!StaysInSkinFolders(name)) {
    LogMessageW(u"CMFCGuixDialog - the picture %s lies outside the skin folders", name.c_str());
    return {};
  }
  const std::u16string tries[] = {GuixJoin(m_subFolder, name), GuixJoin(GuixJoin(m_root, m_subFolder), name),
                                  GuixJoin(m_root, name)};
  for (const std::u16string& t : tries) {
    if (GuixExists(t)) return GuixAnchored(t);
  }
  return {};
}

QImage CMFCGuixDialog::LoadSkinBitmap(const std::u16string& name, const QSize& size) const {
  const std::u16string path = FindSkinPicture(name);
  if (path.empty()) return {};
  QImage image = QImage(QString::fromStdString(plat::ToNativePath(path)));
  if (image.isNull()) return {};
  // Fast scaling copies pixels without blending, so no mixed colours arise and the transparent
  // colour can still be matched exactly.
  if (!size.isEmpty() && image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return image.convertToFormat(QImage::Format_RGB32);
}

void CMFCGuixDialog::SetPlacementRect(const QRect& rect) {
  m_placement = rect;
  m_explicitPlacement = true;
}

void CMFCGuixDialog::RegisterControl(QWidget* control) {
  // From here ReleaseSkin deletes the control, so it must be made with new and registered once.
  if (control != nullptr) m_controls.push_back(control);
}

void CMFCGuixDialog::SetDialogFont(const QFont& font) {
  m_dialogFont = font;
  setFont(font);
}

QWidget* CMFCGuixDialog::GetControl(int id) const {
  // Once the index exists it alone answers; until then the list is searched in file order. Both
  // give the first control of an id.
  if (!m_byId.empty()) {
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
  }
  for (QWidget* c : m_controls) {
    if (ControlIdOf(c) == id) return c;
  }
  return nullptr;
}

void CMFCGuixDialog::IndexControls() {
  m_byId.clear();
  for (QWidget* c : m_controls) {
    const int id = ControlIdOf(c);
    // emplace keeps the first control of a repeated id, but the clicks of later ones are connected
    // too and send the same id.
    m_byId.emplace(id, c);
    if (auto* button = qobject_cast<QAbstractButton*>(c)) {
      connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    } else if (auto* text = qobject_cast<GuixTextControl*>(c)) {
      connect(text, &GuixTextControl::clicked, this, [this, id] { OnCommand(id); });
    }
  }
}

void CMFCGuixDialog::OnCommand(int id) {
  if (id == kIdOk) OnOK();
  else if (id == kIdCancel) OnCancel();
}

void CMFCGuixDialog::ReleaseSkin() {
  m_byId.clear();
  m_background = QImage();
  // Without a background the window no longer paints all its pixels, so Qt must clear it again.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  std::vector<QWidget*> controls;
  // The member list is emptied before the deletes, so nothing that runs during them finds a dying
  // control there.
  controls.swap(m_controls);
  // Deleted last to first: a control placed inside an earlier one goes before its parent, which
  // would otherwise delete it first and leave a dangling pointer here.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) delete *it;
  clearMask();
}

bool CMFCGuixDialog::LoadSkin(const std::optional<QRect>& rect) {
  // A nested load would delete the controls that the parser is still making.
  if (m_loading) return false;
  m_loading = true;
  // The old skin goes before the new file is looked for, so a missing file leaves the window
  // without controls.
  ReleaseSkin();
  bool read = true;
  if (!m_skinFile.empty()) {
    const std::u16string path = FindSkinFile();
    if (path.empty()) {
      // The early return must clear the flag too, or later loads would be refused.
      m_loading = false;
      UserWarning(u"Could not find GUI File %s.\nAborting dialog.", m_skinFile.c_str());
      return false;
    }
    FunctionTimer timer("Guix Load");
    MFCGuixParser parser(this);
    if (rect) SetPlacementRect(*rect);
    // After a partial read the controls made so far stay, though the result is false.
    read = parser.ParseFile(path.c_str());
    if (!read) LogMessageW(u"CMFCGuixDialog - the skin %s could not be read whole", path.c_str());
  }
  // Takes the geometry the window really got, which resizeEvent compares with to tell a real size
  // change.
  m_placement = geometry();
  m_keptSize = QSize();
  ++m_loads;
  update();
  m_loading = false;
  return read;
}

bool CMFCGuixDialog::LoadBackground() {
  // Scaled to the present size, so the window must have been placed before.
  m_background = LoadSkinBitmap(m_backgroundFile, size());
  // The background covers the window: what lies behind it need not be drawn first.
  setAttribute(Qt::WA_OpaquePaintEvent, !m_background.isNull());
  if (m_background.isNull()) {
    LogMessage("CVideoDialog::OnInitDialog - Failed to load IDB_EDIT_POD_BKGROUND");
    return false;
  }
  update();
  return true;
}

// Needs the background loaded first. The colour 0x00FF8000 becomes the reference 0x000080FF, red
// and blue having changed places.
void CMFCGuixDialog::SetTransparentColour(bool flag, uint32_t colour) {
  if (!flag || m_background.isNull()) return;
  // The window's shape: one rectangle per run of kept pixels (the colour reference
  // has red in its low byte).
  const uint32_t ref = ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
  QRegion region;
  if (!RegionFromBitmap(region, m_background, ref, 0, 0, m_background.width(), m_background.height())) return;
  setMask(region);
  if (mask().isEmpty() && !region.isEmpty()) LogMessage("CMFCGuixDialog::OnInitDialog - Failed to Set region");
}

bool CMFCGuixDialog::Initialise() {
  if (m_initialised) return true;
  // Set before the load, so a nested call does not start a second one.
  m_initialised = true;
  return OnInitDialog();
}

bool CMFCGuixDialog::OnInitDialog() { return LoadSkin(); }

bool CMFCGuixDialog::CreateDynamicDialog(QWidget* parent, bool child) {
  if (child) {
    setParent(parent, Qt::Widget);
  } else {
    setParent(parent, Qt::Window);
  }
  if (!Initialise()) return false;
  // setParent hides a widget, so it has to be shown explicitly.
  show();
  return true;
}

bool CMFCGuixDialog::PrepareDynamicDialog(QWidget* parent) {
  m_parentRelative = false;
  // Reparenting is skipped when nothing would change, as it hides the window and resets its flags.
  if (parentWidget() != parent || !isWindow()) setParent(parent, Qt::Dialog);
  return Initialise();
}

int CMFCGuixDialog::RunDynamicDialog(QWidget* parent) {
  if (!PrepareDynamicDialog(parent)) return 0;
  setModal(true);
  return exec();
}

void CMFCGuixDialog::OnOK() { done(kIdOk); }

void CMFCGuixDialog::OnCancel() { done(kIdCancel); }

void CMFCGuixDialog::accept() { OnOK(); }

// QDialog's own reject would end with 0, which RunDynamicDialog returns for a dialog that could
// not be made; this way the result is kIdCancel.
void CMFCGuixDialog::reject() { OnCancel(); }

void CMFCGuixDialog::closeEvent(QCloseEvent* event) {
  // The window's close is its Cancel: the window goes only when that closed it.
  event->ignore();
  // A window living inside another ignores the close altogether.
  if (isWindow()) OnCancel();
}

void CMFCGuixDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnOK();
      return;
    case Qt::Key_Escape:
      OnCancel();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CMFCGuixDialog::paintEvent(QPaintEvent* event) {
  if (m_background.isNull()) return;
  // Only the part asked for: a face plate repaints a text or a lamp at a time.
  QPainter painter(this);
  // The background has the window's size, so the same rectangle serves as source and target.
  const QRect r = event->rect() & m_background.rect();
  painter.drawImage(r.topLeft(), m_background, r);
}

void CMFCGuixDialog::mousePressEvent(QMouseEvent* event) {
  QDialog::mousePressEvent(event);
  if (!m_dragByClientArea || event->button() != Qt::LeftButton || !isWindow()) return;
  // When the platform takes over the move, m_dragging stays false; the manual drag below is the
  // fallback.
  if (QWindow* window = windowHandle(); window != nullptr && window->startSystemMove()) return;
  m_dragging = true;
  m_dragStart = event->globalPosition().toPoint();
  m_windowStart = pos();
}

void CMFCGuixDialog::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging && (event->buttons() & Qt::LeftButton)) {
    // Screen coordinates are used because the window moves under the pointer. Window at (100,50),
    // pressed at (300,200), pointer now at (310,195): it moves to (110,45).
    move(m_windowStart + event->globalPosition().toPoint() - m_dragStart);
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CMFCGuixDialog::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QDialog::mouseReleaseEvent(event);
}

void CMFCGuixDialog::SetReloadOnResize(bool on) {
  // Remembers the size reached while reloading was off, because a hidden window's resize event may
  // arrive after it is on again.
  if (on && !m_reloadOnResize) m_keptSize = size();
  m_reloadOnResize = on;
}

void CMFCGuixDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (m_loading || !m_reloadOnResize || m_background.isNull() || isMinimized()) return;
  // Skips the size the skin was built for and the kept one; LoadSkin clears the kept size, so
  // returning to it later does rebuild.
  if (size() == m_placement.size() || size() == m_keptSize) return;
  LoadSkin(geometry());
}
