// "Macro Management": the macro files bound to the twelve quick-macro slots (Ctrl+F1 to
// Ctrl+F12). A row is a binding: the macro's name, its file and its key, the slot
// number. "Add Macro" binds a file of the macros folder to the lowest free slot (or,
// with every slot taken, over a slot the user names); "Assign Key" renumbers the
// selected rows; OK stores the rows in the "Macros" settings (a later row with the same
// key wins) and saves the section.
#pragma once

#include <QString>
#include <string>

#include "gui/draw/CCoolDialog.h"

class CFileDropListCtrl;

class CMacroDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1040, kAddId = 1029, kRemoveId = 1041, kAssignKeyId = 1042;
  static constexpr int kSlots = 12;
  /// The longest path a slot holds.
  static constexpr int kLongestPath = 259;

  explicit CMacroDlg(QWidget* parent = nullptr);
  ~CMacroDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CMacroDlg"; }

  /// Binds the file `path` as "Add Macro" does.
  void AddMacro(const std::u16string& path);
  void OnAddMacro();
  void OnRemove();
  void OnAssignKey();
  CFileDropListCtrl* List() const;

 private:
  void InsertRow(int at, const std::u16string& path, int key);
};
