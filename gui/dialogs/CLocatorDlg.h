// "Marks": the project's locators with their times. The user adds, renames, re-times,
// removes and jumps to them; every change goes through the edit engine with an undo
// point. While open, the list is the studio model's edit field 8, and the locator left
// selected on Close is handed back as a time. Action LocatorCommand (113) reaches the
// open list from any thread (0 Set Time, 1 Jump To, 2 Rename, 3 Remove, 4 Remove All,
// 5 focus the list).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "actions/Actions.h"
#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class EditEngine;
class EditFieldClaim;
class Locator;
class QTreeWidget;

class CLocatorDlg : public CCoolDialog, public ActionHandler {
  Q_OBJECT

 public:
  static constexpr int kListId = 1058, kNewId = 1062, kSetTimeId = 1061, kJumpToId = 1060, kRenameId = 1059,
                       kRemoveId = 1029, kRemoveAllId = 1030;
  static constexpr int kLocatorCommandAction = 113;
  static constexpr int kEditFieldIdentifier = 8;

  explicit CLocatorDlg(EditEngine* edit, QWidget* parent = nullptr);
  ~CLocatorDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "CLocatorDlg"; }
  bool HandleAction(Ptr<Action> action) override;

  QTreeWidget* List() const;
  /// The rows' locators, top to bottom.
  std::vector<Ptr<Locator>> Rows() const;
  std::vector<int> SelectedRows() const;
  void SelectRow(int row);
  void Fill();

  void OnNew();
  void OnSetTime();
  void OnJumpTo();
  void OnRename();
  void OnRemove();
  void OnRemoveAll();
  /// A LocatorCommand code, on the GUI thread.
  void OnLocatorCommand(int code);

 private:
  void Finish(bool handBack);
  /// Applies `change` to a locator's time or name, keeping the tree in order; false
  /// (and `undo` applied) when another locator already has that time and name.
  bool ReKey(const Ptr<Locator>& locator, const std::function<void()>& change, const std::function<void()>& undo);
  /// Refill, then select and focus `row` (held inside the list).
  void RefillSelecting(int row);

  EditEngine* m_edit;
  std::unique_ptr<EditFieldClaim> m_field;
  bool m_registered = false;
};
