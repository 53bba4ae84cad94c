/*
 * Builds a menu bar with its tree of popups, draws them and turns mouse and key events into
 * commands. CreateMenuBar measures the items, makes the popups recursively and installs an
 * application-wide event filter. Events pass through ProcessMessageDirect to PreTranslateMessage
 * or HandleKey of one menu, then to SelectItem, OpenSubmenu or MenuChosen. DrawMenu has DrawItems
 * fill the work texture and ComposePopup copy it, or its scrolled part, to the window's texture.
 * DrawScene shows the bar, while popups offer their pixels through WindowPicture. Focus, mouse
 * capture and the armed flag live in one process-wide state.
 */
#include "gui/draw/CDDMenu.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

#include "base/Log.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDDWin.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/draw/SurfaceText.h"
#include "gui/draw/VirtualKeys.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/WinUser.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"

namespace {

/// What all the menus share: one menu tree is active at a time.
struct MenuFocusState {
  bool armed = false;     // a menu was opened by a click or a key: hovering opens submenus
  bool focused = false;   // the bar (or one of its menus) has the keyboard focus
  bool captured = false;  // a menu holds the mouse
  // The widget that had the focus before the menus took it; RestoreFocus gives it back. As a
  // QPointer it turns null when the widget is deleted meanwhile.
  QPointer<QWidget> previousFocus;
  QPointer<QWidget> focusWindow;
  QPointer<QWidget> captureWindow;
  // True from a press of Alt until another key is pressed; a release of Alt while it is true
  // switches the menu focus on or off.
  bool altAlone = false;
};
MenuFocusState& MenuState() {
  static MenuFocusState state;
  return state;
}

bool IsDisabled(uint32_t state) { return (state & (MF_GRAYED | MF_DISABLED)) != 0; }

// Gives the letter after the first '&' in upper case: "E&xit" gives 'X'. A text without '&', or
// with it at the very end, gives 0, which HandleKey never matches.
char16_t HotKeyOf(const std::u16string& text) {
  const std::size_t amp = text.find(u'&');
  if (amp == std::u16string::npos || amp + 1 >= text.size()) return 0;
  char16_t c = text[amp + 1];
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return c;
}

std::string MenuPicture(const std::u16string& name) {
  if (name.empty()) return std::string();
  return plat::ToNativePath(std::u16string(GetGuixFileForScreen(name.c_str(), g_skinsSettings.displaySkin)));
}

}  // namespace

/// The menus' messages: the application's pre-filter (installed by the bar) hands every
/// message of the GUI thread to the bar first, then to the menu whose window it is for.
class CDDMenu::Input : public QObject {
 public:
  explicit Input(CDDMenu& bar) : m_bar(bar) {}
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (m_bar.ProcessMessageDirect(receiver, event)) return true;
    return QObject::eventFilter(receiver, event);
  }

 private:
  CDDMenu& m_bar;
};

CDDMenu::CDDMenu() { SetDrawBackground(false); }

