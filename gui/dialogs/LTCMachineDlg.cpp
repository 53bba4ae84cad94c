/*
 * Refreshes the phase text after the base class's texts, from the LTC reader's stamp offset and
 * the rounded frame rate.
 */
#include "gui/dialogs/LTCMachineDlg.h"

#include <string>

#include "control/machines/LTCMachine.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

LTCMachineDlg::LTCMachineDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"LTCIn.gix"); }

void LTCMachineDlg::RefreshTexts() {
  CMachineDialog::RefreshTexts();
  auto* reader = dynamic_cast<LTCMachine*>(m_machine.get());
  // With no machine, or one of another kind, the phase text is left alone.
  if (reader == nullptr) return;
  const int rate = CurrentTimeDomain().GetFrameRate().GetRoundedRate();
  SetText(kPhaseText, plat::Utf8ToUtf16(std::to_string(LtcPhaseDisplay(reader->GetStampOffset(), rate))));
}
