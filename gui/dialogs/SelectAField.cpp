/*
 * Shows column names in a list and returns the position of the one picked. SetChoices stores the
 * names and ApplyFilter rebuilds the rows from them; each row carries its index in the full list,
 * so the answer stays right when filtering hides some names. UpdateOk ties the OK button to the
 * selection after every rebuild and selection change. Ask wraps the whole exchange for callers
 * that only need the result.
 */
#include "gui/dialogs/SelectAField.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

constexpr ControlTemplate kSelectAFieldControls[] = {
    {ControlKind::Label, SelectAField::kPromptId, "Please select this field then click OK.", 7, 7, 160, 9},
    {ControlKind::Edit, SelectAField::kFilterId, "", 7, 19, 160, 12, kControlDisabled},
    {ControlKind::ListBox, SelectAField::kListId, "", 7, 35, 160, 100},
    {ControlKind::DefPushButton, 1, "OK", 63, 141, 50, 14, kControlDisabled},
    {ControlKind::PushButton, 2, "Cancel", 117, 141, 50, 14},
};

const DialogTemplate kSelectAFieldTemplate{"IDD_SELECTAFIELD", "Select a field", 174, 162, "Tahoma", 8,
                                           kSelectAFieldControls};

const DialogRegistration kSelectAFieldRegistration(kSelectAFieldTemplate, [] {
  auto dialog = std::make_unique<SelectAField>();
  dialog->SetChoices("Which field is the CD ?", {"CDNAME", "CDNUMBER", "TRACK", "DESCRIPTION"});
  return std::unique_ptr<QDialog>(std::move(dialog));
});

}  // namespace

SelectAField::SelectAField(QWidget* parent) : CCoolDialog(kSelectAFieldTemplate, parent) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(List(), &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  // textEdited reports typing only, so text set from code does not refilter; such a caller has to
  // run ApplyFilter itself.
  connect(static_cast<QLineEdit*>(Control(kFilterId)), &QLineEdit::textEdited, this, [this] { ApplyFilter(); });
}

SelectAField::~SelectAField() = default;

QListWidget* SelectAField::List() const { return static_cast<QListWidget*>(Control(kListId)); }

void SelectAField::SetChoices(const std::string& question, const std::vector<std::string>& columns,
                              bool filterEnabled) {
  setWindowTitle(QString::fromStdString(question));
  m_columns = columns;
  // Must precede ApplyFilter, which ignores the text of a disabled filter box.
  Control(kFilterId)->setEnabled(filterEnabled);
  ApplyFilter();
}

bool SelectAField::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  ApplyFilter();
  return true;
}

void SelectAField::ApplyFilter() {
  QListWidget* list = List();
  list->clear();
  const auto* filterBox = static_cast<QLineEdit*>(Control(kFilterId));
  const QString filter = filterBox->isEnabled() ? filterBox->text().toUpper() : QString();
  for (std::size_t i = 0; i < m_columns.size(); ++i) {
    const QString name = QString::fromStdString(m_columns[i]);
    // Both sides are in upper case, so "num" keeps CDNUMBER and drops TRACK.
    if (!filter.isEmpty() && !name.toUpper().contains(filter)) continue;
    auto* item = new QListWidgetItem(name, list);
    item->setData(Qt::UserRole, int(i));
  }
  // Clearing the list drops the selection, so the button is brought up to date here too.
  UpdateOk();
}

void SelectAField::UpdateOk() { Control(1)->setEnabled(!List()->selectedItems().isEmpty()); }

void SelectAField::OnOK() {
  const QList<QListWidgetItem*> selected = List()->selectedItems();
  // Without a selection the dialog stays open and m_chosen is unchanged.
  if (selected.isEmpty()) return;
  // With "num" typed CDNUMBER is row 0, yet the stored value gives 1, its place in m_columns.
  m_chosen = selected.front()->data(Qt::UserRole).toInt();
  CCoolDialog::OnOK();
}

void SelectAField::OnCancel() {
  m_chosen = -1;
  CCoolDialog::OnCancel();
}

int SelectAField::Ask(QWidget* parent, const std::string& question, const std::vector<std::string>& columns) {
  SelectAField dialog(parent);
  dialog.SetChoices(question, columns);
  return dialog.DoModal() == QDialog::Accepted ? dialog.Chosen() : -1;
}
