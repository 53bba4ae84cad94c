// The program's menu bar, drawn into the display window rather than shown by the window
// system: the top menu is a horizontal bar, a drawn child window of the frame; each item
// with a submenu gets a menu of its own, a vertical popup whose picture the display
// window lays over the frame. Driven by the mouse (hover highlights, a click opens or
// chooses), Alt and Alt+letter, the arrow keys, Enter and Escape. It shows check marks,
// shortcut texts, disabled items and submenu arrows, asks the command router for each
// command's state before it draws, and posts WM_MENUSELECT and WM_COMMAND to it. The bar
// may show the main window's title and two caption buttons (minimise, end the program).
//
// Threads: everything runs on the GUI thread except DrawScene (the frame loop), which
// only tries the dialog's state lock; DrawMenu holds it while it draws, inside the
// device's paused drawing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/draw/DDDialog.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/MenuResource.h"
#include "gui/draw/TextRecord.h"

class CDDButton;
class CommandRouter;
class QEvent;
class QObject;
class QTimer;
class QWidget;

class CDDMenu : public DDDialog {
 public:
  static constexpr int kMaxItems = 50;
  static constexpr int kMinimiseButtonId = 2000;
  static constexpr int kExitButtonId = 2001;
  static constexpr uint32_t kDisabledText = 0xFF969696;
  static constexpr uint32_t kArrowFill = 0xFF0B77AF;
  static constexpr uint32_t kCaptionColour = 0xFF646464;
  static constexpr uint32_t kCaptionButtonKey = 0xFF00FF;
  /// A menu taller than the room it has scrolls: its first and last rows of this height
  /// show arrows, and hovering over one scrolls that way.
  static constexpr int kScrollBand = 16;
  /// What HitTest answers over those rows.
  static constexpr int kScrollUpHit = -2;
  static constexpr int kScrollDownHit = -3;

  struct Item {
    std::u16string text;      // without what follows a tab
    std::u16string shortcut;  // after the tab
    int id = 0;               // -1 for a submenu
    DRect rect;
    CDDMenu* submenu = nullptr;
    uint32_t state = 0;
    char16_t hotKey = 0;
  };

  CDDMenu();
  ~CDDMenu() override;

  /// The bar: a child window of `parent` with the menu registered under `menuId`.
  bool CreateMenuBar(const char16_t* backPicture, int menuId, QWidget* parent, CommandRouter* target,
                     uint32_t background, uint32_t line, uint32_t selection, FontHandle font, int xOffset,
                     int yOffset);
  /// The same with the menu given (the bar keeps its own copy).
  bool CreateMenuBar(const char16_t* backPicture, const MenuResource& menu, QWidget* parent, CommandRouter* target,
                     uint32_t background, uint32_t line, uint32_t selection, FontHandle font, int xOffset,
                     int yOffset);
  bool CreateSubMenu(std::shared_ptr<MenuResource> menu, QWidget* parent, CommandRouter* target, int barHeight,
                     int itemHeight, uint32_t background, uint32_t line, uint32_t selection, uint32_t text,
                     FontHandle font, CDDMenu* parentMenu, int x, int y);
  void SetBackPicture(const char16_t* name);
  void SetColours(uint32_t background, uint32_t line, uint32_t selection, uint32_t text);
  void SetCaptionButtonPictures(const char16_t* minimiseUp, const char16_t* minimiseDown, const char16_t* exitUp,
                                const char16_t* exitDown);
  void ShowCaption();
  /// Draws the main window's title into the caption again.
  void DrawCaption();

  /// Every message of the GUI thread passes here first; true when the menu took it.
  bool ProcessMessageDirect(QObject* receiver, QEvent* event);
  /// A message of one of the menu's own windows; true when taken.
  bool PreTranslateMessage(QEvent* event);
  /// A key (virtual key) for this menu; true when handled.
  bool HandleKey(int virtualKey);
  void CloseMenus();
  /// Shows or hides a submenu's window; the previous visibility.
  bool ShowSubmenu(bool show);
  bool DrawMenu(bool recurse, const MenuResource* menu, const DPoint* position);

  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void DrawScene(double frameInterval, double time, int always1) override;
  void Invalidate() override;
  void UpdateAtTime(double) override {}
  void DestroyWindow() override;
  /// A popup paints its own picture: it lies over the frame's other windows (the track
  /// view's display window among them), a child of the main window raised above them.
  const PixelImage* WindowPicture() const override;
  std::string GetName() const override { return "CDDMenu"; }

  /// The menu shown, shared with the submenus: an item changed here shows the next time
  /// its menu is drawn (a submenu is drawn afresh whenever it opens).
  MenuResource* Menu() const { return m_menu.get(); }

