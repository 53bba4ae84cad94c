/*
 * Edits a working copy of the card set-up: OnInitDialog loads the settings into m_values and the
 * controls, and OnOK checks the fields against the card before it applies them. The constructor
 * picks that card and holds it for the dialog's life, while its counts are read at each OK. A
 * failed check or a reported error in applying keeps the dialog open.
 */
#include "gui/dialogs/MykerinosPropDlg.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>

#include "base/VException.h"
#include "engines/MykerinosEngine.h"
#include "platform/DspCard.h"
#include "runtime/ConfigSection.h"
#include "runtime/VUI.h"

namespace {

// Each row gives left, top, width and height after the text; Cancel ends at 165 + 50 = 215, which
// leaves 7 of the width of 222.
constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, -1, "Number of Inputs used", 7, 9, 100, 10},
    {ControlKind::Edit, MykerinosPropDlg::kInputsId, "", 110, 7, 40, 14},
    {ControlKind::Label, -1, "Number of Outputs used", 7, 27, 100, 10},
    {ControlKind::Edit, MykerinosPropDlg::kOutputsId, "", 110, 25, 40, 14},
    {ControlKind::Label, -1, "Maximum Virtual Tracks", 7, 45, 100, 10},
    {ControlKind::Edit, MykerinosPropDlg::kMaxVirtualTracksId, "", 110, 43, 40, 14},
    {ControlKind::Label, -1, "Peak Load(%)", 7, 63, 100, 10},
    {ControlKind::Edit, MykerinosPropDlg::kPeakLoadId, "", 110, 61, 40, 14, kControlReadOnly | kControlDisabled},
    {ControlKind::PushButton, MykerinosPropDlg::kGetPeakLoadId, "Get Peak Load", 155, 61, 60, 14, kControlDisabled},
    {ControlKind::PushButton, MykerinosPropDlg::kConfigureBuffersId, "Configure Buffers", 155, 7, 60, 14,
     kControlDisabled},
    {ControlKind::GroupBox, -1, "Sync Source", 7, 82, 208, 66},
    {ControlKind::CheckBox, 1124, "Internal", 15, 94, 90, 10},
    {ControlKind::CheckBox, 1125, "Video Sync", 15, 107, 90, 10},
    {ControlKind::CheckBox, 1126, "Word Clock", 15, 120, 90, 10},
    {ControlKind::CheckBox, 1127, "Audio", 15, 133, 90, 10},
    {ControlKind::CheckBox, 1128, "AES 12(Adiana)", 110, 94, 100, 10},
    {ControlKind::CheckBox, 1129, "AES 34(Adiana)", 110, 107, 100, 10},
    {ControlKind::CheckBox, 1130, "AES REF(Adiana)", 110, 120, 100, 10},
    {ControlKind::CheckBox, 1131, "WordClock(Adiana)", 110, 133, 100, 10},
    {ControlKind::DefPushButton, 1, "OK", 110, 155, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 165, 155, 50, 14},
};

/// The sync-source choices are radio buttons.
QWidget* MakeRadioButtons(const ControlTemplate& c, QWidget* parent) {
  // Ids 1124 to 1131 are listed as check boxes but made as radio buttons, which Qt keeps exclusive
  // under one parent; null leaves the other controls to the dialog's usual making.
  if (c.id >= 1124 && c.id <= 1131) return new QRadioButton(QString::fromUtf8(c.text), parent);
  return nullptr;
}

QLineEdit* Field(const CCoolDialog& dialog, int id) { return static_cast<QLineEdit*>(dialog.Control(id)); }

}  // namespace

const DialogTemplate kMykerinosPropsTemplate{"IDD_MYKERINOS_PROPS", "Mykerinos Properties", 222, 176, "Tahoma", 8,
                                             kControls};

namespace {
// Comes after the template, since globals of one source file are built in the order they stand. A
// null engine makes the dialog use the simulated card.
const DialogRegistration kRegistration(kMykerinosPropsTemplate, [] {
  auto dialog = std::make_unique<MykerinosPropDlg>(Ptr<VAVEngine>());
  dialog->OnInitDialog();
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

MykerinosPropDlg::MykerinosPropDlg(const Ptr<VAVEngine>& engine, QWidget* parent)
    : CCoolDialog(kMykerinosPropsTemplate, parent, MakeRadioButtons), m_engine(engine) {
  // The cast gives null for a null engine or one of another kind, and m_card then stays empty for
  // the fallback below.
  if (auto* card = dynamic_cast<MykerinosEngine*>(m_engine.get())) m_card = card->GetCard();
  if (!m_card) {
    // The card of the settings, asked only for what it has.
    ConfigSection section(u"Simulated Card");
    plat::SimDspCardSetup setup;
    setup.board = section.Int(u"Board", 1) != 0;
    setup.host = section.Int(u"Host", 0) != 0;
    setup.daughterCard = section.Int(u"Daughter Card", 1) != 0;
    m_card = std::make_shared<plat::SimDspCard>(setup);
  }
  connect(static_cast<QAbstractButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QAbstractButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

MykerinosPropDlg::~MykerinosPropDlg() = default;

bool MykerinosPropDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_values.Load();
  Field(*this, kInputsId)->setText(QString::number(m_values.inputs));
  Field(*this, kOutputsId)->setText(QString::number(m_values.outputs));
  Field(*this, kMaxVirtualTracksId)->setText(QString::number(m_values.maxVirtualTracks));
  Field(*this, kPeakLoadId)->setText(QString::number(m_values.peakLoad));
  // If the stored sync source raises a non-fatal error, it is reported and the dialog still opens,
  // with the numbers already filled in.
  try {
    static_cast<QAbstractButton*>(Control(MykerinosSetupValues::ButtonOfSyncSource(m_values.syncSource)))
        ->setChecked(true);
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
  }
  return true;
}

bool MykerinosPropDlg::ReadField(int id, int32_t most, int32_t* value) {
  bool ok = false;
  const int number = Field(*this, id)->text().trimmed().toInt(&ok);
  // Empty text fails the conversion and is refused like a number out of range. With a limit of 8,
  // both 0 and 8 pass and 9 does not; on refusal the caller's value is left alone.
  if (!ok || number < 0 || number > most) {
    UserMessage(u"Please enter an integer between 0 and %d.", most);
    Field(*this, id)->setFocus();
    return false;
  }
  *value = number;
  return true;
}

void MykerinosPropDlg::OnOK() {
  const int32_t liveInputs = m_card ? int32_t(m_card->LiveInputs()) : 0;
  const int32_t liveOutputs = m_card ? int32_t(m_card->LiveOutputs()) : 0;
  const int32_t streams = m_card ? int32_t(m_card->PlayStreams()) : 0;
  // The fields are read in turn and the first bad one stops the chain, so the user sees one
  // message at a time. Accepted numbers are in m_values already, but Apply has not yet been
  // called.
  if (!ReadField(kInputsId, liveInputs, &m_values.inputs) || !ReadField(kOutputsId, liveOutputs, &m_values.outputs) ||
      !ReadField(kMaxVirtualTracksId, streams, &m_values.maxVirtualTracks)) {
    return;
  }
  int32_t checked = 0;
  for (const MykerinosSetupValues::SyncSource& s : MykerinosSetupValues::SyncSources()) {
    if (static_cast<QAbstractButton*>(Control(s.button))->isChecked()) checked = s.button;
  }
  try {
    m_values.Apply(checked);
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
    // Leaves the dialog open, so the entries can be changed and OK tried again.
    return;
  }
  CCoolDialog::OnOK();
}
