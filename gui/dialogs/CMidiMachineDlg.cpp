/*
 * Drives the lamps from the machine's state on each refresh and opens the two sub-dialogs from
 * button commands. Commands not handled here go on to CMachineDialog.
 */
#include "gui/dialogs/CMidiMachineDlg.h"

#include "engines/VMachine.h"
#include "gui/dialogs/CMachineConfigDlg.h"
#include "gui/dialogs/CMidiArmingDialog.h"

CMidiMachineDlg::CMidiMachineDlg(QWidget* parent) : CMachineDialog(parent) {
  SetSkinFile(u"MIDIMachine.gix");
  SetPortKind(2);
}

void CMidiMachineDlg::RefreshStatus(bool dropInArmed) {
  if (m_machine) {
    VMachine& m = *m_machine;
    // A recording machine holds the lamps steady; otherwise they follow the blink phase.
    const bool blink = BlinkPhase() || m.IsRecording();
    const bool enabled = m.GetUserValue() != 1;  // 1: "Preview"
    for (int track = 0; track < kTracks; ++track) {
      SetLamp(kFirstTrackLamp + track, enabled && blink && m.IsTrackArmed(track));
    }
    SetLamp(1028, blink && m.AreTracksArmed());
    SetLamp(kTimecodeLamp, m.IsReceivingTimecode());
    // The MIDI slave measures no timecode delay of its own yet: its text stays empty.
  }
  CMachineDialog::RefreshStatus(dropInArmed);
}

void CMidiMachineDlg::OnCommand(int id) {
  if (!m_machine) {
    CMachineDialog::OnCommand(id);
    return;
  }
  if (id == 1009) {
    // Taken before the dialog runs, because the dialog works on the same machine and the changes
    // are found by comparison.
    const MachineSettings before = m_machine->GetSettings();
    CMachineConfigDlg settings(window());
    settings.SetMachine(m_machine);
    if (settings.RunDynamicDialog(window()) != kIdOk) return;
    const MachineSettings after = m_machine->GetSettings();
    // Sets the connection it already has, so that it is applied again under the new kernel mode.
    if (after.kernelMode != before.kernelMode) m_machine->SetConnection(m_machine->GetConnection());
    // Compared as strings, by content. A new pictures folder asks the rack for a rebuild;
    // otherwise refreshing the texts is enough.
    if (std::u16string(after.picturesFolder) != std::u16string(before.picturesFolder)) {
      SendToRack(kRebuild);
    } else {
      RefreshTexts();
    }
    return;
  }
  if (id == 1054) {
    CMidiArmingDialog arming(window());
    arming.SetMachine(m_machine);
    arming.RunDynamicDialog(window());
    return;
  }
  if (id >= kFirstTrackLamp && id < kFirstTrackLamp + kTracks) return;  // lamps only
  CMachineDialog::OnCommand(id);
}
