/*
 * Shows the edit engine's locators as a two-column list and runs the buttons' commands on the
 * selected rows. Rows carry no pointer to their locator: a row number is an index into a fresh
 * Rows() snapshot, so the list must be refilled after a change to keep the two in step. Renaming,
 * re-timing and removing work on the tree under the engine's lock, then refill. Buttons and queued
 * actions end in the same methods. OnInitDialog claims the edit field and registers the action
 * handler; Finish gives both up before the window closes.
 */
#include "gui/dialogs/CLocatorDlg.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/ActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/EditFieldClaim.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/Locator.h"

namespace {

using LocatorIds = CLocatorDlg;

constexpr ControlTemplate kLocatorControls[] = {
    {ControlKind::ListCtrl, LocatorIds::kListId, "", 7, 7, 190, 217},
    {ControlKind::PushButton, LocatorIds::kNewId, "&New", 208, 7, 50, 14},
    {ControlKind::PushButton, LocatorIds::kSetTimeId, "Set Time", 208, 25, 50, 14},
    {ControlKind::PushButton, LocatorIds::kJumpToId, "Jump To", 208, 43, 50, 14},
    {ControlKind::PushButton, LocatorIds::kRenameId, "Rename", 208, 61, 50, 14},
    {ControlKind::PushButton, LocatorIds::kRemoveId, "&Remove", 208, 79, 50, 14},
    {ControlKind::PushButton, LocatorIds::kRemoveAllId, "Remove &All", 208, 97, 50, 14},
    {ControlKind::DefPushButton, 1, "Close", 208, 210, 50, 14},
};

constexpr int32_t kRemoveLocatorUndoPoint = 10001;

QString LocatorTimeText(const SAMPLE64& t) {
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

// Without an engine the time offered for a new locator is zero.
SAMPLE64 CurrentEngineTime() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

}  // namespace

const DialogTemplate kLocatorListTemplate{"IDD_LOCATOR_LIST", "Marks", 265, 231, "Tahoma", 8, kLocatorControls};

namespace {
// The edit engine is fetched when the factory lambda runs, not when this static object is built at
// program start.
const DialogRegistration kLocatorListRegistration(kLocatorListTemplate, [] {
  return std::unique_ptr<QDialog>(new CLocatorDlg(EditEngine::Get()));
});
}  // namespace

CLocatorDlg::CLocatorDlg(EditEngine* edit, QWidget* parent)
    : CCoolDialog(kLocatorListTemplate, parent), m_edit(edit) {
  // The claim object is made here but takes the field in OnInitDialog. Its callback closes the
  // dialog as Cancel, so no time is handed back.
  m_field = std::make_unique<EditFieldClaim>(this, kEditFieldIdentifier, [this] { OnCancel(); });
  QTreeWidget* list = List();
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Time")});
  list->setColumnWidth(0, 150);
  list->setColumnWidth(1, 100);
  // Several rows may be selected, which is why the row commands loop over SelectedRows().
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsMovable(true);
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnJumpTo(); });
  const auto bind = [this](int id, void (CLocatorDlg::*method)()) {
    connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, [this, method] { (this->*method)(); });
  };
  bind(kNewId, &CLocatorDlg::OnNew);
  bind(kSetTimeId, &CLocatorDlg::OnSetTime);
  bind(kJumpToId, &CLocatorDlg::OnJumpTo);
  bind(kRenameId, &CLocatorDlg::OnRename);
  bind(kRemoveId, &CLocatorDlg::OnRemove);
  bind(kRemoveAllId, &CLocatorDlg::OnRemoveAll);
  // Id 1 is the "Close" button, so closing with it goes through OnOK and hands back a time.
  bind(1, &CLocatorDlg::OnOK);
}

CLocatorDlg::~CLocatorDlg() {
  // Finish clears m_registered, so this unregisters just a dialog destroyed without OnOK or
  // OnCancel. The field's Release runs in both cases and must bear a second call.
  if (m_registered) Actions::GetInstance().UnregisterHandler(kLocatorCommandAction);
  m_field->Release();
}

QTreeWidget* CLocatorDlg::List() const { return static_cast<QTreeWidget*>(Control(kListId)); }

bool CLocatorDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  Fill();
  m_field->Claim("CLocatorDlg StudioModel error");
  // Selecting needs the rows, so it follows Fill; with no locators it selects nothing.
  SelectRow(0);
  List()->setFocus(Qt::OtherFocusReason);
  // Registered after the list is filled. The result is kept so that a refused registration is not
  // undone later.
  m_registered = Actions::GetInstance().RegisterHandler(kLocatorCommandAction, this);
  return true;
}

