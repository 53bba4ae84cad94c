/*
 * Edits the quick-macro table by way of list rows. Opening the dialog loads the settings and turns
 * each filled slot of g_macroFilenames into a row; the buttons then change rows only, and OnOK
 * rebuilds the table from them and saves it. The row itself is the working state: column 1 holds
 * the full path and column 2 the key as text, and both are read back from there.
 */
#include "gui/dialogs/CMacroDlg.h"

#include <QHeaderView>
#include <QPushButton>

#include <memory>

#include "actions/ActionMacro.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"

namespace {

using MacroIds = CMacroDlg;

constexpr ControlTemplate kMacroControls[] = {
    {ControlKind::ListCtrl, MacroIds::kListId, "", 7, 7, 318, 180},
    {ControlKind::PushButton, MacroIds::kAddId, "&Add Macro", 7, 199, 55, 14},
    {ControlKind::PushButton, MacroIds::kRemoveId, "&Remove", 66, 199, 55, 14},
    {ControlKind::PushButton, MacroIds::kAssignKeyId, "Assign &Key", 125, 199, 55, 14},
    {ControlKind::DefPushButton, 1, "OK", 221, 199, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 275, 199, 50, 14},
};

QWidget* MakeMacroList(const ControlTemplate& c, QWidget* parent) {
  return c.id == MacroIds::kListId ? new CFileDropListCtrl(parent) : nullptr;
}

}  // namespace

const DialogTemplate kMacroTemplate{"IDD_MACRO_DLG", "Macro Management", 332, 222, "Tahoma", 8, kMacroControls};

namespace {
const DialogRegistration kMacroRegistration(kMacroTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CMacroDlg>());
});
}  // namespace

CMacroDlg::CMacroDlg(QWidget* parent) : CCoolDialog(kMacroTemplate, parent, MakeMacroList) {
  // Member pointers keep virtual dispatch, so ids 1 and 2 reach the overriding OnOK and the
  // inherited OnCancel.
  const auto on = [this](int id, void (CMacroDlg::*handler)()) {
    connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  on(kAddId, &CMacroDlg::OnAddMacro);
  on(kRemoveId, &CMacroDlg::OnRemove);
  on(kAssignKeyId, &CMacroDlg::OnAssignKey);
  on(1, &CMacroDlg::OnOK);
  on(2, &CMacroDlg::OnCancel);
}

CMacroDlg::~CMacroDlg() = default;

// The cast holds because MakeMacroList builds this class for kListId.
CFileDropListCtrl* CMacroDlg::List() const { return static_cast<CFileDropListCtrl*>(Control(kListId)); }

void CMacroDlg::InsertRow(int at, const std::u16string& path, int key) {
  auto* item = new QTreeWidgetItem();
  item->setText(0, QtText(macrodetail::NameFromPath(path)));
  item->setText(1, QtText(path));
  item->setText(2, QString::number(key));
  List()->insertTopLevelItem(at, item);
}

bool CMacroDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  CFileDropListCtrl* list = List();
  list->clear();
  list->setColumnCount(3);
  list->setHeaderLabels({QStringLiteral("Macro"), QStringLiteral("FileName"), QStringLiteral("Key")});
  list->setColumnWidth(0, 100);
  list->setColumnWidth(1, 150);
  list->setColumnWidth(2, 50);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  LoadMacrosConfig();
  for (int slot = 0; slot < kSlots; ++slot) {
    // The string ends at the first null, so a slot whose first character is null counts as empty;
    // OnOK clears slots the same way.
    const std::u16string path(g_macroFilenames[slot]);
    if (!path.empty()) InsertRow(list->topLevelItemCount(), path, slot + 1);
  }
  return true;
}

void CMacroDlg::OnAddMacro() {
  VUI* ui = GetGlobalUI();
  char16_t chosen[260] = {};
  if (ui == nullptr ||
      !ui->PickFileFromList(u"Select Macro to add to quicklist", chosen, 260, u".mcr", GetMacrosFolder())) {
    return;
  }
  AddMacro(chosen);
}

void CMacroDlg::AddMacro(const std::u16string& path) {
  if (path.empty()) return;
  // A slot has 260 characters including the terminating null, so 259 fit and a path of 260 is
  // refused instead of being cut short.
  if (int(path.size()) > kLongestPath) {
    UserWarning(u"The macro path is too long for a quick macro slot: %s", path.c_str());
    return;
  }
  CFileDropListCtrl* list = List();
  const int rows = list->topLevelItemCount();
  if (rows < kSlots) {
    // With the rows in key order, the first row whose key is not its position plus one marks the
    // gap. Keys 1, 2, 4 stop at position 2, so the new row goes there with key 3.
    int at = 0;
    while (at < rows && list->topLevelItem(at)->text(2).toInt() == at + 1) ++at;
    InsertRow(at, path, at + 1);
    return;
  }
  if (!UserYesNo(u"We are out of quick macro slots...\nDo you wish to override another macro?")) return;
  int slot = kSlots;
  if (!GetUserInteger(u"Please enter the slot number of overwrite.", slot, 1, kSlots)) return;
  if (slot < 1 || slot > kSlots) return;
  // takeTopLevelItem hands ownership to the caller, hence the delete. At least twelve rows exist
  // here, so slot - 1 names a real row.
  delete list->takeTopLevelItem(slot - 1);
  InsertRow(slot - 1, path, slot);
}

void CMacroDlg::OnRemove() {
  // Deleting an item also takes it out of the tree; selectedItems returned a separate list, so the
  // loop is not disturbed. The other rows keep their keys.
  for (QTreeWidgetItem* item : List()->selectedItems()) delete item;
}

void CMacroDlg::OnAssignKey() {
  for (QTreeWidgetItem* item : List()->selectedItems()) {
    int key = item->text(2).toInt();
    // A cancelled or out-of-range answer leaves this row's key as it was, and the loop goes on to
    // the next selected row.
    if (GetUserInteger(u"Enter the new macro number", key, 1, kSlots) && key >= 1 && key <= kSlots) {
      item->setText(2, QString::number(key));
    }
  }
}

void CMacroDlg::OnOK() {
  // All slots are emptied first, otherwise a removed or renumbered macro would stay in its old
  // slot.
  for (auto& slot : g_macroFilenames) slot[0] = u'\0';
  CFileDropListCtrl* list = List();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    const int key = item->text(2).toInt();
    if (key < 1 || key > kSlots) continue;
    plat::WideCopy(g_macroFilenames[key - 1], 260, WideText(item->text(1)).c_str());
  }
  SaveMacrosConfig();
  CCoolDialog::OnOK();
}
