/*
 * Shows the edit engine's undo list as rows and moves the project along it. Refill rebuilds the
 * rows from the engine, and a click runs JumpToRow, which undoes or redoes, refreshes the main
 * frame and calls Refill again. Both rest on one mapping: row i stands for undo level i + 1. The
 * dialog keeps no copy of the history, so the rows are only as fresh as the last Refill.
 */
#include "gui/dialogs/CActionHistory.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QTreeWidget>

#include <ctime>
#include <memory>

#include "actions/ActionMacros.h"
#include "base/AutoLockCS.h"
#include "engines/MainFrameCommands.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"

namespace {

constexpr ControlTemplate kHistoryControls[] = {
    {ControlKind::Frame, CActionHistory::kListId, "", 3, 3, 225, 178},
};

// Puts a tree widget in the place of the template's frame; List() casts to that type unchecked, so
// the two must agree.
QWidget* MakeHistoryList(const ControlTemplate& c, QWidget* parent) {
  return c.id == CActionHistory::kListId ? new QTreeWidget(parent) : nullptr;
}

/// "Wed Jan 02 02:03:55 1980", the calendar text of a time in local time.
QString HistoryTimeText(int64_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm local{};
  // A time with no calendar form leaves the cell empty.
  if (localtime_r(&t, &local) == nullptr) return QString();
  char text[64] = {};
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
  return QString::fromLatin1(text);
}

// The action table is asked first, then the engine's own undo names; a type known to neither shows
// as its bare number, so the cell still tells rows apart by type.
QString UndoActionName(int32_t type) {
  if (type >= 0 && type < GetActionCount()) {
    if (const ActionTableEntry* row = GetMacroFromAction(type); row != nullptr && row->name != nullptr)
      return QString::fromUtf16(row->name);
  }
  const char16_t* name = EditEngine::GetUndoTypeName(type);
  return name != nullptr ? QString::fromUtf16(name) : QString::number(type);
}

}  // namespace

const DialogTemplate kActionHistoryTemplate{"IDD_ACTION_HISTORY", "Action History", 231, 184, "Tahoma", 8,
                                            kHistoryControls};

namespace {
const DialogRegistration kActionHistoryRegistration(kActionHistoryTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CActionHistory>());
});
}  // namespace

CActionHistory::CActionHistory(QWidget* parent) : CCoolDialog(kActionHistoryTemplate, parent, MakeHistoryList) {
  m_removeCaption = false;
  // The window may be made smaller than its template; the list follows its size.
  setMinimumSize(120, 80);
  // Works from the selection, not the clicked item. A double click also sends a plain click first,
  // so the second jump normally finds the level already reached and ends in Undo(0).
  const auto jump = [this] {
    const QList<QTreeWidgetItem*> selected = List()->selectedItems();
    if (!selected.isEmpty()) JumpToRow(List()->indexOfTopLevelItem(selected.front()));
  };
  connect(List(), &QTreeWidget::itemClicked, this, jump);
  connect(List(), &QTreeWidget::itemDoubleClicked, this, jump);
}

CActionHistory::~CActionHistory() = default;

QTreeWidget* CActionHistory::List() const { return static_cast<QTreeWidget*>(Control(kListId)); }

bool CActionHistory::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  QTreeWidget* list = List();
  list->setColumnCount(3);
  list->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("Description"), QStringLiteral("Time")});
  list->setColumnWidth(0, 100);
  list->setColumnWidth(1, 200);
  list->setColumnWidth(2, 100);
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setSectionsMovable(true);
  Refill();
  return true;
}

void CActionHistory::Refill() {
  // Lets callers ask for a refill before the columns exist.
  if (!IsInitialised()) return;
  QTreeWidget* list = List();
  list->clear();
  // Checked after the clear, so that without an engine no old rows stay behind.
  if (editEngine == nullptr) return;
  const std::vector<UndoEntry> history = editEngine->GetUndoHistory();
  const int32_t position = editEngine->GetUndoCount();
  // The top also counts undone points that can be redone. With position 3 and top 5, rows 0 to 2
  // are ghosted, rows 3 and 4 are plain and row 2 is selected.
  const int32_t count = editEngine->GetUndoTop();
  const QPalette palette = list->palette();
  for (int32_t i = 0; i < count; ++i) {
    // A history shorter than the count is padded with blank entries, which keeps row numbers in
    // step with undo levels.
    const UndoEntry entry = i < int32_t(history.size()) ? history[std::size_t(i)] : UndoEntry{};
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, UndoActionName(entry.type));
    item->setText(1, QString::fromUtf16(entry.text));
    item->setText(2, HistoryTimeText(entry.time));
    const bool applied = i < position;
    item->setData(0, kAppliedRole, applied);
    if (applied) {
      // The "cut" state: drawn ghosted.
      for (int c = 0; c < 3; ++c) item->setForeground(c, palette.color(QPalette::Disabled, QPalette::Text));
    }
  }
  // At position 0 nothing is applied and no row is selected. Selecting in code does not emit
  // itemClicked, so this cannot start another jump.
  if (position >= 1 && position <= list->topLevelItemCount()) {
    QTreeWidgetItem* last = list->topLevelItem(position - 1);
    last->setSelected(true);
    list->setCurrentItem(last);
  }
}

void CActionHistory::JumpToRow(int row) {
  if (editEngine == nullptr || row < 0) return;
  const int32_t target = row + 1;
  if (mainFrame != nullptr) mainFrame->PauseDrawing();
  {
    // The count picks both direction and distance, so it is read under the same lock as the move
    // itself.
    AutoLockCS lock(editEngine->GetLock());
    if (editEngine->GetUndoCount() < target) {
      editEngine->GoToUndoLevel(target);
    } else {
      // From level 5, a click on row 1 gives target 2 and undoes 3 steps; from level 2, row 4
      // gives target 5 and takes the branch above.
      editEngine->Undo(editEngine->GetUndoCount() - target);
    }
  }
  if (mainFrame != nullptr) {
    // Refilled while drawing is still paused; the pause made before the jump has to be matched by
    // the resume below.
    mainFrame->RefillScrollers(false, 0);
    mainFrame->ResumeDrawing();
    mainFrame->ResyncTrackLights();
    mainFrame->UpdateTitleBar();
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  // Moves the ghosting and the selection to the new position.
  Refill();
}

void CActionHistory::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  // Keeps a 5 pixel margin on each side: a 300 by 200 window gives a 290 by 190 list.
  if (QTreeWidget* list = List()) {
    const QSize size = event->size();
    list->setGeometry(5, 5, size.width() - 10, size.height() - 10);
  }
}