// The lock covers the walk alone: the returned pointers keep the locators alive afterwards, but
// one of them may have left the tree by the time it is used. A null engine or tree gives an empty
// list.
std::vector<Ptr<Locator>> CLocatorDlg::Rows() const {
  std::vector<Ptr<Locator>> rows;
  if (m_edit == nullptr) return rows;
  const Ptr<SortedTree<Ptr<Locator>>> tree = m_edit->GetLocators();
  if (!tree) return rows;
  AutoLockCS lock(m_edit->GetLock());
  SortedTree<Ptr<Locator>>::Position at;
  // The position, not the locator, ends the walk.
  for (Ptr<Locator> l = tree->GetFirst(at); at; l = tree->GetNext(at)) rows.push_back(l);
  return rows;
}

void CLocatorDlg::Fill() {
  QTreeWidget* list = List();
  list->clear();
  for (const Ptr<Locator>& l : Rows()) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromUtf16(l->GetName()));
    item->setText(1, LocatorTimeText(l->GetTime()));
  }
}

std::vector<int> CLocatorDlg::SelectedRows() const {
  std::vector<int> rows;
  const QTreeWidget* list = List();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

void CLocatorDlg::SelectRow(int row) {
  QTreeWidget* list = List();
  list->clearSelection();
  // A row outside the list leaves the selection empty.
  if (row < 0 || row >= list->topLevelItemCount()) return;
  QTreeWidgetItem* item = list->topLevelItem(row);
  item->setSelected(true);
  list->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list->scrollToItem(item);
}

void CLocatorDlg::RefillSelecting(int row) {
  Fill();
  const int count = List()->topLevelItemCount();
  // With 3 rows left, row 7 becomes 2 and row -1 becomes 0. In an empty list the inner max keeps
  // the upper bound at 0, since clamp needs it not to lie below the lower one.
  SelectRow(std::clamp(row, 0, std::max(0, count - 1)));
  List()->setFocus(Qt::OtherFocusReason);
}

// Needs a non-null m_edit, which callers have because their locators come from Rows(). Both
// callbacks run with the engine's lock held.
bool CLocatorDlg::ReKey(const Ptr<Locator>& locator, const std::function<void()>& change,
                        const std::function<void()>& undo) {
  // Time and name are the tree's order: out of the tree, changed, back in. A change
  // that would make it equal another locator is refused, so that neither is lost.
  AutoLockCS lock(m_edit->GetLock());
  const Ptr<SortedTree<Ptr<Locator>>> tree = m_edit->GetLocators();
  if (!tree) return false;
  SortedTree<Ptr<Locator>>::Position at;
  // False when the locator has left the tree since the snapshot; it is then changed but not put
  // back.
  const bool held = tree->Find(locator, at);
  if (held) tree->Remove(at);
  change();
  SortedTree<Ptr<Locator>>::Position twin;
  // The locator itself is out of the tree here, so a hit is another one. With "A" at 100 and "A"
  // at 200, moving the second to 100 finds the first; undo sets 200 again and the result is false.
  const bool clash = tree->Find(locator, twin);
  if (clash) {
    undo();
    UserWarning(u"A locator of that name already stands at that time");
  }
  // Runs after a clash too, once undo has restored the old key, so a refused locator returns to
  // its old place.
  if (held) tree->Insert(locator);
  return !clash;
}

// One snapshot serves the whole loop, and the refill waits until the end, so the row numbers keep
// their meaning while several rows are renamed.
void CLocatorDlg::OnRename() {
  const std::vector<Ptr<Locator>> rows = Rows();
  int changed = -1;
  for (const int row : SelectedRows()) {
    if (row >= int(rows.size())) continue;
    const Ptr<Locator>& locator = rows[row];
    char16_t name[Locator::kNameLength] = {};
    // The zeroed buffer terminates the copied text as long as the name is shorter than
    // kNameLength.
    std::char_traits<char16_t>::copy(name, locator->GetName(), std::char_traits<char16_t>::length(locator->GetName()));
    // Cancelling one prompt skips that row and goes on to the next selected one.
    if (!GetUserString(u"Enter the new name", name, Locator::kNameLength, false, 0)) continue;
    name[Locator::kNameLength - 1] = 0;
    // A copy, because the pointer from GetName need not hold the old text after SetName.
    std::u16string old(locator->GetName());
    if (ReKey(locator, [&] { locator->SetName(name); }, [&] { locator->SetName(old.c_str()); })) changed = row;
  }
  RefillSelecting(std::max(changed, 0));
}

void CLocatorDlg::OnSetTime() {
  const std::vector<Ptr<Locator>> rows = Rows();
  int changed = -1;
  for (const int row : SelectedRows()) {
    if (row >= int(rows.size())) continue;
    const Ptr<Locator>& locator = rows[row];
    SAMPLE64 time = locator->GetTime();
    bool flag = false, asked = false;
    if (!GetUserTime(u"Enter the locator position", &time, &flag, 0, 0, &asked)) continue;
    // Read after the prompt, so undo restores the time the locator had just before the change.
    const SAMPLE64 old = locator->GetTime();
    if (ReKey(locator, [&] { locator->SetTime(time); }, [&] { locator->SetTime(old); })) changed = row;
  }
  // The selection goes to the row number last changed, though a new time may have sorted the
  // locator elsewhere. If nothing changed, -1 becomes row 0.
  RefillSelecting(std::max(changed, 0));
}

// Sends one locate action per selected row, from the top down, so the lowest selected row is
// dispatched last.
void CLocatorDlg::OnJumpTo() {
  const std::vector<Ptr<Locator>> rows = Rows();
  for (const int row : SelectedRows()) {
    if (row >= int(rows.size())) continue;
    const Ptr<Action> locate = CreateAction(133);
    if (!locate) continue;
    GetActionArguments<133>(*locate).SetParam1(rows[row]->GetTime());
    Actions::GetInstance().Dispatch(locate);
  }
  List()->setFocus(Qt::OtherFocusReason);
}

void CLocatorDlg::OnRemove() {
  if (m_edit == nullptr) return;
  const std::vector<Ptr<Locator>> rows = Rows();
  const std::vector<int> selected = SelectedRows();
  // Leaves before the undo point, so a removal of nothing adds none.
  if (selected.empty()) return;
  {
    // One undo point for the whole removal, as adding a locator and removing all have:
    // Undo brings back every locator removed here.
    AutoLockCS lock(m_edit->GetLock());
    const Ptr<SortedTree<Ptr<Locator>>> tree = m_edit->GetLocators();
    if (tree) {
      // Must come before the first Remove, so that it records the tree with its locators still in
      // it.
      m_edit->CreateUndo(kRemoveLocatorUndoPoint);
      for (const int row : selected) {
        if (row >= int(rows.size())) continue;
        SortedTree<Ptr<Locator>>::Position at;
        // Looked up again, because a locator of the snapshot may be gone from the tree by now.
        if (tree->Find(rows[row], at)) tree->Remove(at);
      }
    }
  }
  // SelectedRows() is ascending, so this is the row above the lowest removed one. Removing row 4
  // of 6 selects row 3; removing rows 2, 3 and 4 also asks for 3, which is held to 2, the last one
  // left.
  RefillSelecting(selected.back() - 1);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  UpdateAllDisplays();
}

void CLocatorDlg::OnNew() {
  if (m_edit == nullptr) return;
  char16_t name[Locator::kNameLength] = {};
  if (!GetUserString(u"Enter the new name", name, Locator::kNameLength, false, 0)) return;
  name[Locator::kNameLength - 1] = 0;
  SAMPLE64 time = CurrentEngineTime();
  bool flag = false, asked = false;
  // Both prompts come before the locator is made, so cancelling either leaves the project as it
  // was.
  if (!GetUserTime(u"Enter the locator position", &time, &flag, 0, 0, &asked)) return;
  Ptr<Locator> locator(new Locator());
  locator->SetKind(0);
  locator->SetName(name);
  locator->SetTime(time);
  m_edit->AddLocator(locator, true);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  UpdateAllDisplays();
  // A plain Fill leaves no row selected, unlike RefillSelecting.
  Fill();
}

void CLocatorDlg::OnRemoveAll() {
  if (m_edit == nullptr) return;
  m_edit->RemoveAllLocators();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  UpdateAllDisplays();
  Fill();
}

// The result is set before the field is released. It is the time of the topmost selected row, or
// Undefined when nothing is selected; Cancel sets no result.
void CLocatorDlg::Finish(bool handBack) {
  if (handBack) {
    const std::vector<Ptr<Locator>> rows = Rows();
    const std::vector<int> selected = SelectedRows();
    const bool any = !selected.empty() && selected.front() < int(rows.size());
    m_field->SetResult(any ? rows[selected.front()]->GetTime() : SAMPLE64::Undefined());
  }
  m_field->Release();
  if (m_registered) Actions::GetInstance().UnregisterHandler(kLocatorCommandAction);
  // Keeps the destructor from unregistering a second time.
  m_registered = false;
}

void CLocatorDlg::OnOK() {
  Finish(true);
  CCoolDialog::OnOK();
}

void CLocatorDlg::OnCancel() {
  Finish(false);
  CCoolDialog::OnCancel();
}

// Returns true once the command is queued, before it has run. The code is read out here, so the
// queued call does not need the action, and the QPointer is null if the dialog has gone meanwhile.
bool CLocatorDlg::HandleAction(Ptr<Action> action) {
  if (!action || action->GetActionId() != kLocatorCommandAction) return false;
  const int code = GetActionArguments<kLocatorCommandAction>(*action).GetParam1();
  const QPointer<CLocatorDlg> self(this);
  QMetaObject::invokeMethod(
      this, [self, code] { if (self) self->OnLocatorCommand(code); }, Qt::QueuedConnection);
  return true;
}

// Codes outside 0 to 5 are ignored.
void CLocatorDlg::OnLocatorCommand(int code) {
  switch (code) {
    case 0: OnSetTime(); break;
    case 1: OnJumpTo(); break;
    case 2: OnRename(); break;
    case 3: OnRemove(); break;
    case 4: OnRemoveAll(); break;
    case 5: List()->setFocus(Qt::OtherFocusReason); break;
    default: break;
  }
}
