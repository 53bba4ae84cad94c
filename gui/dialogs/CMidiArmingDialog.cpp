/*
 * Ties consecutive check box ids to track numbers, so id 1123 is track 0 and id 1146 is track 23.
 * OnInitDialog loads the machine's state into the boxes, and OnCommand writes a clicked box
 * straight back.
 */
#include "gui/dialogs/CMidiArmingDialog.h"

#include <QCheckBox>

#include "engines/VMachine.h"

CMidiArmingDialog::CMidiArmingDialog(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"MidiArming.gix"); }

bool CMidiArmingDialog::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  // Without a machine the boxes keep their initial state.
  if (!m_machine) return loaded;
  for (int track = 0; track < kTracks; ++track) {
    if (auto* check = GetControlAs<QCheckBox>(kFirstCheck + track)) check->setChecked(m_machine->IsRecordPresetTrack(track));
  }
  return loaded;
}

void CMidiArmingDialog::OnCommand(int id) {
  if (m_machine && id >= kFirstCheck && id <= kFirstCheck + kTracks) {
    auto* check = GetControlAs<QCheckBox>(id);
    m_machine->SetRecordPresetTrack(id - kFirstCheck, check != nullptr && check->isChecked(), true);
    return;
  }
  if (id == kIdOk || id == kIdCancel) CMachineDialog::OnCommand(id);
}
