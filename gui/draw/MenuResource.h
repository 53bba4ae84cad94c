// Menus as C++ data: a menu is a list of items, each a text (with "&" before its hot
// key and, after a tab, its shortcut), a command id (or a submenu), and its state (the
// disabled and check-mark bits). Menus are registered by resource id, as the program's
// menu resources; loading one gives the caller its own copy. No Qt here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Item state bits, as GetMenuState gives them.
constexpr uint32_t MF_GRAYED = 0x1;
constexpr uint32_t MF_DISABLED = 0x2;
constexpr uint32_t MF_CHECKED = 0x8;
constexpr uint32_t MF_POPUP = 0x10;
constexpr uint32_t MF_SEPARATOR = 0x800;

// Command ids the menus share with the frame.
constexpr int ID_APP_EXIT = 57665;

struct MenuResource;

struct MenuItem {
  std::u16string text;   // empty for a separator
  int id = 0;            // the command; unused for a submenu
  uint32_t state = 0;    // MF_GRAYED, MF_DISABLED, MF_CHECKED
  std::shared_ptr<MenuResource> submenu;
};

struct MenuResource {
  std::vector<MenuItem> items;

  int GetMenuItemCount() const { return static_cast<int>(items.size()); }
  /// The command id at a position; -1 for a submenu or a position outside the menu.
  int GetMenuItemID(int position) const;
  /// The state bits at a position (MF_POPUP for a submenu); 0 outside the menu.
  uint32_t GetMenuState(int position) const;
  /// The submenu at a position, or null.
  std::shared_ptr<MenuResource> GetSubMenu(int position) const;
  /// The text at a position, at most `limit` characters.
  std::u16string GetMenuString(int position, std::size_t limit = 1024) const;
  /// A deep copy (submenus copied too).
  std::shared_ptr<MenuResource> Clone() const;

  // Building.
  MenuResource& Add(std::u16string text, int id, uint32_t state = 0);
  MenuResource& AddSeparator();
  MenuResource& AddPopup(std::u16string text, std::shared_ptr<MenuResource> submenu, uint32_t state = 0);
};

/// Registers a menu under a resource id (replacing one of the same id).
void RegisterMenuResource(int id, std::shared_ptr<const MenuResource> menu);
/// A copy of the menu registered under `id`, or null.
std::shared_ptr<MenuResource> LoadMenuResource(int id);

/// The developer's demo menu: "&File" opens with "E&xit" (the exit command) followed by
/// `fileItems` - 1 numbered items; "&Edit" has a disabled, a checked, a separator, a
/// shortcut after a tab and a submenu; "&View" has plain items.
std::shared_ptr<MenuResource> MakeDemoMenu(int fileItems = 4);
/// The menu bar the main window shows until the frame's own menus come: "&File" with
/// "E&xit".
std::shared_ptr<MenuResource> MakeProgramMenu();
