// The effects' commands of the main frame: the dissolve presets in the Assign menus.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/draw/MenuResource.h"
#include "gui/frame/EffectsCommands.h"
#include "gui/frame/MainFrameMenus.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"

namespace {

// Fills the dissolve preset menus from a temporary folder and compares every Assign popup, entry
// by entry, with the expected names and ids. The helper walks from the menu bar through the
// Dissolves popup to one Assign popup and returns its entries in menu order. Both menu resources
// are tried, then a folder that does not exist.
std::vector<std::pair<std::u16string, int>> AssignEntries(const MenuResource& bar, int which) {
  std::vector<std::pair<std::u16string, int>> entries;
  for (int i = 0; i < bar.GetMenuItemCount(); ++i) {
    if (bar.GetMenuString(i) != u"&Dissolves") continue;
    const std::shared_ptr<MenuResource> dissolves = bar.GetSubMenu(i);
    // The three Assign popups stand at positions 5, 6 and 7 of the Dissolves menu.
    const std::shared_ptr<MenuResource> assign = dissolves->GetSubMenu(5 + which);
    for (int k = 0; assign && k < assign->GetMenuItemCount(); ++k)
      entries.emplace_back(assign->GetMenuString(k), assign->GetMenuItemID(k));
  }
  return entries;
}

TEST(DissolvePresetMenus, ThePresetsFoundStandAboveTheDefaultLaterOnesFirst) {
  ScopedTempFolder folder("orvix-presets");
  for (const char* name : {"A.dsv", "B.dsv", "C.dsv", "notes.txt"}) std::ofstream(folder.Path() / name) << "x";
  std::filesystem::create_directory(folder.Path() / "D.dsv");  // a folder is no preset
  for (const int resource : {kStandardMenu, kAlternativeMenu}) {
    SCOPED_TRACE(resource);
    const std::shared_ptr<MenuResource> bar = MakeMainFrameMenu(resource);
    // Five entries are in the folder but three count: the text file and the directory are passed
    // over.
    ASSERT_EQ(effects_commands::FillDissolvePresetMenus(*bar, NativeToProgramPath(folder.Path().string())), 3);
    for (int which = 0; which < 3; ++which) {
      // The default keeps the base id and presets count up from it, so A is base + 1 and C, listed
      // first, is base + 3.
      const int base = effects_commands::kAssignFirst[which];
      const std::vector<std::pair<std::u16string, int>> want = {
          {u"C", base + 3}, {u"B", base + 2}, {u"A", base + 1}, {u"Default(Linear)", base}};
      EXPECT_EQ(AssignEntries(*bar, which), want) << which;
    }
  }
  // No folder: only the defaults.
  const std::shared_ptr<MenuResource> bar = MakeMainFrameMenu(kStandardMenu);
  EXPECT_EQ(effects_commands::FillDissolvePresetMenus(*bar, NativeToProgramPath((folder.Path() / "none").string())), 0);
  EXPECT_EQ(AssignEntries(*bar, 1).size(), 1u);
}

}  // namespace
