#include "gui/dialogs/CPatchMachineDlg.h"

#include "control/machines/PatchMachine.h"
#include "control/card/VConnection.h"

CPatchMachineDlg::CPatchMachineDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"PatchMachine.gix"); }

void CPatchMachineDlg::RefreshTexts() {
  CMachineDialog::RefreshTexts();
  auto* patch = dynamic_cast<PatchMachine*>(m_machine.get());
  VConnection* second = patch != nullptr ? patch->GetSecondConnection() : nullptr;
  SetText(kSecondPortText, second != nullptr ? second->GetPortName() : std::u16string());
}

void CPatchMachineDlg::OnCommand(int id) {
  if (id == kFirstPortButton || id == kSecondPortButton) {
    PickPortFor(id == kSecondPortButton);
    RefreshTexts();
    return;
  }
  if (id == kSecondPortText) return;  // a text here, not a track button
  CMachineDialog::OnCommand(id);
}
