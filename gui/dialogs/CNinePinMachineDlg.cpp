#include "gui/dialogs/CNinePinMachineDlg.h"

#include "engines/VMachine.h"
#include "gui/dialogs/CArmingDialog.h"
#include "gui/dialogs/CMachineConfigDlg.h"
#include "gui/dialogs/CSlaveTypeDlg.h"
#include "runtime/VUI.h"
#include "platform/WinText.h"

CNinePinMachineDlg::CNinePinMachineDlg(QWidget* parent) : CMachineDialog(parent) {
  SetSkinFile(u"NinePinMachine.gix");
}

void CNinePinMachineDlg::RefreshStatus(bool dropInArmed) {
  CMachineDialog::RefreshStatus(dropInArmed);
  if (!m_machine) return;
  VMachine& m = *m_machine;
  const bool shows = BlinkingLampShows(BlinkPhase(), m.IsRecording());
  SetLamp(1065, m.IsIndicator8());
  SetLamp(1066, m.IsIndicator6());
  SetLamp(1067, m.IsIndicator7());
  SetLamp(1069, m.IsIndicator4());
  SetLamp(1070, m.IsIndicator3());
  for (int track = 0; track < 4; ++track) SetLamp(1071 + track, shows && m.IsMachineTrackPreset(track));
  SetLamp(1075, shows && m.GetPresetFlag());
  SetLamp(1076, m.IsIndicator2());
  SetLamp(1077, m.IsIndicator1());
  const bool tracksEnabled = m.GetUserValue() != 1;
  for (int track = 0; track < 48; ++track) {
    if (GetControl(9001 + track) == nullptr) continue;
    SetLamp(9001 + track, shows && tracksEnabled && m.IsTrackArmed(track));
  }
  SetLamp(1086, m.IsServoLocked());
  SetLamp(1087, m.IsLocal());
  SetLamp(1088, m.IsIndicator5());
  SetText(1010, m.IsIndicator9() ? u"TOT" : m.IsIndicator10() ? u"EOT" : m.IsIndicator11() ? u"NEOT" : u"");
  SetLamp(1028, shows && m.AreTracksArmed());
  SetLamp(1201, shows && m.IsRehearse());
}

void CNinePinMachineDlg::RunMachineSettings() {
  const MachineSettings before = m_machine->GetSettings();
  CMachineConfigDlg settings(window());
  settings.SetMachine(m_machine);
  if (settings.RunDynamicDialog(window()) != kIdOk) return;
  const MachineSettings after = m_machine->GetSettings();
  if (after.kernelMode != before.kernelMode) m_machine->SetConnection(m_machine->GetConnection());
  if (std::u16string(after.picturesFolder) != std::u16string(before.picturesFolder) ||
      after.trackLayout != before.trackLayout) {
    SendToRack(kRebuild);
  } else {
    RefreshTexts();
  }
}

void CNinePinMachineDlg::OnCommand(int id) {
  if (!m_machine) {
    CMachineDialog::OnCommand(id);
    return;
  }
  switch (id) {
    case 1009:
      RunMachineSettings();
      return;
    case 1054: {
      CArmingDialog arming(window());
      arming.SetMachine(m_machine);
      arming.RunDynamicDialog(window());
      return;
    }
    case 1022:
      if (std::string(m_machine->GetTypeName()) == "Sony 9-Pin Master") {
        CSlaveTypeDlg slaveType(window());
        slaveType.SetMachine(m_machine);
        if (slaveType.RunDynamicDialog(window()) == kIdOk) SendToRack(kRackChanged);
        RefreshTexts();
      }
      return;
    case 1011:
      if (m_machine->IsTracePending()) {
        const std::string trace = m_machine->GetTraceText();
        m_machine->ClearTracePending();
        UserMessage(u"%s", plat::Utf8ToUtf16(trace).c_str());
      }
      return;
    default:
      CMachineDialog::OnCommand(id);
  }
}
