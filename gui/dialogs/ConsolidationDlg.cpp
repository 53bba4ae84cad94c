/*
 * Edits a caller's consolidation record in a modal-style form built from a control table. The
 * record is held by reference: OnInitDialog copies it into the controls, and nothing goes back
 * until OnOK, so Cancel leaves it as it was. The handle lengths are text in the record and numbers
 * in the fields, converted on the way in and on the way out. OnInitDialog has to run before OnOK,
 * because it gives the two number fields their range and starting value.
 */
#include "gui/dialogs/ConsolidationDlg.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/CustomEditField.h"
#include "runtime/ConfigSections.h"

namespace {

using ConsolidationIds = ConsolidationDlg;

constexpr ControlTemplate kConsolidationControls[] = {
    {ControlKind::CheckBox, ConsolidationIds::kSelectedOnlyId, "Selected Clips Only", 14, 10, 120, 10, kControlHidden},
    {ControlKind::GroupBox, -1, "Handles", 7, 26, 202, 50},
    {ControlKind::CheckBox, ConsolidationIds::kHandlesId, "Enable Handles", 14, 38, 90, 10},
    {ControlKind::Label, -1, "Head", 14, 56, 22, 10},
    {ControlKind::Edit, ConsolidationIds::kHeadId, "", 38, 54, 50, 14},
    {ControlKind::Label, -1, "Tail", 106, 56, 22, 10},
    {ControlKind::Edit, ConsolidationIds::kTailId, "", 130, 54, 50, 14},
    {ControlKind::Label, -1, "seconds", 184, 56, 24, 10},
    {ControlKind::DefPushButton, 1, "OK", 104, 86, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 159, 86, 50, 14},
};

// Field() casts the head and tail controls to CustomEditField without a check, so both ids must be
// created here as that type.
QWidget* MakeHandleFields(const ControlTemplate& c, QWidget* parent) {
  if (c.id == ConsolidationIds::kHeadId || c.id == ConsolidationIds::kTailId) {
    return new CustomEditField(CustomEditField::kReal, parent);
  }
  return nullptr;
}

// Spaces around the number are ignored, so " 2.5 " gives 2.5, while empty or non-numeric text
// gives 1.0. The range is not applied here: "0.05" comes back as 0.05.
double HandleSeconds(const std::u16string& text) {
  bool number = false;
  const double value = QtText(text).trimmed().toDouble(&number);
  return number ? value : 1.0;
}

}  // namespace

const DialogTemplate kConsolidationTemplate{"IDD_CONSOLIDATION_DLG", "Consolodate options", 216, 107, "Tahoma", 8,
                                            kConsolidationControls};

namespace {
const DialogRegistration kConsolidationRegistration(kConsolidationTemplate, [] {
  // Static because the dialog keeps a reference to the record after this function returns. The
  // values are set again on each call, since OnOK may have changed them.
  static ConsolidationConfig sample;
  sample.useConsolidation = true;
  sample.headHandleSeconds = u"1";
  sample.tailHandleSeconds = u"2.5";
  return std::unique_ptr<QDialog>(std::make_unique<ConsolidationDlg>(sample, QStringLiteral("Localize Audio"), true));
});
}  // namespace

ConsolidationDlg::ConsolidationDlg(ConsolidationConfig& record, const QString& title, bool showSelectedOnly,
                                   QWidget* parent)
    : CCoolDialog(kConsolidationTemplate, parent, MakeHandleFields),
      m_record(record),
      m_title(title),
      m_showSelectedOnly(showSelectedOnly) {
  // The clicked signal comes from the user and not from setChecked, which is why OnInitDialog
  // calls UpdateHandleFields itself.
  connect(static_cast<QCheckBox*>(Control(kHandlesId)), &QAbstractButton::clicked, this,
          [this] { UpdateHandleFields(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

ConsolidationDlg::~ConsolidationDlg() = default;

CustomEditField* ConsolidationDlg::Field(int id) const { return static_cast<CustomEditField*>(Control(id)); }

bool ConsolidationDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  if (!m_title.isEmpty()) setWindowTitle(m_title);
  auto* selected = static_cast<QCheckBox*>(Control(kSelectedOnlyId));
  selected->setVisible(m_showSelectedOnly);
  selected->setChecked(m_record.selectedClipsOnly);
  static_cast<QCheckBox*>(Control(kHandlesId))->setChecked(m_record.useConsolidation);
  Field(kHeadId)->SetupReal(kMinimumHandle, kMaximumHandle, HandleSeconds(m_record.headHandleSeconds));
  Field(kTailId)->SetupReal(kMinimumHandle, kMaximumHandle, HandleSeconds(m_record.tailHandleSeconds));
  UpdateHandleFields();
  return true;
}

void ConsolidationDlg::UpdateHandleFields() {
  const bool on = static_cast<QCheckBox*>(Control(kHandlesId))->isChecked();
  Field(kHeadId)->setEnabled(on);
  Field(kTailId)->setEnabled(on);
}

void ConsolidationDlg::OnOK() {
  // Both fields are parsed and committed before their values are read below, even when handles are
  // switched off, so the lengths are stored either way.
  for (const int id : {kHeadId, kTailId}) {
    Field(id)->ParseText();
    Field(id)->Commit();
  }
  // When the box is hidden it still holds the state loaded from the record, so the caller's value
  // is written back unchanged.
  m_record.selectedClipsOnly = static_cast<QCheckBox*>(Control(kSelectedOnlyId))->isChecked();
  m_record.useConsolidation = static_cast<QCheckBox*>(Control(kHandlesId))->isChecked();
  m_record.headHandleSeconds = WideText(FormatNumber("%f", Field(kHeadId)->GetClampedValue()));
  m_record.tailHandleSeconds = WideText(FormatNumber("%f", Field(kTailId)->GetClampedValue()));
  CCoolDialog::OnOK();
}