CDDMenu::~CDDMenu() {
  // The filter refers to this menu, so it is taken off the application before anything else is
  // torn down. The application object itself may already be gone at shutdown.
  if (m_input && QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(m_input.get());
  m_input.reset();
  m_scrollTimer.reset();
  if (m_minimise) m_minimise->DestroyWindow();
  if (m_exit) m_exit->DestroyWindow();
  for (auto& submenu : m_submenus) submenu.reset();
}

bool CDDMenu::IsFocused() { return MenuState().focused; }
bool CDDMenu::IsArmed() { return MenuState().armed; }
QWidget* CDDMenu::FocusWindow() { return MenuState().focusWindow.data(); }

CDDMenu* CDDMenu::TopBar() {
  CDDMenu* m = this;
  while (m->m_parentMenu != nullptr) m = m->m_parentMenu;
  return m;
}

bool CDDMenu::CreateMenuBar(const char16_t* backPicture, int menuId, QWidget* parent, CommandRouter* target,
                            uint32_t background, uint32_t line, uint32_t selection, FontHandle font, int xOffset,
                            int yOffset) {
  const std::shared_ptr<MenuResource> menu = LoadMenuResource(menuId);
  if (!menu) {
    LogMessage("CDDMenu::CreateMenuBar - no menu resource %d", menuId);
    return false;
  }
  return CreateMenuBar(backPicture, *menu, parent, target, background, line, selection, std::move(font), xOffset,
                       yOffset);
}

bool CDDMenu::CreateMenuBar(const char16_t* backPicture, const MenuResource& menu, QWidget* parent,
                            CommandRouter* target, uint32_t background, uint32_t line, uint32_t selection,
                            FontHandle font, int xOffset, int yOffset) {
  // Stays false until CreateSurfaces has finished, which keeps DrawScene from using textures that
  // are not there yet.
  m_ready = false;
  m_popup = false;
  if (!Create(parent, false, true)) return false;
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setMouseTracking(true);
  m_commandTarget = target;
  m_parentMenu = nullptr;
  if (backPicture != nullptr) m_backPictureName = backPicture;
  // UpdateCommandStates writes item states and filled lists into m_menu, so the bar works on a
  // clone and not on the caller's const resource.
  m_menu = menu.Clone();
  // The count is capped because it is the bound for indexing m_items and m_submenus.
  m_itemCount = std::min(m_menu->GetMenuItemCount(), kMaxItems);
  m_background = background;
  m_line = line;
  m_selection = selection;
  m_text = 0xFF000000;
  m_font = font ? std::move(font) : MakeLogicalFont("Tahoma", 13, 400);
  m_xOffset = xOffset;
  m_yOffset = yOffset;
  m_vertical = false;
  m_barHeight = 30;
  m_itemHeight = 25;
  // Needs the font, the direction and the bar height set above. CreateSubmenus has to come after
  // it, since popups are placed from the item rectangles measured here.
  GetMenuDetails(false);
  CreateSubmenus();
  // The bar sees every message of the GUI thread first.
  m_input = std::make_unique<Input>(*this);
  // Installed for the bar alone; popups install no filter, and ProcessMessageDirect finds them by
  // walking the tree.
  QCoreApplication::instance()->installEventFilter(m_input.get());
  return true;
}

bool CDDMenu::CreateSubMenu(std::shared_ptr<MenuResource> menu, QWidget* parent, CommandRouter* target,
                            int barHeight, int itemHeight, uint32_t background, uint32_t line, uint32_t selection,
                            uint32_t text, FontHandle font, CDDMenu* parentMenu, int x, int y) {
  m_ready = false;
  m_popup = true;
  if (!menu || !Create(parent, true, true)) return false;
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setMouseTracking(true);
  Widget()->hide();
  SetWindowVisible(false);
  m_commandTarget = target;
  m_parentMenu = parentMenu;
  m_menu = std::move(menu);
  // Comes before the items are counted, because the command target may add entries to the menu's
  // lists here.
  UpdateCommandStates();
  m_itemCount = std::min(m_menu->GetMenuItemCount(), kMaxItems);
  m_background = background;
  m_line = line;
  m_selection = selection;
  m_text = text;
  m_font = std::move(font);
  // For a popup these are the wanted position in the host window, from which PlaceWindow starts.
  // For the bar they are an extra shift that SubmenuPlace adds to its menus' positions.
  m_xOffset = x;
  m_yOffset = y;
  m_vertical = true;
  m_barHeight = barHeight;
  m_itemHeight = itemHeight;
  GetMenuDetails(false);
  // The window has to be placed before the next level is made, as SubmenuPlace starts from this
  // popup's rectangle.
  PlaceWindow();
  CreateSubmenus();
  return true;
}

// A new name is just stored, and the picture is loaded at the next CreateSurfaces. Null drops both
// the name and the loaded picture at once.
void CDDMenu::SetBackPicture(const char16_t* name) {
  if (name != nullptr) {
    m_backPictureName = name;
  } else {
    m_backPictureName.clear();
    m_backPicture.Release();
  }
}

// Passes the colours down the existing tree; popups made later receive them from their parent in
// CreateSubMenu. Nothing is redrawn here.
void CDDMenu::SetColours(uint32_t background, uint32_t line, uint32_t selection, uint32_t text) {
  m_background = background;
  m_line = line;
  m_selection = selection;
  m_text = text;
  for (auto& submenu : m_submenus)
    if (submenu) submenu->SetColours(background, line, selection, text);
}

void CDDMenu::SetCaptionButtonPictures(const char16_t* minimiseUp, const char16_t* minimiseDown,
                                       const char16_t* exitUp, const char16_t* exitDown) {
  m_minimiseUp = minimiseUp ? minimiseUp : u"";
  m_minimiseDown = minimiseDown ? minimiseDown : u"";
  m_exitUp = exitUp ? exitUp : u"";
  m_exitDown = exitDown ? exitDown : u"";
  m_hasCaptionButtons = true;
}

void CDDMenu::ShowCaption() {
  m_captionColour = kCaptionColour;
  m_showCaption = true;
}

int CDDMenu::TextWidth(const std::u16string& text) const {
  if (!m_font) return 0;
  const QFontMetrics metrics(QFontFromLogical(*m_font, 5));
  return metrics.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void CDDMenu::UpdateCommandStates() {
  if (!m_menu || m_commandTarget == nullptr) return;
  // The lists the program fills (the recent files) first. They stand after a menu's
  // submenus, so the submenus keep their places.
  m_commandTarget->FillMenuLists(*m_menu);
  for (MenuItem& item : m_menu->items) {
    // Separators, entries that open a submenu and entries without a positive id have no command to
    // ask about, so their state is left alone.
    if (item.submenu || item.text.empty() || item.id <= 0) continue;
    CmdUI ui(item.id, !IsDisabled(item.state), (item.state & MF_CHECKED) != 0);
    m_commandTarget->UpdateCommandUI(ui);
    // The three bits are rebuilt from the answer. An item that was MF_DISABLED and stays disabled
    // comes back as MF_GRAYED, which IsDisabled treats the same.
    item.state = (item.state & ~(MF_GRAYED | MF_DISABLED | MF_CHECKED)) | (ui.IsEnabled() ? 0 : MF_GRAYED) |
                 (ui.IsChecked() ? MF_CHECKED : 0);
  }
}

// Reads texts, ids and states from m_menu and lays out the items. The bar's rectangles are made in
// the first loop; a popup's need the widest item, so they follow in a second one.
bool CDDMenu::GetMenuDetails(bool createSubmenus) {
  if (!m_menu) return false;
  m_widest = 75;
  int x = 0;
  const int count = m_menu->GetMenuItemCount();
  for (int i = 0; i < count; ++i) {
    if (i >= kMaxItems) {
      LogMessage("CDDMenu::GetMenuDetails - (WARNING) Currently only only support %d menu items.  There are %d.",
                 kMaxItems, count);
      break;
    }
    Item& item = m_items[static_cast<std::size_t>(i)];
    const std::u16string text = m_menu->GetMenuString(i, 1024);
    const int extent = TextWidth(text);
    // Half the text's width is added as padding, and a separator counts as 50. With a text 40
    // pixels wide the first bar item is 60 wide and spans 1 to 61, and the next one starts at 62.
    const int width = text.empty() ? 50 : extent + extent / 2;
    item.hotKey = HotKeyOf(text);
    const std::size_t tab = text.find(u'\t');
    // "Open\tCtrl+O" is split into the text "Open" and the shortcut "Ctrl+O". The width above was
    // measured over the whole string, so it includes the shortcut.
    item.text = text.substr(0, tab);
    item.shortcut = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
    m_widest = std::max(m_widest, width);
    if (!m_vertical) {
      item.rect = DRect{x + 1, 0, x + width + 1, m_barHeight};
      x = item.rect.right;
    }
    item.id = m_menu->GetMenuItemID(i);
    item.state = m_menu->GetMenuState(i);
    item.submenu = m_submenus[static_cast<std::size_t>(i)].get();
    // Entries may have appeared since the popups were made. CreateSubmenus skips those already
    // present and fills in item.submenu for new ones.
    if (createSubmenus && m_menu->GetSubMenu(i) && !item.submenu) CreateSubmenus();
  }
  if (m_vertical) {
    int y = 0;
    for (int i = 0; i < m_itemCount; ++i) {
      Item& item = m_items[static_cast<std::size_t>(i)];
      // With 25-pixel items the first row spans 1 to 26 and the second 27 to 52, one free pixel
      // apart; a separator is 25 / 4 = 6 high.
      const int h = item.text.empty() ? m_itemHeight / 4 : m_itemHeight;
      item.rect = DRect{0, y + 1, m_widest, y + 1 + h};
      y += h + 1;
    }
  }
  return true;
}

// Takes the bottom of the last row plus 3 pixels: two 25-pixel rows end at 52 and give 55. An
// empty menu still gets the height of one item.
int CDDMenu::ContentHeight() const {
  return m_itemCount > 0 ? m_items[static_cast<std::size_t>(m_itemCount - 1)].rect.bottom + 3 : m_itemHeight;
}

// Intersects the host window with the usable area of its screen, in the host's coordinates. A host
// standing 100 pixels off the left screen edge gives a left bound of 100. Without a host the
// result is empty and PlaceWindow skips the fitting.
DRect CDDMenu::PopupBounds() const {
  QWidget* host = Widget() != nullptr ? Widget()->parentWidget() : nullptr;
  if (host == nullptr) return DRect{};
  DRect bounds{0, 0, host->width(), host->height()};
  if (const QScreen* screen = host->screen()) {
    const QRect room = screen->availableGeometry();
    const QPoint topLeft = host->mapFromGlobal(room.topLeft());
    bounds.left = std::max(bounds.left, topLeft.x());
    bounds.top = std::max(bounds.top, topLeft.y());
    bounds.right = std::min(bounds.right, topLeft.x() + room.width());
    bounds.bottom = std::min(bounds.bottom, topLeft.y() + room.height());
  }
  return bounds;
}

// Starts from the wanted offsets, fits the popup into PopupBounds horizontally and then
// vertically, and sets up scrolling if the height had to shrink. The offsets themselves are not
// changed, so a later call fits again from the same place.
void CDDMenu::PlaceWindow() {
  if (!m_vertical) return;
  m_contentHeight = ContentHeight();
  const int width = m_widest;
  int x = m_xOffset, y = m_yOffset, height = m_contentHeight;
  const bool underBar = m_parentMenu != nullptr && !m_parentMenu->m_vertical;
  const DRect bounds = PopupBounds();
  // The smallest room that still shows one item between the scroll arrows.
  const int least = 2 * kScrollBand + m_itemHeight + 3;
  if (bounds.Width() > 0 && bounds.Height() >= least) {
    if (x + width > bounds.right) {
      // A submenu that has no room on the right opens on the left of its menu; a bar's
      // menu moves left.
      x = bounds.right - width;
      if (!underBar && m_parentMenu != nullptr && m_parentMenu->GetRect().left - width >= bounds.left)
        x = m_parentMenu->GetRect().left - width;
    }
    // Applied after the right edge, so a popup wider than the room keeps its left side in view.
    x = std::max(x, bounds.left);
    if (y + height > bounds.bottom) {
      if (underBar) {
        // Under the bar: above the bar's item when the whole menu fits there and has
        // more room than below, else below it, scrolling.
        const int below = bounds.bottom - y;
        // m_anchorAbove is the top of the bar's item, or -1 for none. With bounds 0 to 600, an
        // item spanning 530 to 560 and a menu 200 high, 40 pixels are left below, so the menu
        // opens at 330.
        if (m_anchorAbove >= 0 && m_anchorAbove - height >= bounds.top && m_anchorAbove - bounds.top > below) {
          y = m_anchorAbove - height;
        } else {
          height = std::max(below, least);
          // When the room below is smaller than the least height, the popup is pushed up over the
          // bar rather than past the bottom.
          y = std::min(y, bounds.bottom - height);
        }
      } else {
        // A submenu moves up until it fits, and scrolls when it is taller than the room.
        height = std::min(height, bounds.Height());
        // A popup 200 high wanted at 500 in a room ending at 600 moves up to 400.
        y = std::max(bounds.top, bounds.bottom - height);
      }
    }
    y = std::max(y, bounds.top);
  }
  m_scrollable = height < m_contentHeight;
  const int visible = height - 2 * ScrollTop();
  // The menu may have been refitted while scrolled, so the old position is brought back into the
  // new range.
  m_scroll = std::clamp(m_scroll, 0, std::max(0, m_contentHeight - visible));
  if (!m_scrollable) m_scroll = 0;
  MoveWindow(DRect{x, y, x + width, y + height});
}

// Gives the wanted place for an item's popup in the host window's coordinates: beside the item for
// a popup, under it for the bar. `above` receives the top of a bar item, for opening upwards, and
// -1 in the other cases.
DPoint CDDMenu::SubmenuPlace(int index, int* above) const {
  if (above != nullptr) *above = -1;
  if (index < 0 || index >= m_itemCount || Widget() == nullptr) return DPoint{};
  const Item& item = m_items[static_cast<std::size_t>(index)];
  if (m_vertical) {
    // A popup's rectangle is in its host's coordinates already.
    const DRect place = GetRect();
    return DPoint{place.left + item.rect.right, place.top + ItemWindowRect(index).top};
  }
  QWidget* host = Widget()->window();
  // QWidget::mapTo expects an ancestor, so a bar that is itself the top window gives the point
  // back unchanged.
  const auto toHost = [&](int x, int y) {
    return Widget() == host ? QPoint(x, y) : Widget()->mapTo(host, QPoint(x, y));
  };
  const QPoint under = toHost(item.rect.left, item.rect.bottom);
  if (above != nullptr) *above = toHost(item.rect.left, item.rect.top).y() + m_yOffset;
  return DPoint{under.x() + m_xOffset, under.y() + m_yOffset};
}

// Turns an item's rectangle from content into window coordinates. With a ScrollTop of 20 and a
// scroll of 26, a row at 27 to 52 stands at 21 to 46.
DRect CDDMenu::ItemWindowRect(int index) const {
  if (index < 0 || index >= m_itemCount) return DRect{};
  DRect r = m_items[static_cast<std::size_t>(index)].rect;
  if (m_vertical) {
    const int dy = ScrollTop() - m_scroll;
    r.top += dy;
    r.bottom += dy;
  }
  return r;
}

// Changes the scroll position just enough to show the item with one pixel to spare; the caller
// does the redraw. With 100 visible pixels and no scroll, a row at 131 to 156 needs 157 - 100 =
// 57.
void CDDMenu::EnsureVisible(int index) {
  if (!m_vertical || !m_scrollable || index < 0 || index >= m_itemCount) return;
  const int visible = GetRect().Height() - 2 * kScrollBand;
  const DRect& r = m_items[static_cast<std::size_t>(index)].rect;
  if (r.top - 1 < m_scroll) m_scroll = r.top - 1;
  if (r.bottom + 1 > m_scroll + visible) m_scroll = r.bottom + 1 - visible;
  m_scroll = std::clamp(m_scroll, 0, std::max(0, m_contentHeight - visible));
}

void CDDMenu::ScrollBy(int pixels) {
  if (!m_vertical || !m_scrollable) return;
  const int visible = GetRect().Height() - 2 * kScrollBand;
  const int scroll = std::clamp(m_scroll + pixels, 0, std::max(0, m_contentHeight - visible));
  // At either end of the content nothing moves, so an open submenu is left open and no redraw is
  // made.
  if (scroll == m_scroll) return;
  // A submenu opened from an item that moves would stand beside nothing.
  if (m_open >= 0) {
    if (CDDMenu* submenu = m_items[static_cast<std::size_t>(m_open)].submenu) submenu->ShowSubmenu(false);
    m_open = -1;
    // The popup just closed may have held the focus; keys have to reach this menu again.
    TakeFocus();
  }
  m_scroll = scroll;
  // A null menu repaints from the items as they are, without asking the command target for states
  // or measuring again.
  DrawMenu(false, nullptr, nullptr);
  LogPlace();
}

void CDDMenu::ScrollTick() {
  // The popup can be hidden while the timer still runs, so the timer is stopped from here as well
  // as from ShowSubmenu.
  if (m_scrollDirection == 0 || Widget() == nullptr || !Widget()->isVisible()) {
    m_scrollDirection = 0;
    if (m_scrollTimer) m_scrollTimer->stop();
    return;
  }
  // Scrolls on while the pointer stays over the arrow.
  const QPoint p = Widget()->mapFromGlobal(QCursor::pos());
  const int hit = HitTest(DPoint{p.x(), p.y()});
  if (hit != (m_scrollDirection < 0 ? kScrollUpHit : kScrollDownHit)) {
    m_scrollDirection = 0;
    m_scrollTimer->stop();
    return;
  }
  // One step is a row with its one-pixel gap, 26 pixels for 25-pixel items.
  ScrollBy(m_scrollDirection * (m_itemHeight + 1));
}

void CDDMenu::CreateSubmenus() {
  if (!m_menu || Widget() == nullptr) return;
  // Every popup is a child of the main window, raised above the other windows in it, so
  // that it shows over every display window (the frame's and the track view's) and is
  // drawn where it takes the mouse.
  QWidget* host = Widget()->window();
  for (int i = 0; i < m_itemCount; ++i) {
    std::unique_ptr<CDDMenu>& submenu = m_submenus[static_cast<std::size_t>(i)];
    const std::shared_ptr<MenuResource> sub = m_menu->GetSubMenu(i);
    // Popups that exist are kept, which allows this to be called again when the program has added
    // entries.
    if (submenu || !sub) continue;
    int above = -1;
    const DPoint at = SubmenuPlace(i, &above);
    submenu = std::make_unique<CDDMenu>();
    // Has to be set before CreateSubMenu, which already places the window and consults it.
    submenu->m_anchorAbove = above;
    // CreateSubMenu calls CreateSubmenus for its own level, so this one call builds the whole
    // branch, with its windows hidden.
    if (!submenu->CreateSubMenu(sub, host, m_commandTarget, m_barHeight, m_itemHeight, m_background, m_line, m_selection,
                                m_text, m_font, this, at.x, at.y)) {
      // A popup that could not be made leaves its entry without a submenu; the next DrawMenu that
      // refreshes the items tries again.
      submenu.reset();
      continue;
    }
    m_items[static_cast<std::size_t>(i)].submenu = submenu.get();
  }
}

// Frees the pixels but keeps the window and the items. DrawMenu makes the textures again when it
// finds them missing in a popup.
void CDDMenu::ReleaseTextures() {
  m_work.Release();
  m_backPicture.Release();
  m_caption.Release();
  m_controls.Release();
  SetSurfacesCreated(false);
  m_ready = false;
}

void CDDMenu::LogPlace() const {
  // Where the menu and its items stand in the main window (the debug log, and the tests
  // that pick items where they are drawn): text#command@top-bottom, with "-" for a
  // separator's text, then "!" for a disabled item, ">" for one with a submenu and "*"
  // for a checked one.
  const DRect r = GetRect();
  std::string items;
  for (int i = 0; i < m_itemCount; ++i) {
    const Item& item = m_items[static_cast<std::size_t>(i)];
    const DRect w = ItemWindowRect(i);
    // '&' marks the hot key and '|' separates the entries of the log line, so neither is copied
    // into the text.
    std::u16string text;
    for (char16_t c : item.text)
      if (c != u'&' && c != u'|') text.push_back(c);
    items += (i > 0 ? "|" : "") + (text.empty() ? std::string("-") : plat::Utf16ToUtf8(text));
    items += "#" + std::to_string(item.id) + "@" + std::to_string(r.top + w.top) + "-" +
             std::to_string(r.top + w.bottom);
    if (IsDisabled(item.state)) items += "!";
    if (item.submenu != nullptr) items += ">";
    if (item.state & MF_CHECKED) items += "*";
  }
  LogMessage("CDDMenu: popup at %d %d %d %d%s items %s", r.left, r.top, r.right, r.bottom,
             m_scrollable ? " scrolling" : "", items.c_str());
}

void CDDMenu::RepaintPopup() {
  if (m_popup && Widget() != nullptr && Widget()->isVisible()) Widget()->update();
}

// Null for the bar and while a redraw has m_ready off. The pointer leads into m_controls and is
// good only until that texture is released or made again.
const PixelImage* CDDMenu::WindowPicture() const {
  if (!m_popup || !m_ready || !m_controls.Surface()) return nullptr;
  return &m_controls.Surface()->pixels;
}

bool CDDMenu::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  // The lock must be recursive: DrawMenu calls this function while holding it, and this function
  // calls DrawMenu.
  std::lock_guard<std::recursive_mutex> state(StateLock());
  m_ready = false;
  m_work.Release();
  m_backPicture.Release();
  m_caption.Release();
  if (!DDDialog::CreateSurfaces(device, backSurface)) return false;
  if (m_vertical) m_contentHeight = ContentHeight();
  const DRect rect = GetRect();
  const int width = rect.Width(), height = rect.Height();
  if (width <= 0 || height <= 0) return false;
  // A menu's items are drawn whole into the work texture; a scrolling popup's window
  // shows a part of it.
  const int workHeight = m_vertical ? std::max(height, m_contentHeight) : height;
  // Covers the whole content and not just the window, since DrawMenu paints the background over
  // this rectangle of the work texture.
  m_menuRect = DRect{0, 0, width, workHeight};
  m_controls.Fill(m_background, nullptr);
  if (!m_work.CreateTexture(width, workHeight, true, 3)) {
    LogMessage("CDDMenu::CreateSurfaces - Failed to create work surface");
    return false;
  }
  m_work.Fill(m_background, nullptr);
  // A back picture that cannot be loaded does not stop the menu; DrawMenu then fills with the
  // background colour.
  if (!m_backPictureName.empty() && !m_backPicture.CreateSurface(MenuPicture(m_backPictureName), true, 3)) {
    LogMessageW(u"CDDMenu::CreateSurfaces - Failed to create m_backPictureTexture with picture %s",
                m_backPictureName.c_str());
    m_backPicture.Release();
  }
  for (auto& submenu : m_submenus) {
    if (!submenu) continue;
    if (submenu->Widget() != nullptr && submenu->Widget()->isVisible())
      submenu->CreateSurfaces(device, backSurface);
    else
      submenu->AttachDevice(device, backSurface);  // its textures are made when it opens
  }
  if (!m_vertical && m_hasCaptionButtons) {
    if (m_minimise) m_minimise->DestroyWindow();
    if (m_exit) m_exit->DestroyWindow();
    m_minimise.reset();
    m_exit.reset();
    // For a bar 800 wide and 30 high the buttons are 24 square with their top at 3: minimise spans
    // 742 to 766 and exit 770 to 794. They are made anew here because their places follow the
    // bar's size.
    const int h = static_cast<int>(height * 0.8), top = (height - h) / 2;
    // The caption buttons' pictures mark their transparent colour as the skins do.
    const uint32_t key = kCaptionButtonKey;
    const DRect minimise{width - 2 * h - 10, top, width - h - 10, top + h};
    const DRect exit{width - h - 6, top, width - 6, top + h};
    if (!m_minimiseUp.empty()) {
      m_minimise = std::make_unique<CDDButton>();
      if (m_minimise->Create(u"", win::WS_CHILD | win::WS_VISIBLE, MenuPicture(m_minimiseUp), true, &key, this, kMinimiseButtonId, minimise,
                             false))
        m_minimise->SetSurfaces(&key, MenuPicture(m_minimiseUp), MenuPicture(m_minimiseDown), std::string(), true,
                                true);
    }
    if (!m_exitUp.empty()) {
      m_exit = std::make_unique<CDDButton>();
      if (m_exit->Create(u"", win::WS_CHILD | win::WS_VISIBLE, MenuPicture(m_exitUp), true, &key, this, kExitButtonId, exit, false))
        m_exit->SetSurfaces(&key, MenuPicture(m_exitUp), MenuPicture(m_exitDown), std::string(), true, true);
    }
  }
  // Needs m_work and m_controls in place, otherwise DrawMenu would turn back to creating surfaces.
  if (m_menu) DrawMenu(true, m_menu.get(), nullptr);
  if (!m_vertical && Widget() != nullptr) {
    // Where the bar's items stand in the main window (the debug log, and the tests that
    // click them where they are drawn).
    QWidget* host = Widget()->window();
    const QPoint at = Widget() == host ? QPoint(0, 0) : Widget()->mapTo(host, QPoint(0, 0));
    std::string items;
    for (int i = 0; i < m_itemCount; ++i) {
      const DRect& r = m_items[static_cast<std::size_t>(i)].rect;
      items += " " + std::to_string(at.x() + r.left) + "-" + std::to_string(at.x() + r.right);
    }
    LogMessage("CDDMenu: bar at %d %d %d %d items%s", at.x(), at.y(), at.x() + width, at.y() + height, items.c_str());
  }
  if (m_showCaption && !m_vertical) {
    const int h = static_cast<int>(height * 0.8);
    const int last = m_itemCount > 0 ? m_items[static_cast<std::size_t>(m_itemCount - 1)].rect.right : 0;
    // The title takes the space between the last item and the caption buttons, 30 pixels clear of
    // both. On an 800-wide, 30-high bar whose items end at 300, it spans 330 to 712, or to 770
    // without buttons.
    m_captionRect.left = last + 30;
    m_captionRect.top = (height - h) / 2;
    m_captionRect.bottom = m_captionRect.top + h;
    m_captionRect.right = m_hasCaptionButtons ? width - 2 * h - 10 - 30 : width - 30;
    // On a bar too narrow for a title no caption texture is made, and DrawScene and DrawMenu skip
    // the caption.
    if (m_captionRect.Width() > 0 && m_captionRect.Height() > 0) {
      if (!m_caption.CreateTexture(m_captionRect.Width(), m_captionRect.Height(), true, 4)) {
        LogMessage("CDDMenu::CreateSurfaces - Failed to create m_captionTextTexture");
        return false;
      }
      DrawCaption();
    }
  }
  // Set at the very end, because DrawScene and WindowPicture take it as leave to use the textures.
  m_ready = true;
  RepaintPopup();
  return true;
}

// Calls the VDDChildWin version and so goes past DDDialog's: the popups learn their device and
// target without textures being made for hidden windows.
void CDDMenu::AttachDevice(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  VDDChildWin::CreateSurfaces(device, backSurface);
  for (auto& submenu : m_submenus)
    if (submenu) submenu->AttachDevice(device, backSurface);
}

void CDDMenu::DrawCaption() {
  if (!m_caption.Surface() || !m_work.Surface() || Widget() == nullptr) return;
  // The bar's own background is copied in first, which wipes the previous title, as the text is
  // drawn transparently over it.
  m_caption.BltTexture(m_work, DRect{0, 0, m_caption.Width(), m_caption.Height()}, m_captionRect, 1, 0.f, 0xFFFFFFFF);
  // Read at each drawing, so a changed window title shows after the next DrawMenu.
  const QString title = Widget()->window()->windowTitle();
  const std::u16string text(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<std::size_t>(title.size()));
  DSurface(m_caption.Surface())
      .DrawText(text, m_font, DRect{0, 0, m_caption.Width(), m_caption.Height()}, 0, m_captionColour, true,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS, 5);
  SetRedrawNeeded();
}

// Shapes are queued on the device with m_work as its target and flushed by DrawAll. The texts are
// gathered meanwhile and drawn straight into the surface afterwards, so they lie on top of the
// highlight boxes.
void CDDMenu::DrawItems() {
  Ptr<CAccelDrawing> device = Device();
  if (!device || device->SetRenderTarget(m_work, nullptr) == 0) return;
  struct Text {
    std::u16string text;
    DRect rect;
    uint32_t colour;
    uint32_t format;
  };
  std::vector<Text> texts;
  const bool barOpen = !m_vertical && m_open >= 0;
  for (int i = 0; i < m_itemCount; ++i) {
    Item& item = m_items[static_cast<std::size_t>(i)];
    // Read again here because DrawMenu may have just updated the command states.
    if (m_menu) item.state = m_menu->GetMenuState(i);
    const DRect& r = item.rect;
    if (item.text.empty()) {
      const int middle = r.top + r.Height() / 2;
      device->AddLine(r.left + 10, middle, r.right - 10, middle, m_line);
      continue;
    }
    // The bar's open item gets no highlight box; it is drawn below as a tab instead, with lines on
    // the left, top and right.
    if (i == m_selected && !(barOpen && i == m_open)) {
      // A tenth of the height is left free above and below: 3 pixels for a 30-pixel bar, 2 for a
      // 25-pixel row. The fill then starts one pixel inside the outline.
      const int dy = static_cast<int>(r.Height() * 0.1);
      const DRect box{r.left + 3, r.top + dy, r.right - 3 - 1, r.bottom - dy - 1};
      device->AddRectangleOutline(box, m_line);
      device->FilledQuad(DPoint{box.left + 1, box.top + 1}, DPoint{box.right, box.top + 1},
                         DPoint{box.right, box.bottom}, DPoint{box.left + 1, box.bottom}, m_selection);
    }
    if (barOpen && i == m_open) {
      device->FilledQuad(DPoint{r.left, r.top}, DPoint{r.right, r.top}, DPoint{r.right, r.bottom},
                         DPoint{r.left, r.bottom}, m_background);
      device->AddLine(r.left, r.bottom, r.left, r.top, m_line);
      device->AddLine(r.left, r.top, r.right - 1, r.top, m_line);
      device->AddLine(r.right - 1, r.top, r.right - 1, r.bottom, m_line);
    }
    const uint32_t colour = IsDisabled(item.state) ? kDisabledText : m_text;
    if (m_vertical) {
      texts.push_back({item.text, DRect{r.left + 20, r.top, r.right, r.bottom}, colour,
                       DT_VCENTER | DT_SINGLELINE});
    } else {
      texts.push_back({item.text, r, colour, DT_CENTER | DT_VCENTER | DT_SINGLELINE});
    }
    if (!item.shortcut.empty()) {
      // Shortcuts start at five eighths of the row, pixel 100 in a popup 160 wide, which lines
      // them up whatever the length of the texts.
      texts.push_back({item.shortcut, DRect{r.left + r.Width() * 5 / 8, r.top, r.right, r.bottom}, colour,
                       DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX});
    }
    if (m_vertical && item.submenu != nullptr) {
      const DPoint a{r.right - 20, r.top + 5}, b{r.right - 5, r.top + r.Height() / 2}, c{r.right - 20, r.bottom - 5};
      device->AddTriangle(a, b, c, kArrowFill);
      const DPoint edge[3] = {a, b, c};
      device->AddPolygonOutline(edge, 3, 0xFF000000);
    }
    if (item.state & MF_CHECKED) {
      device->AddThickLine(r.left + 3, r.bottom - 11, r.left + 8, r.bottom - 5, 2, 0xFF000000);
      device->AddThickLine(r.left + 8, r.bottom - 5, r.left + 14, r.bottom - 20, 2, 0xFF000000);
    }
  }
  device->DrawAll();
  device->RestoreRenderTarget();
  DSurface work(m_work.Surface());
  for (const Text& t : texts) work.DrawText(t.text, m_font, t.rect, 0, t.colour, true, t.format, 5);
}

// Copies the work texture to the window's texture. For a popup this is the slice at m_scroll, put
// between the arrow rows, followed by the frame.
void CDDMenu::ComposePopup() {
  if (!m_vertical) {
    m_controls.BltTexture(m_work, m_menuRect, m_menuRect, 1, 0.f, 0xFFFFFFFF);
    return;
  }
  const int width = m_controls.Width(), height = m_controls.Height();
  const int top = ScrollTop();
  // Limited to what is left of the work texture below the scroll position, so the copy does not
  // read past its end.
  const int visible = std::min(height - 2 * top, m_work.Height() - m_scroll);
  if (visible > 0)
    m_controls.BltTexture(m_work, DRect{0, top, width, top + visible}, DRect{0, m_scroll, width, m_scroll + visible}, 1,
                          0.f, 0xFFFFFFFF);
  Ptr<CAccelDrawing> device = Device();
  if (!device || device->SetRenderTarget(m_controls, nullptr) == 0) return;
  if (m_scrollable) {
    // The arrows' rows: an arrow stands bright while there is more that way.
    const auto band = [&](int y0, int y1, bool up, bool more) {
      device->FilledQuad(DPoint{1, y0}, DPoint{width - 1, y0}, DPoint{width - 1, y1}, DPoint{1, y1}, m_background);
      const int cx = width / 2, h = y1 - y0;
      const DPoint a{cx - 6, up ? y1 - 4 : y0 + 4}, b{cx + 6, up ? y1 - 4 : y0 + 4}, c{cx, up ? y0 + 4 : y1 - 4};
      device->AddTriangle(a, b, c, more ? kArrowFill : kDisabledText);
      (void)h;
    };
    band(0, kScrollBand, true, m_scroll > 0);
    band(height - kScrollBand, height, false, m_scroll + (height - 2 * kScrollBand) < m_contentHeight);
    device->AddLine(1, kScrollBand - 1, width - 1, kScrollBand - 1, m_line);
    device->AddLine(1, height - kScrollBand, width - 1, height - kScrollBand, m_line);
  }
  device->AddRectangleOutline(DRect{0, 0, width - 1, height - 1}, m_line);
  // Opened down from the bar, the top edge stays open under the bar's item.
  if (m_parentMenu != nullptr && !m_parentMenu->m_vertical && m_parentMenu->m_open >= 0 && m_scroll == 0 &&
      GetRect().top == m_yOffset) {
    const DRect& open = m_parentMenu->m_items[static_cast<std::size_t>(m_parentMenu->m_open)].rect;
    // The gap in the frame lies under the bar's item even when the popup was moved left to fit.
    // For an item 60 wide it runs from 1 to 59, and with the popup moved by 40 from 41 to 99.
    const int from = std::max(1, m_xOffset - GetRect().left + 1);
    const int to = std::min(width - 1, m_xOffset - GetRect().left + open.Width() - 1);
    if (to > from) device->AddLine(from, 0, to, 0, m_background);
  }
  device->DrawAll();
  device->RestoreRenderTarget();
}

// Redraws this menu and, with `recurse`, its visible popups. A null `menu` repaints what is there;
// a non-null one also refreshes states, texts and sizes, always from m_menu. `position` gives a
// popup a new wanted place and has it fitted again.
bool CDDMenu::DrawMenu(bool recurse, const MenuResource* menu, const DPoint* position) {
  if (menu == nullptr && (Widget() == nullptr || !Widget()->isVisible())) return true;
  Ptr<CAccelDrawing> device = Device();
  if (!device) return true;
  // Paused for the whole redraw, so a return below this line must first switch 3D drawing on
  // again.
  device->Pause3DDrawing(true);
  std::unique_lock<std::recursive_mutex> state(StateLock());
  if (!m_controls.Surface() || !m_work.Surface()) {
    CDDWin* display = CDDWin::GetDDWin();
    // A popup may make its textures on demand, as they are released whenever it closes. The bar
    // depends on CreateSurfaces having been called beforehand.
    if (!m_popup || display == nullptr) {
      LogMessage("CDDMenu::DrawMenu() - surfaces must be created first");
      device->Pause3DDrawing(false);
      return false;
    }
    // The target already attached is preferred; the display's back surface stands in until there
    // is one.
    DSurface back = m_target.IsCreated() ? m_target : display->BackSurface();
    if (!CreateSurfaces(device, &back)) {
      device->Pause3DDrawing(false);
      return false;
    }
  }
  // Off until the new picture is complete, so that WindowPicture gives null and DrawScene skips
  // the menu meanwhile.
  m_ready = false;
  if (m_backPicture.Surface()) {
    m_work.BltTexture(m_backPicture, m_menuRect, DRect{0, 0, m_backPicture.Width(), m_backPicture.Height()}, 1, 0.f,
                      0xFFFFFFFF);
  } else {
    m_work.Fill(m_background, nullptr);
  }
  if (menu != nullptr && m_menu) {
    UpdateCommandStates();
    // Remembered so that the textures are made again only when the count, the window or the layout
    // has really changed.
    const int oldCount = m_itemCount, oldWidest = m_widest, oldContent = m_contentHeight;
    const DRect oldRect = GetRect();
    m_itemCount = m_menu->GetMenuItemCount();
    if (m_itemCount > kMaxItems) {
      m_itemCount = kMaxItems;
      LogMessage("CDDMenu::GetMenuDetails - To many menu items");
    }
    // Passing true lets entries added by the command target get their popups.
    GetMenuDetails(true);
    if (position != nullptr) {
      m_xOffset = position->x;
      m_yOffset = position->y;
      PlaceWindow();
    }
    const DRect rect = GetRect();
    if (m_vertical) m_contentHeight = ContentHeight();
    if (m_itemCount != oldCount || !(rect == oldRect) || m_widest > oldWidest || m_contentHeight != oldContent) {
      CDDWin* display = CDDWin::GetDDWin();
      if (m_target.IsCreated() || display != nullptr) {
        DSurface back = m_target.IsCreated() ? m_target : display->BackSurface();
        // CreateSurfaces runs a DrawMenu of its own without a position, so the window just placed
        // is not moved again; drawing then goes on below in the new textures.
        CreateSurfaces(device, &back);
      }
    }
  }
  DrawItems();
  ComposePopup();
  // State 0 means not pressed, not disabled and without focus, so the caption buttons return to
  // their up pictures here.
  if (m_minimise && m_minimise->HasWindow()) m_minimise->DrawItem(0);
  if (m_exit && m_exit->HasWindow()) m_exit->DrawItem(0);
  if (m_caption.Surface()) DrawCaption();
  m_ready = true;
  SetRedrawNeeded();
  device->Pause3DDrawing(false);
  RepaintPopup();
  if (recurse) {
    for (int i = 0; i < m_itemCount; ++i) {
      CDDMenu* submenu = m_items[static_cast<std::size_t>(i)].submenu;
      if (submenu == nullptr) continue;
      if (submenu->Widget() == nullptr || !submenu->Widget()->isVisible()) continue;
      // The stored offsets are the wanted place, not the fitted one, so handing them back lets
      // PlaceWindow fit the popup to its possibly changed size.
      const DPoint at{submenu->m_xOffset, submenu->m_yOffset};
      submenu->DrawMenu(true, m_menu ? submenu->m_menu.get() : nullptr, &at);
    }
  }
  return true;
}

void CDDMenu::DrawScene(double, double, int) {
  // Tries the lock instead of waiting: while the menu is being redrawn elsewhere, this pass goes
  // without the bar and does not stall.
  std::unique_lock<std::recursive_mutex> state(StateLock(), std::try_to_lock);
  if (!state.owns_lock() || !m_ready || m_popup || !HasWindow() || !m_controls.Surface()) return;
  Ptr<CAccelDrawing> device = Device();
  if (!device) return;
  DrawTextureArray();
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  if (device->SetRenderTarget(m_target, nullptr) == 0) return;
  const DRect rect = GetRect();
  device->QueueTextureBlt(m_controls, rect, DRect{0, 0, m_controls.Width(), m_controls.Height()}, 1, 0.f, 0xFFFFFFFF);
  if (m_showCaption && m_caption.Surface()) {
    const DRect at{rect.left + m_captionRect.left, rect.top + m_captionRect.top, rect.left + m_captionRect.right,
                   rect.top + m_captionRect.bottom};
    device->QueueTextureBlt(m_caption, at, DRect{0, 0, m_caption.Width(), m_caption.Height()}, 2, 0.f, 0xFFFFFFFF);
  }
  device->BltTexture();
  device->RestoreRenderTarget();
}

void CDDMenu::Invalidate() {
  DDDialog::Invalidate();
  for (auto& submenu : m_submenus)
    if (submenu) submenu->Invalidate();
}

void CDDMenu::DestroyWindow() {
  for (auto& submenu : m_submenus) {
    if (!submenu) continue;
    submenu->DestroyWindow();
    submenu.reset();
  }
  // These pointers do not own the popups, which the loop above has just destroyed.
  for (Item& item : m_items) item.submenu = nullptr;
  if (m_minimise) m_minimise->DestroyWindow();
  if (m_exit) m_exit->DestroyWindow();
  m_scrollTimer.reset();
  DDDialog::DestroyWindow();
}

// Returns the item under a point in window coordinates, -1 for none, or one of the two arrow codes
// in a scrolling popup. Separators are returned like other items, but the free pixel between rows
// is not: with rows 1 to 26 and 27 to 52, y = 26 gives -1.
int CDDMenu::HitTest(const DPoint& point) const {
  int y = point.y;
  if (m_vertical && m_scrollable) {
    const DRect place = GetRect();
    if (point.x < 0 || point.x >= place.Width() || y < 0 || y >= place.Height()) return -1;
    if (y < kScrollBand) return kScrollUpHit;
    if (y >= place.Height() - kScrollBand) return kScrollDownHit;
    // The reverse of the shift in ItemWindowRect: from the window back to the content, where the
    // item rectangles live.
    y += m_scroll - kScrollBand;
  }
  for (int i = 0; i < m_itemCount; ++i) {
    const DRect& r = m_items[static_cast<std::size_t>(i)].rect;
    if (point.x >= r.left && point.x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

void CDDMenu::ReleaseCapture() {
  MenuFocusState& s = MenuState();
  if (!s.captured) return;
  s.captured = false;
  // The grab is released only if the recorded window still has it, so another widget's grab is
  // left alone.
  if (s.captureWindow && QWidget::mouseGrabber() == s.captureWindow) s.captureWindow->releaseMouse();
  s.captureWindow = nullptr;
}

void CDDMenu::TakeFocus() {
  MenuFocusState& s = MenuState();
  if (Widget() == nullptr) return;
  Widget()->setFocus(Qt::OtherFocusReason);
  s.focusWindow = Widget();
  s.focused = true;
}

// Gives the focus back to the widget that had it before the menus, or to the main window when that
// widget is gone, hidden or itself part of the menus.
void CDDMenu::RestoreFocus() {
  MenuFocusState& s = MenuState();
  QWidget* previous = s.previousFocus.data();
  if (previous != nullptr && IsOwnWindow(previous)) previous = nullptr;
  s.focused = false;
  s.focusWindow = nullptr;
  if (previous != nullptr && previous->isVisible()) {
    previous->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (Widget() != nullptr) Widget()->window()->setFocus(Qt::OtherFocusReason);
}

// Looks for the object among the windows of the whole tree, caption buttons included, whichever
// menu it is called on. Null gives false.
bool CDDMenu::IsOwnWindow(const QObject* object) const {
  if (object == nullptr) return false;
  const CDDMenu* top = this;
  while (top->m_parentMenu != nullptr) top = top->m_parentMenu;
  // Walks the menus from the bar down.
  std::vector<const CDDMenu*> pending{top};
  while (!pending.empty()) {
    const CDDMenu* m = pending.back();
    pending.pop_back();
    if (m->Widget() == object) return true;
    if (m->m_minimise && m->m_minimise->Widget() == object) return true;
    if (m->m_exit && m->m_exit->Widget() == object) return true;
    for (const auto& submenu : m->m_submenus)
      if (submenu) pending.push_back(submenu.get());
  }
  return false;
}

// Moves the highlight and reports the item to the command target; with `open` it also opens the
// item's submenu. An index outside the items, such as -1, clears the highlight and lets go of the
// mouse.
void CDDMenu::SelectItem(int index, bool byKeyboard, bool open) {
  // Mouse moves inside one item end here, without a redraw or a repeated message.
  if (index == m_selected) return;
  m_selected = index;
  EnsureVisible(index);
  if (index >= 0 && index < m_itemCount) {
    const Item& item = m_items[static_cast<std::size_t>(index)];
    if (item.id != -1 && m_commandTarget != nullptr) m_commandTarget->PostMenuSelect(item.id, item.state);
    if (open) OpenSubmenu(index, byKeyboard);
  } else {
    ReleaseCapture();
  }
  DrawMenu(true, m_menu.get(), nullptr);
}

// Closes the submenu open at this level and opens the one at `index`. Disabled items and the item
// already open are ignored.
void CDDMenu::OpenSubmenu(int index, bool byKeyboard) {
  if (index < 0 || index >= m_itemCount) return;
  const Item& item = m_items[static_cast<std::size_t>(index)];
  if (IsDisabled(item.state) || index == m_open) return;
  if (m_open >= 0) {
    if (CDDMenu* old = m_items[static_cast<std::size_t>(m_open)].submenu) old->ShowSubmenu(false);
    TakeFocus();
    if (CDDWin* display = CDDWin::GetDDWin()) display->InvalidateChildWindows();
  }
  // Set before drawing so that the bar shows the item as open. It is also set for an item that has
  // no submenu, which is why code using m_open checks the pointer as well.
  m_open = index;
  if (CDDMenu* submenu = item.submenu) {
    if (m_menu) {
      DrawMenu(false, m_menu.get(), nullptr);
      // Shown first because this resets the popup's selection and scroll position, and the drawing
      // below should start from those.
      submenu->ShowSubmenu(true);
      // Placed from where its item is now (the bar or this menu may have moved or
      // scrolled since the submenu was made).
      int above = -1;
      const DPoint at = SubmenuPlace(index, &above);
      submenu->m_anchorAbove = above;
      // Moves the popup to its new place and makes its textures, which were released when it last
      // closed.
      submenu->DrawMenu(true, submenu->m_menu.get(), &at);
      submenu->RepaintPopup();
      submenu->LogPlace();
    } else {
      submenu->ShowSubmenu(true);
      if (!byKeyboard) DrawMenu(true, nullptr, nullptr);
    }
    if (byKeyboard) {
      // From the keyboard the first entry that is not a separator is highlighted straight away,
      // without opening a further level.
      int first = 0;
      while (first < submenu->m_itemCount && submenu->m_items[static_cast<std::size_t>(first)].text.empty()) ++first;
      submenu->SelectItem(first < submenu->m_itemCount ? first : 0, true, false);
    }
    // While this menu's window holds the mouse, the new popup would not get the moves directly.
    ReleaseCapture();
    MenuState().armed = true;
    submenu->Widget()->raise();
    submenu->TakeFocus();
  } else {
    DrawMenu(true, m_menu.get(), nullptr);
  }
}

// Acts on a click or Enter: a positive id closes the menus and posts the command, another entry
// opens its submenu, and -1, a click beside the items, gives the focus back.
void CDDMenu::MenuChosen(int index, bool byKeyboard) {
  LogMessage("CDDMenu::MenuChosen: %d %d", index, byKeyboard ? 1 : 0);
  if (index >= 0 && index < m_itemCount) {
    // Copied, because CloseMenus redraws the bar and that can rewrite m_items before the id and
    // state are used.
    const Item item = m_items[static_cast<std::size_t>(index)];
    if (item.id > 0) {
      m_selected = m_open = -1;
      MenuState().armed = false;
      TopBar()->CloseMenus();
      if (item.id == ID_APP_EXIT) LogMessage("Exit: The menu option exit has been chosen");
      // A disabled command still closes the menus but is not posted.
      if (!IsDisabled(item.state) && m_commandTarget != nullptr) {
        LogMessage("CDDMenu::MenuChosen - command %d", item.id);
        m_commandTarget->PostCommand(item.id);
      }
      ReleaseCapture();
      RestoreFocus();
      return;
    }
    // A second click on the bar's open item closes it again.
    if (!m_vertical && index == m_open) {
      CloseMenus();
      return;
    }
  }
  const bool hadSelection = m_selected >= 0;
  m_selected = -1;
  if (index >= 0) {
    OpenSubmenu(index, byKeyboard);
  } else {
    RestoreFocus();
    if (hadSelection) DrawMenu(true, m_menu.get(), nullptr);
  }
}

void CDDMenu::CloseMenus() {
  CDDMenu* top = TopBar();
  if (top != this) {
    // Hands over to the bar, whose open chain includes this menu; closing from the top shuts every
    // level.
    top->CloseMenus();
    return;
  }
  if (m_open >= 0)
    if (CDDMenu* submenu = m_items[static_cast<std::size_t>(m_open)].submenu) submenu->ShowSubmenu(false);
  m_selected = m_open = -1;
  MenuState().armed = false;
  ReleaseCapture();
  DrawMenu(true, m_menu.get(), nullptr);
  if (CDDWin* display = CDDWin::GetDDWin()) display->InvalidateChildWindows();
}

// Shows or hides a popup and returns whether it was visible before. Hiding closes deeper levels
// first and frees the textures, so a popup that is shown again needs a DrawMenu to have a picture.
bool CDDMenu::ShowSubmenu(bool show) {
  const bool was = Widget() != nullptr && Widget()->isVisible();
  {
    // Guards just the state and the textures. The lock ends before setVisible, which runs show and
    // hide handlers on the spot.
    std::lock_guard<std::recursive_mutex> state(StateLock());
    m_scrollDirection = 0;
    if (m_scrollTimer) m_scrollTimer->stop();
    if (show) {
      m_selected = m_open = -1;
      m_scroll = 0;
    } else {
      if (m_open >= 0)
        if (CDDMenu* submenu = m_items[static_cast<std::size_t>(m_open)].submenu) submenu->ShowSubmenu(false);
      m_open = -1;
      ReleaseTextures();
      for (auto& submenu : m_submenus)
        if (submenu) submenu->ReleaseTextures();
    }
  }
  if (Widget() != nullptr) Widget()->setVisible(show);
  SetWindowVisible(show);
  return was;
}

// Handles a virtual key for this menu and returns true when it was used. Left and Right move along
// the bar, Up and Down along a popup, stopping at the ends without wrapping round.
bool CDDMenu::HandleKey(int key) {
  if (key == win::VK_RETURN) {
    MenuChosen(m_selected, true);
    return true;
  }
  if (key == win::VK_ESCAPE) {
    CloseMenus();
    RestoreFocus();
    return true;
  }
  const auto isSeparator = [this](int i) { return m_items[static_cast<std::size_t>(i)].text.empty(); };
  if (key == win::VK_LEFT) {
    if (!m_vertical) SelectItem(std::max(m_selected - 1, 0), true, false);
    return true;
  }
  if (key == win::VK_UP) {
    if (m_vertical) {
      int i = std::max(m_selected - 1, 0);
      // Steps over one separator. The check for i > 0 keeps the index from falling to -1.
      if (i > 0 && isSeparator(i)) --i;
      SelectItem(i, true, false);
    }
    return true;
  }
  if (key == win::VK_RIGHT) {
    if (m_vertical) {
      if (m_selected >= 0 && m_items[static_cast<std::size_t>(m_selected)].submenu != nullptr)
        MenuChosen(m_selected, true);
    } else {
      SelectItem(std::min(m_selected + 1, m_itemCount - 1), true, false);
    }
    return true;
  }
  if (key == win::VK_DOWN) {
    if (m_vertical) {
      int i = std::min(m_selected + 1, m_itemCount - 1);
      if (i < m_itemCount - 1 && isSeparator(i)) ++i;
      SelectItem(i, true, false);
    } else {
      // On the bar, Down acts like Enter and opens the selected item.
      MenuChosen(m_selected, true);
    }
    return true;
  }
  char16_t c = static_cast<char16_t>(key);
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  // The first item with a matching hot key wins. MenuChosen then runs its command or opens its
  // submenu.
  for (int i = 0; i < m_itemCount; ++i) {
    if (c != 0 && m_items[static_cast<std::size_t>(i)].hotKey == c) {
      MenuChosen(i, true);
      return true;
    }
  }
  return false;
}

// Handles a mouse event whose position is in this menu's window coordinates. True means it was
// used, which holds for every press, release, move and double click, so the widget itself sees
// none of them.
bool CDDMenu::PreTranslateMessage(QEvent* event) {
  MenuFocusState& s = MenuState();
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonRelease && type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
      type != QEvent::MouseButtonDblClick)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint p = mouse->position().toPoint();
  // The two arrow codes are sorted out first, so that further down a non-negative hit can be taken
  // as an item index.
  const int hit = HitTest(DPoint{p.x(), p.y()});
  const bool arrow = hit == kScrollUpHit || hit == kScrollDownHit;
  if (arrow && type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    // A click on an arrow scrolls a page.
    ScrollBy((hit == kScrollUpHit ? -1 : 1) * std::max(m_itemHeight + 1, GetRect().Height() - 2 * kScrollBand));
    return true;
  }
  if (arrow && type == QEvent::MouseMove) {
    // Hovering over an arrow scrolls that way, an item at a time, until the pointer leaves it.
    m_scrollDirection = hit == kScrollUpHit ? -1 : 1;
    if (!m_scrollTimer) {
      m_scrollTimer = std::make_unique<QTimer>();
      m_scrollTimer->setInterval(60);
      QObject::connect(m_scrollTimer.get(), &QTimer::timeout, [this] { ScrollTick(); });
    }
    // Further moves over the arrow leave a running timer alone; restarting it each time would put
    // off its next tick.
    if (!m_scrollTimer->isActive()) m_scrollTimer->start();
    if (!s.captured && Widget() != nullptr && Widget()->isVisible()) {
      // With the mouse held, moves keep arriving after the pointer has left the popup.
      Widget()->grabMouse();
      s.captured = true;
      s.captureWindow = Widget();
    }
    return true;
  }
  if (arrow) return true;
  if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    if (!m_vertical) {
      QWidget* focus = QApplication::focusWidget();
      // Noted before TakeFocus below changes the focus, and only when the focus is outside the
      // menus, so that RestoreFocus has somewhere to return to.
      if (focus != nullptr && focus != Widget() && !IsOwnWindow(focus)) s.previousFocus = focus;
    }
    if (hit >= 0) {
      TakeFocus();
      s.armed = true;
    }
    MenuChosen(hit, false);
    return true;
  }
  if (type == QEvent::MouseMove) {
    if (s.captured || hit >= 0) {
      if (hit >= 0 && !s.captured && Widget() != nullptr && Widget()->isVisible()) {
        // Grabbing while an item is under the pointer makes the move that leaves the menu arrive
        // here too; it gives hit -1, which frees the mouse and clears the highlight.
        Widget()->grabMouse();
        s.captured = true;
        s.captureWindow = Widget();
      } else if (hit < 0 && s.captured) {
        ReleaseCapture();
      }
      // Hovering opens submenus only once a click or a key has armed the menus; before that it
      // just highlights.
      SelectItem(hit, false, s.armed);
    }
    return true;
  }
  return true;  // presses act on release
}

// Sees the events of the whole application before their receivers do. True stops an event, false
// lets it go on to its receiver.
bool CDDMenu::ProcessMessageDirect(QObject* receiver, QEvent* event) {
  // Qt does not support exceptions that leave an event handler, so they are caught here and the
  // event goes on.
  try {
    MenuFocusState& s = MenuState();
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Repeats of a held key are passed on, so a held arrow key moves the selection one step.
      if (key->isAutoRepeat()) return false;
      if (type == QEvent::KeyPress) {
        if (key->key() == Qt::Key_Alt) {
          s.altAlone = true;
          return false;
        }
        s.altAlone = false;
      } else if (key->key() == Qt::Key_Alt) {
        // Alt was used together with another key, so its release does not touch the menus.
        if (!s.altAlone) return false;
        s.altAlone = false;
        if (s.focused) {
          CloseMenus();
          RestoreFocus();
        } else {
          QWidget* focus = QApplication::focusWidget();
          if (!IsOwnWindow(focus)) s.previousFocus = focus;
          TakeFocus();
          // Resetting the selection first makes SelectItem do its work even if item 0 was selected
          // already.
          m_selected = -1;
          SelectItem(0, true, false);
        }
        return true;
      } else {
        return false;
      }
      // Alt with a letter: the bar takes the focus and the letter.
      const int virtualKey = VirtualKeyFromQt(key->key());
      if ((key->modifiers() & Qt::AltModifier) && virtualKey >= 'A' && virtualKey <= 'Z') {
        QWidget* focus = QApplication::focusWidget();
        if (!IsOwnWindow(focus)) s.previousFocus = focus;
        TakeFocus();
        return HandleKey(virtualKey);
      }
      if (!s.focused) return false;
      // Keys go to the menu that has the focus.
      CDDMenu* target = this;
      std::vector<CDDMenu*> pending{this};
      while (!pending.empty()) {
        CDDMenu* m = pending.back();
        pending.pop_back();
        if (m->Widget() != nullptr && m->Widget() == s.focusWindow) target = m;
        for (auto& submenu : m->m_submenus)
          if (submenu) pending.push_back(submenu.get());
      }
      if (virtualKey == win::VK_ESCAPE) return target->HandleKey(win::VK_ESCAPE);
      return virtualKey != 0 && target->HandleKey(virtualKey);
    }
    if (type == QEvent::Wheel) {
      // While a menu is open the wheel scrolls the menu under the pointer, and nothing
      // under the menus sees it.
      if (m_open < 0) return false;
      const auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint global = wheel->globalPosition().toPoint();
      // Follows the chain of open popups down from the bar and stops at the first one under the
      // pointer.
      std::vector<CDDMenu*> open{this};
      while (!open.empty()) {
        CDDMenu* menu = open.back();
        open.pop_back();
        if (menu->m_open < 0) continue;
        CDDMenu* sub = menu->m_items[static_cast<std::size_t>(menu->m_open)].submenu;
        if (sub == nullptr || sub->Widget() == nullptr || !sub->Widget()->isVisible()) continue;
        if (sub->Widget()->rect().contains(sub->Widget()->mapFromGlobal(global))) {
          // An ordinary wheel notch is 120, and one notch moves three rows. A delta of 240 gives 2
          // steps, or -156 pixels with 25-pixel items, towards the top; a delta below 120 scrolls
          // nothing.
          const int steps = wheel->angleDelta().y() / 120;
          if (steps != 0) sub->ScrollBy(-steps * 3 * (sub->m_itemHeight + 1));
          break;
        }
        open.push_back(sub);
      }
      return true;
    }
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonDblClick;
    if (!mouse) return false;
    // The caption buttons.
    const auto* m = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
      if (m_minimise && receiver == m_minimise->Widget()) {
        if (Widget() != nullptr) Widget()->window()->showMinimized();
        // False lets the release go on to the button's own widget as well, so that it can end its
        // pressed state.
        return false;
      }
      if (m_exit && receiver == m_exit->Widget()) {
        LogMessage("Exit: Menu exit button pressed");
        if (m_commandTarget != nullptr) m_commandTarget->PostCommand(ID_APP_EXIT);
        return false;
      }
    }
    // The menus' own windows.
    std::vector<CDDMenu*> pending{this};
    while (!pending.empty()) {
      CDDMenu* menu = pending.back();
      pending.pop_back();
      if (menu->Widget() != nullptr && menu->Widget() == receiver) {
        // A menu that holds the mouse gets its moves wherever the pointer is: the menu
        // drawn under the pointer takes them (the last opened first).
        const QPoint global = m->globalPosition().toPoint();
        // Lists the bar and the visible chain of open popups; walked backwards, it tries the
        // deepest popup first.
        std::vector<CDDMenu*> shown{this};
        for (CDDMenu* at = this; at->m_open >= 0;) {
          CDDMenu* sub = at->m_items[static_cast<std::size_t>(at->m_open)].submenu;
          if (sub == nullptr || sub->Widget() == nullptr || !sub->Widget()->isVisible()) break;
          shown.push_back(sub);
          at = sub;
        }
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
          CDDMenu* under = *it;
          const QPoint local = under->Widget()->mapFromGlobal(global);
          if (under == menu || !under->Widget()->rect().contains(local)) continue;
          // The event carries a position relative to the menu holding the mouse, so it is rebuilt
          // with the position in the menu found under the pointer.
          QMouseEvent moved(type, QPointF(local), m->globalPosition(), m->button(), m->buttons(), m->modifiers());
          return under->PreTranslateMessage(&moved);
        }
        // No other menu lies under the pointer. If the pointer is outside this menu too, HitTest
        // gives -1 and the highlight goes.
        return menu->PreTranslateMessage(event);
      }
      for (auto& submenu : menu->m_submenus)
        if (submenu) pending.push_back(submenu.get());
    }
    // With the menus idle, mouse events for other windows pass through untouched.
    if (!s.focused && m_selected < 0 && m_open < 0) return false;
    // A press outside the menus closes them and gives the focus to the pressed widget, which then
    // still gets the press. Qt also sends mouse events to window objects that are not widgets,
    // hence the check before the cast.
    if ((type == QEvent::MouseButtonPress) && receiver->isWidgetType() && !IsOwnWindow(receiver)) {
      CloseMenus();
      s.focused = false;
      s.focusWindow = nullptr;
      static_cast<QWidget*>(receiver)->setFocus(Qt::MouseFocusReason);
    }
    return false;
  } catch (...) {
    LogMessage("CDDMenu::ProcessMessageDirect - Caught an exception");
    return false;
  }
}
