/*
 * Edits an export plug-in's ExportCompositionOptions record in a modal dialog: one of three radio
 * choices and a range check box. The constructor copies the record's choices into the dialog,
 * OnInitDialog puts the copies on the controls, and OnOK writes the controls back, so a cancelled
 * dialog leaves the record as it was. The record is held by pointer and has to outlive the dialog.
 * The track count is set between construction and OnInitDialog, which reads it.
 */
#include "gui/dialogs/ExportCompositionOptionsDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>

#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

using CompositionIds = ExportCompositionOptionsDlg;

// The first three check boxes become radio buttons through the id list the constructor hands to
// ProjectDialogControls. Between Range is two rows high and multi-line because OnInitDialog gives
// it a text with a line break.
constexpr ControlTemplate kCompositionExportControls[] = {
    {ControlKind::GroupBox, -1, "Export", 7, 5, 170, 50},
    {ControlKind::CheckBox, CompositionIds::kEntireProjectId, "Entire Project", 14, 16, 150, 10},
    {ControlKind::CheckBox, CompositionIds::kSelectedTracksId, "Selected Tracks", 14, 28, 150, 10},
    {ControlKind::CheckBox, CompositionIds::kSelectedClipsId, "Selected Clips", 14, 40, 150, 10},
    {ControlKind::CheckBox, CompositionIds::kBetweenRangeId, "Between Range", 14, 60, 160, 20, kControlMultiLine},
    {ControlKind::DefPushButton, 1, "OK", 73, 86, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 127, 86, 50, 14},
};

QString CompositionTimeText(const SAMPLE64& t) {
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

}  // namespace

const DialogTemplate kCompositionExportTemplate{"IDD_EXPORTCOMPOSITIONOPTIONS", "Export Composition Options", 184,
                                                107, "Tahoma", 8, kCompositionExportControls};

namespace {
const DialogRegistration kCompositionExportRegistration(kCompositionExportTemplate, [] {
  // Static, because the dialog keeps the pointer after this function has returned.
  static ExportCompositionOptions sample;
  auto dialog = std::make_unique<ExportCompositionOptionsDlg>(nullptr, &sample);
  dialog->selectedTrackCount = 3;
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

ExportCompositionOptionsDlg::ExportCompositionOptionsDlg(QWidget* parent, ExportCompositionOptions* options)
    : CCoolDialog(kCompositionExportTemplate, parent,
                  ProjectDialogControls({}, {kEntireProjectId, kSelectedTracksId, kSelectedClipsId})),
      m_options(options) {
  if (m_options != nullptr) {
    m_mode = ExportCompositionOptions::ClampMode(m_options->exportMode);
    m_between = m_options->betweenRange != 0;
  }
  m_modes = GroupRadioButtons(this, {kEntireProjectId, kSelectedTracksId, kSelectedClipsId});
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

ExportCompositionOptionsDlg::~ExportCompositionOptionsDlg() = default;

bool ExportCompositionOptionsDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The group is asked for a button by control id, so the three ids must stay consecutive in mode
  // order: mode 2 is 1806 + 2 = 1808, Selected Clips.
  m_modes->button(kEntireProjectId + m_mode)->setChecked(true);
  auto* between = static_cast<QCheckBox*>(Control(kBetweenRangeId));
  between->setChecked(m_between);
  if (m_options != nullptr) {
    between->setText(QStringLiteral("Between range:\n %1 to %2")
                         .arg(CompositionTimeText(m_options->rangeStart), CompositionTimeText(m_options->rangeEnd)));
  }
  if (selectedTrackCount != -1) {
    static_cast<QAbstractButton*>(Control(kSelectedTracksId))
        ->setText(QStringLiteral("Selected Audio Tracks: (%1)").arg(selectedTrackCount));
  }
  return true;
}

int32_t ExportCompositionOptionsDlg::Mode() const {
  // With no button checked, a negative CheckedRadio result gives a negative difference, which the
  // max turns into 0, the entire project.
  return ExportCompositionOptions::ClampMode(std::max(0, CheckedRadio(m_modes) - kEntireProjectId));
}

void ExportCompositionOptionsDlg::OnOK() {
  if (m_options != nullptr) {
    m_options->exportMode = Mode();
    m_options->betweenRange = static_cast<QCheckBox*>(Control(kBetweenRangeId))->isChecked() ? 1 : 0;
  }
  CCoolDialog::OnOK();
}

bool RunExportCompositionOptions(QWidget* parent, ExportCompositionOptions& options, int32_t selectedTrackCount) {
  ExportCompositionOptionsDlg dialog(parent, &options);
  dialog.selectedTrackCount = selectedTrackCount;
  return dialog.DoModal() == QDialog::Accepted;
}
