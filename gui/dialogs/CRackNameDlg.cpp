/*
 * Shows the stored name in the skin's edit field and takes the text back on OK, so a cancelled
 * prompt leaves the name as it was.
 */
#include "gui/dialogs/CRackNameDlg.h"

#include <QLineEdit>

CRackNameDlg::CRackNameDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"rackName.gix"); }

bool CRackNameDlg::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  if (auto* edit = GetControlAs<QLineEdit>(kName)) edit->setText(QString::fromUtf16(m_name.data(), qsizetype(m_name.size())));
  return loaded;
}

void CRackNameDlg::OnOK() {
  if (auto* edit = GetControlAs<QLineEdit>(kName)) m_name = edit->text().toStdU16String();
  CMachineDialog::OnOK();
}
