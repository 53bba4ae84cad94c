// The program's message map: command ids to their handlers. A menu or a button posts
// WM_COMMAND with the id, and the router runs the id's handler on the GUI thread; before
// a menu is drawn it asks the router for the state of each command (CmdUI), which the
// id's update handler may enable, disable or check. WM_MENUSELECT tells which item a
// menu has selected. Posting is allowed from any thread; handlers run on the GUI thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/WinUser.h"

/// The state of one command as its update handler sets it.
class CmdUI {
 public:
  CmdUI(int id, bool enabled, bool checked) : m_id(id), m_enabled(enabled), m_checked(checked) {}
  int GetID() const { return m_id; }
  void Enable(bool on = true) { m_enabled = on; }
  void SetCheck(bool on = true) { m_checked = on; }
  bool IsEnabled() const { return m_enabled; }
  bool IsChecked() const { return m_checked; }

 private:
  int m_id;
  bool m_enabled;
  bool m_checked;
};

struct MenuResource;

class CommandRouter : public QObject {
 public:
  static constexpr uint32_t kWmCommand = 0x0111;
  static constexpr uint32_t kWmMenuSelect = 0x011F;

  explicit CommandRouter(QObject* parent = nullptr);
  ~CommandRouter() override;

  void OnCommand(int id, std::function<void()> handler);
  void OnUpdate(int id, std::function<void(CmdUI&)> update);
  /// What the router does with WM_MENUSELECT (command id, state).
  void OnMenuSelect(std::function<void(int id, uint32_t state)> handler) { m_menuSelect = std::move(handler); }
  /// Sees every message the router is posted (the developer tool prints them).
  void SetPostObserver(std::function<void(uint32_t message, int id)> observer) { m_observer = std::move(observer); }

  /// Posts WM_COMMAND with the id. Any thread.
  void PostCommand(int id);
  /// Posts WM_MENUSELECT with the id and the item's state. Any thread.
  void PostMenuSelect(int id, uint32_t state);
  /// Asks the id's update handler for the command's state (unchanged without one).
  void UpdateCommandUI(CmdUI& ui) const;
  /// A run of menu items the program fills each time the menu is drawn (the recent-file
  /// list): the items of ids `firstId` to `firstId + capacity - 1` give way to one item
  /// a text of `texts` (at most `capacity`), ids counting up from `firstId`; with no
  /// text, one disabled item `emptyText` of id `firstId` holds the place.
  void OnMenuList(int firstId, int capacity, std::function<std::vector<std::u16string>()> texts,
                  std::u16string emptyText);
  /// Fills the runs of `menu` (not its submenus); true when the menu changed.
  bool FillMenuLists(MenuResource& menu) const;
  /// Runs the id's handler now; false without one.
  bool RunCommand(int id);
  int CommandsRun() const { return m_run; }

 protected:
  bool event(QEvent* event) override;

 private:
  std::map<int, std::function<void()>> m_commands;
  std::map<int, std::function<void(CmdUI&)>> m_updates;
  struct MenuList {
    int capacity = 0;
    std::function<std::vector<std::u16string>()> texts;
    std::u16string emptyText;
  };
  std::map<int, MenuList> m_lists;
  std::function<void(int, uint32_t)> m_menuSelect;
  std::function<void(uint32_t, int)> m_observer;
  int m_run = 0;
};
