/*
 * Ties the lamp button of the face plate to the machine's LTC-on-pause flag: a refresh shows the
 * flag, a click flips it, and other commands go on to CMachineDialog.
 */
#include "gui/dialogs/CLTCGeneratorDlg.h"

#include <cstring>

#include "control/machines/LTCGeneratorMachine.h"

namespace {
LTCGeneratorMachine* GeneratorOf(const Ptr<VMachine>& machine) {
  // A missing machine or another class name gives null, which shows the lamp dark and makes its
  // click do nothing.
  if (!machine || std::strcmp(machine->GetClassName(), "LTC Generator") != 0) return nullptr;
  return dynamic_cast<LTCGeneratorMachine*>(machine.get());
}
}  // namespace

CLTCGeneratorDlg::CLTCGeneratorDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"LTCOut.gix"); }

void CLTCGeneratorDlg::RefreshTexts() {
  LTCGeneratorMachine* generator = GeneratorOf(m_machine);
  SetLamp(kOnPauseLamp, generator != nullptr && generator->GetLtcOnPause());
  CMachineDialog::RefreshTexts();
}

void CLTCGeneratorDlg::RefreshStatus(bool dropInArmed) {
  if (m_machine) CMachineDialog::RefreshStatus(dropInArmed);
}

void CLTCGeneratorDlg::OnCommand(int id) {
  if (id == kOnPauseLamp) {
    if (LTCGeneratorMachine* generator = GeneratorOf(m_machine)) generator->SetLtcOnPause(!generator->GetLtcOnPause());
    return;
  }
  CMachineDialog::OnCommand(id);
}
