/*
 * Lists the program's debug flags in a table, narrowed by two text filters, and lets the user
 * switch them by check boxes. FillList rebuilds the table from SDebugsHolder and leaves each
 * flag's number in its row, and OnRowClicked uses that number to find the flag again. Changes go
 * into the flags at the click, without waiting for OK. When the dialog is resized, the controls
 * are placed from the geometry recorded in the constructor.
 */
#include "gui/dialogs/CSetupDebug.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>

#include "base/Log.h"
#include "base/SDebug.h"
#include "base/SDebugsHolder.h"
#include "platform/WinText.h"

namespace {

constexpr ControlTemplate kSetupDebugControls[] = {
    {ControlKind::ListCtrl, CSetupDebug::kListId, "", 7, 7, 446, 180},
    {ControlKind::Label, -1, "Name filter:", 7, 195, 42, 10},
    {ControlKind::Edit, CSetupDebug::kNameFilterId, "", 50, 193, 100, 12},
    {ControlKind::Label, -1, "Category filter:", 160, 195, 56, 10},
    {ControlKind::Edit, CSetupDebug::kCategoryFilterId, "", 218, 193, 100, 12},
    {ControlKind::PushButton, CSetupDebug::kResetId, "Reset", 403, 192, 50, 14},
    {ControlKind::DefPushButton, 1, "OK", 0, 0, 1, 1, kControlHidden},
    {ControlKind::PushButton, 2, "Cancel", 0, 0, 1, 1, kControlHidden},
};

const DialogTemplate kSetupDebugTemplate{"IDD_SETUP_DEBUG", "Debug", 460, 212, "Tahoma", 8, kSetupDebugControls};

// The sample lists the holder's own flag only, whatever flags the program links.
const DialogRegistration kSetupDebugRegistration(kSetupDebugTemplate, [] {
  auto dialog = std::make_unique<CSetupDebug>();
  // setText does not raise textEdited, so this filter takes hold when FillList next runs.
  dialog->NameFilter()->setText(QStringLiteral("Debug dump"));
  return std::unique_ptr<QDialog>(std::move(dialog));
});

QString FlagText(const char* text) { return QString::fromUtf8(text != nullptr ? text : ""); }

}  // namespace

CSetupDebug::CSetupDebug(QWidget* parent) : CCoolDialog(kSetupDebugTemplate, parent) {
  m_sizeKey = QStringLiteral("SetupDebug");
  m_keepPosition = true;
  m_keepSize = true;
  m_removeCaption = false;
  m_dragByClientArea = false;
  setSizeGripEnabled(true);
  // The size and rectangles as first laid out are the base for resizeEvent. Working from them, and
  // not from the last size, brings each control back to its place when the dialog returns to its
  // first size.
  m_initialSize = size();
  m_listRect = List()->geometry();
  m_resetRect = Control(kResetId)->geometry();
  m_nameRect = NameFilter()->geometry();
  m_categoryRect = CategoryFilter()->geometry();
  connect(NameFilter(), &QLineEdit::textEdited, this, [this] { FillList(); });
  connect(CategoryFilter(), &QLineEdit::textEdited, this, [this] { FillList(); });
  connect(static_cast<QPushButton*>(Control(kResetId)), &QAbstractButton::clicked, this, [this] { OnReset(); });
  connect(List(), &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item, int) { OnRowClicked(List()->indexOfTopLevelItem(item)); });
}

CSetupDebug::~CSetupDebug() = default;

QTreeWidget* CSetupDebug::List() const { return static_cast<QTreeWidget*>(Control(kListId)); }
QLineEdit* CSetupDebug::NameFilter() const { return static_cast<QLineEdit*>(Control(kNameFilterId)); }
QLineEdit* CSetupDebug::CategoryFilter() const { return static_cast<QLineEdit*>(Control(kCategoryFilterId)); }

bool CSetupDebug::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  SDebugsHolder::Get().DumpToLog();
  QTreeWidget* list = List();
  list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Comment"), QStringLiteral("Dbg out"),
                         QStringLiteral("To Dbger"), QStringLiteral("Category")});
  const int widths[] = {150, 330, 60, 60, 60};
  for (int c = 0; c < 5; ++c) list->setColumnWidth(c, widths[c]);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));  // grid lines
  FillList();
  return true;
}

