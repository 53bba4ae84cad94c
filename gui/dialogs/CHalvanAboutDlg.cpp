/*
 * Fills the about box's text fields by control id once the base class has initialised the dialog;
 * the driver and board numbers are written only when a card is set and present.
 */
#include "gui/dialogs/CHalvanAboutDlg.h"

#include "control/card/MultiPortCommProcessor.h"

CHalvanAboutDlg::CHalvanAboutDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"AboutBox.gix"); }

bool CHalvanAboutDlg::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  SetText(1074, QString::asprintf("%.2f", 1.86).toStdU16String());
  if (m_card != nullptr && m_card->IsCardPresent()) {
    SetText(1075, QString::number(m_card->GetDriverVersion()).toStdU16String());
    SetText(1076, QString::number(m_card->GetBoardRevision()).toStdU16String());
  }
  SetText(1073, u"1a30");
  return loaded;
}
