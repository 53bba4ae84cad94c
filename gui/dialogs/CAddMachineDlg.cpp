/*
 * Maps a button id to one add call on the rack and ends the dialog with OK. OnCommand filters the
 * ids and AddByCommand makes the call; the result stays in m_added for the caller to read after
 * closing. SetRack has to come first for anything to be added.
 */
#include "gui/dialogs/CAddMachineDlg.h"

#include "control/machines/RackController.h"

CAddMachineDlg::CAddMachineDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"AddMachine.gix"); }

int CAddMachineDlg::AddByCommand(RackController& rack, int id) {
  constexpr int kAsk = -1;  // the user picks the port
  switch (id) {
    case 5021: return rack.AddNinePinMachine(kAsk);
    case 5022: return rack.AddNinePinSlave(kAsk);
    case 5016: return rack.AddVirtualController();
    case 5037: return rack.AddLtcGenerator();
    case 5036: return rack.AddLtcReader();
    case 5038: return rack.AddMidiMaster(kAsk);
    case 5039: return rack.AddMidiSlave(kAsk);
    case 1057: return rack.AddPatchMachine(kAsk, kAsk);
    default: return -1;
  }
}

void CAddMachineDlg::OnCommand(int id) {
  switch (id) {
    case 5021: case 5022: case 5016: case 5037: case 5036: case 5038: case 5039: case 1057:
      // Without a rack the dialog still closes with OK, and m_added keeps its former value.
      if (m_rack != nullptr) m_added = AddByCommand(*m_rack, id);
      CMFCGuixDialog::OnOK();
      return;
    default:
      if (id == kIdOk || id == kIdCancel) CMachineDialog::OnCommand(id);
  }
}