// A flag must pass both filters; each looks for its text anywhere in the name or category,
// ignoring case, and an empty filter lets everything through. Hidden flags are left out whatever
// the filters say.
void CSetupDebug::FillList() {
  QTreeWidget* list = List();
  list->setUpdatesEnabled(false);
  list->clear();
  const QString name = NameFilter()->text().toLower();
  const QString category = CategoryFilter()->text().toLower();
  SDebugsHolder& holder = SDebugsHolder::Get();
  for (int i = 0; i < holder.GetCount(); ++i) {
    const SDebug* flag = holder.GetDebug(i);
    if (flag == nullptr || flag->IsHidden()) continue;
    const QString flagName = FlagText(flag->GetName());
    const QString flagCategory = QString::fromStdU16String(flag->GetCategoryName());
    if (!name.isEmpty() && !flagName.toLower().contains(name)) continue;
    if (!category.isEmpty() && !flagCategory.toLower().contains(category)) continue;
    auto* item = new QTreeWidgetItem(list);
    item->setText(kNameColumn, flagName);
    item->setText(kCommentColumn, FlagText(flag->GetDescription()).left(64));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Any level other than 0 shows as checked, so the box does not tell level 1 from a higher one.
    item->setCheckState(kOutputColumn, flag->GetLevel() != 0 ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(kDebuggerColumn, flag->GetDebuggerOutput() ? Qt::Checked : Qt::Unchecked);
    item->setText(kCategoryColumn, flagCategory);
    // Filtered and hidden flags leave gaps, so a row's place does not give the flag's number. The
    // third visible row may hold flag 8, and only this stored value tells.
    item->setData(kNameColumn, Qt::UserRole, flag->GetIndex());
  }
  list->setUpdatesEnabled(true);
}

// Flag numbers start at 1, so 0 can stand for a row that does not exist.
int CSetupDebug::RowFlagNumber(int row) const {
  const QTreeWidgetItem* item = List()->topLevelItem(row);
  return item != nullptr ? item->data(kNameColumn, Qt::UserRole).toInt() : 0;
}

// A click anywhere in the row comes here and applies both check boxes, whichever column was hit.
void CSetupDebug::OnRowClicked(int row) {
  const QTreeWidgetItem* item = List()->topLevelItem(row);
  if (item == nullptr) return;
  const int number = RowFlagNumber(row);
  // The stored number counts from 1 and GetDebug from 0: number 8 is fetched as 7.
  SDebug* flag = number >= 1 ? SDebugsHolder::Get().GetDebug(number - 1) : nullptr;
  if (flag == nullptr) {
    LogMessage("CSetupDebug::OnBnClickedOk - somehow the list of SDebug's and the actual number of SDebugs got "
               "out of step");
    return;
  }
  const bool output = item->checkState(kOutputColumn) == Qt::Checked;
  // A flag switched on keeps a level it already had above 1.
  if (!output) {
    flag->SetLevel(0);
  } else if (flag->GetLevel() == 0) {
    flag->SetLevel(1);
  }
  flag->SetDebuggerOutput(item->checkState(kDebuggerColumn) == Qt::Checked);
}

void CSetupDebug::OnReset() {
  // The flags change behind the table, so it must be filled again; the filters stay in force.
  SDebugsHolder::Get().ResetAllToDefaults();
  List()->clear();
  FillList();
}

void CSetupDebug::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  // An empty size means the constructor has not yet recorded the first layout, so there is nothing
  // to place from.
  if (m_initialSize.isEmpty()) return;
  const int dx = width() - m_initialSize.width(), dy = height() - m_initialSize.height();
  // The list takes up the whole change in size but never shrinks below about half its first size:
  // at 800 wide, a dialog 500 narrower takes only 400 off. The Reset button follows the bottom
  // right corner, while the filters move only up and down.
  List()->setGeometry(m_listRect.adjusted(0, 0, std::max(dx, -m_listRect.width() / 2), std::max(dy, -m_listRect.height() / 2)));
  Control(kResetId)->setGeometry(m_resetRect.translated(dx, dy));
  NameFilter()->setGeometry(m_nameRect.translated(0, dy));
  CategoryFilter()->setGeometry(m_categoryRect.translated(0, dy));
}
