/*
 * Shows three import choices in a dialog and writes them back to the caller's record when OK is
 * pressed. OnInitDialog fills the controls from a copy of the record; OnOK is the one place that
 * writes through m_options, so a cancel leaves the record alone. A signed time offset is split
 * into a magnitude and a sign for the edit field and joined again on OK. Two entry functions run
 * the dialog, one on the record and one on plain values.
 */
#include "gui/dialogs/ImportCompositionOptionsDlg.h"
#include "gui/dialogs/ImportCompositionOffsets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <memory>

#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/views/SMPTEEdit.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

using CompositionImportIds = ImportCompositionOptionsDlg;

constexpr ControlTemplate kCompositionImportControls[] = {
    {ControlKind::GroupBox, -1, "Offset", 7, 5, 150, 48},
    {ControlKind::Label, -1, "Timecode", 14, 18, 40, 10},
    {ControlKind::Edit, CompositionImportIds::kTimecodeId, "", 56, 16, 94, 13},
    {ControlKind::Label, -1, "Track", 14, 36, 40, 10},
    {ControlKind::Edit, CompositionImportIds::kTrackId, "", 56, 34, 94, 14},
    {ControlKind::GroupBox, CompositionImportIds::kAdvancedGroupId, "Nuendo (Advanced)", 7, 57, 150, 26},
    {ControlKind::CheckBox, CompositionImportIds::kRemapId, "Remap Stereo Source Clips", 14, 68, 136, 10},
    {ControlKind::DefPushButton, 1, "OK", 53, 90, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 107, 90, 50, 14},
};

// A null result hands the control on to the list factory in CompositionImportFactory.
QWidget* MakeCompositionImportControl(const ControlTemplate& c, QWidget* parent) {
  if (c.id == CompositionImportIds::kTimecodeId) return new SMPTEEdit(parent);
  return nullptr;
}

ControlFactory CompositionImportFactory() {
  const ControlFactory lists = ProjectDialogControls({CompositionImportIds::kTrackId}, {},
                                                     {CompositionImportIds::kTrackId});
  // The list factory is captured by value, because the returned function is used after this one
  // has ended.
  return [lists](const ControlTemplate& c, QWidget* parent) -> QWidget* {
    if (QWidget* w = MakeCompositionImportControl(c, parent)) return w;
    return lists(c, parent);
  };
}

}  // namespace

// Stands above the registration that takes it as an argument, since objects in one file are
// initialised from top to bottom.
const DialogTemplate kCompositionImportTemplate{"338", "Import Options", 164, 111, "Tahoma", 8,
                                                kCompositionImportControls};

namespace {
const DialogRegistration kCompositionImportRegistration(kCompositionImportTemplate, [] {
  // The dialog keeps the pointer it is given, so the sample is static and outlives it. The fixed
  // count of 48 keeps OnInitDialog from asking the studio model.
  static ImportCompositionOptions sample;
  auto dialog = std::make_unique<ImportCompositionOptionsDlg>(&sample);
  dialog->trackCount = 48;
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

ImportCompositionOptionsDlg::ImportCompositionOptionsDlg(ImportCompositionOptions* options, QWidget* parent)
    : CCoolDialog(kCompositionImportTemplate, parent, CompositionImportFactory()), m_options(options) {
  // The casts are unchecked: ids 1 and 2 must stay push buttons in the template.
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

ImportCompositionOptionsDlg::~ImportCompositionOptionsDlg() = default;

SMPTEEdit* ImportCompositionOptionsDlg::Timecode() const { return static_cast<SMPTEEdit*>(Control(kTimecodeId)); }
QComboBox* ImportCompositionOptionsDlg::Tracks() const { return static_cast<QComboBox*>(Control(kTrackId)); }

bool ImportCompositionOptionsDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  ImportCompositionOptions shown;
  // Without a record the dialog shows the defaults, and OnOK stores nothing.
  if (m_options != nullptr) shown = *m_options;
  static_cast<QCheckBox*>(Control(kRemapId))->setChecked(shown.stereoExpand);
  bool negative = false;
  const SAMPLE64 magnitude = ImportCompositionOptions::OffsetMagnitude(shown.timeOffset, negative);
  Timecode()->SetValue(SMPTEEdit::kSignMayBeTyped, magnitude);
  Timecode()->SetSignMode(negative ? SMPTEEdit::kNegative : SMPTEEdit::kNoSign);
  int32_t tracks = trackCount;
  // A negative count means that the caller set none; a studio that has not started counts as 0
  // tracks.
  if (tracks < 0) {
    StudioModel& model = StudioModel::Instance();
    tracks = model.IsStarted() ? model.GetIntParameter(studio::MT_SYSTEM, 0, studio::NUMBER_AUDIO_TRACKS) : 0;
  }
  QComboBox* list = Tracks();
  list->clear();
  for (const int32_t offset : ImportCompositionOptions::TrackOffsetChoices(tracks)) {
    list->addItem(QString::number(offset));
  }
  // A nonzero offset goes in as edit text, so it need not be among the choices offered. Zero
  // selects the first choice if there is one.
  if (shown.trackOffset != 0) {
    list->setEditText(QString::number(shown.trackOffset));
  } else if (list->count() > 0) {
    list->setCurrentIndex(0);
  } else {
    list->setEditText(QString());
  }
  if (!AllowStereoRemap) {
    Control(kRemapId)->setEnabled(false);
    Control(kAdvancedGroupId)->setEnabled(false);
  }
  return true;
}

void ImportCompositionOptionsDlg::OnOK() {
  SMPTEEdit* timecode = Timecode();
  // Parse runs before the value and sign are read below, so that they reflect the text in the
  // field.
  timecode->Parse();
  const QString trackText = Tracks()->currentText();
  if (m_options != nullptr) {
    m_options->stereoExpand = static_cast<QCheckBox*>(Control(kRemapId))->isChecked();
    m_options->trackOffset = ImportCompositionOptions::ParseTrackOffset(WideText(trackText));
    m_options->timeOffset = ImportCompositionOptions::OffsetFromField(
        timecode->GetValue(), timecode->GetSignMode() == SMPTEEdit::kNegative);
  }
  char16_t text[64] = {};
  // The time domain pointer must be set by now, as it is dereferenced here. The sign mode is not
  // part of the logged time.
  FormatTimeString(timecode->GetValue(), text, *g_pTimeDomain, true);
  LogMessageW(u"offset = %s %s", text, WideText(trackText).c_str());
  CCoolDialog::OnOK();
}

bool RunImportCompositionOptions(QWidget* parent, ImportCompositionOptions& options, bool allowStereoRemap) {
  ImportCompositionOptionsDlg dialog(&options, parent);
  dialog.AllowStereoRemap = allowStereoRemap;
  return dialog.DoModal() == QDialog::Accepted;
}

bool RunImportCompositionOffsets(QWidget* parent, bool& stereoExpand, int32_t& trackOffset, SAMPLE64& timeOffset,
                                 bool allowStereoRemap) {
  // The dialog works on a local record, and the three references are written only after OK.
  ImportCompositionOptions options;
  options.stereoExpand = stereoExpand;
  options.trackOffset = trackOffset;
  options.timeOffset = timeOffset;
  if (!RunImportCompositionOptions(parent, options, allowStereoRemap)) return false;
  stereoExpand = options.stereoExpand;
  trackOffset = options.trackOffset;
  timeOffset = options.timeOffset;
  return true;
}