  // What the menu is doing (tests and the tool).
  /// The item under a point of the menu's window, -1 for none, or over the rows of a
  /// scrolling menu's arrows kScrollUpHit and kScrollDownHit.
  int HitTest(const DPoint& point) const;
  /// The window's rectangle of an item (its place scrolled into the window).
  DRect ItemWindowRect(int index) const;
  /// A popup taller than its room scrolls; how far its items are scrolled (pixels).
  bool IsScrollable() const { return m_scrollable; }
  int ScrollOffset() const { return m_scroll; }
  /// Scrolls a scrolling popup by `pixels` (negative: back to its first items), kept
  /// within its items; a submenu it opened closes.
  void ScrollBy(int pixels);
  int ItemCount() const { return m_itemCount; }
  const Item& ItemAt(int i) const { return m_items[static_cast<std::size_t>(i)]; }
  int Selected() const { return m_selected; }
  int OpenItem() const { return m_open; }
  bool IsVertical() const { return m_vertical; }
  bool IsPopup() const { return m_popup; }
  bool IsReady() const { return m_ready; }
  int WidestItem() const { return m_widest; }
  CDDMenu* ParentMenu() const { return m_parentMenu; }
  DTexture& WorkTexture() { return m_work; }
  const DRect& CaptionRect() const { return m_captionRect; }
  CDDButton* MinimiseButton() const { return m_minimise.get(); }
  CDDButton* ExitButton() const { return m_exit.get(); }
  /// Whether the bar holds the keyboard focus, and whether a menu was opened (armed).
  static bool IsFocused();
  static bool IsArmed();
  /// The window the menus gave the focus to last (where keys go while they have it).
  static QWidget* FocusWindow();

 private:
  class Input;
  bool GetMenuDetails(bool createSubmenus);
  void CreateSubmenus();
  void PlaceWindow();
  /// Where item `index`'s submenu opens, in the main window's coordinates (the popups'
  /// host): under a bar's item, right of a menu's item. `above` is the top of the item
  /// (a menu that has no room below the bar opens above it when it has room there).
  DPoint SubmenuPlace(int index, int* above) const;
  /// The room a popup may take: its host window, within the screen.
  DRect PopupBounds() const;
  int ContentHeight() const;
  int ScrollTop() const { return m_scrollable ? kScrollBand : 0; }
  void EnsureVisible(int index);
  void ComposePopup();
  void ScrollTick();
  void UpdateCommandStates();
  void SelectItem(int index, bool byKeyboard, bool open);
  void OpenSubmenu(int index, bool byKeyboard);
  void MenuChosen(int index, bool byKeyboard);
  void RestoreFocus();
  void TakeFocus();
  void ReleaseCapture();
  void ReleaseTextures();
  /// A hidden submenu keeps the device and back surface until it opens.
  void AttachDevice(Ptr<CAccelDrawing> device, DSurface* backSurface);
  /// A popup's window shows its new picture.
  void RepaintPopup();
  /// Logs where an opened popup and its items stand.
  void LogPlace() const;
  bool IsOwnWindow(const QObject* object) const;
  CDDMenu* TopBar();
  int TextWidth(const std::u16string& text) const;
  void DrawItems();

  bool m_ready = false;
  DTexture m_work;
  DTexture m_backPicture;
  std::u16string m_backPictureName;
  DRect m_menuRect;
  std::shared_ptr<MenuResource> m_menu;
  CDDMenu* m_parentMenu = nullptr;
  CommandRouter* m_commandTarget = nullptr;
  bool m_vertical = false;
  int m_xOffset = 0, m_yOffset = 0;
  int m_itemCount = 0;
  uint32_t m_background = 0, m_line = 0, m_selection = 0, m_text = 0xFF000000;
  FontHandle m_font;
  int m_barHeight = 30;
  int m_itemHeight = 25;
  int m_selected = -1, m_open = -1;
  int m_widest = 75;
  std::array<Item, kMaxItems> m_items{};
  std::array<std::unique_ptr<CDDMenu>, kMaxItems> m_submenus{};
  bool m_popup = false;
  // A popup's room: the top of the item it opens from (a bar's menu may open above it),
  // whether its items scroll and by how much, and the part of its top edge that stays
  // open toward the bar's item (window x, -1 for none).
  int m_anchorAbove = -1;
  bool m_scrollable = false;
  int m_scroll = 0;
  int m_contentHeight = 0;
  int m_joinLeft = -1, m_joinRight = -1;
  int m_scrollDirection = 0;
  std::unique_ptr<QTimer> m_scrollTimer;
  bool m_hasCaptionButtons = false;
  std::unique_ptr<CDDButton> m_minimise, m_exit;
  std::u16string m_minimiseUp, m_minimiseDown, m_exitUp, m_exitDown;
  bool m_showCaption = false;
  DRect m_captionRect;
  DTexture m_caption;
  uint32_t m_captionColour = kCaptionColour;
  std::unique_ptr<Input> m_input;
};
