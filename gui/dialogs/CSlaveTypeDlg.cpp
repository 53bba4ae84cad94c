/*
 * Lists the 9-pin device types and, on OK, hands the code of the chosen row to the machine.
 */
#include "gui/dialogs/CSlaveTypeDlg.h"

#include <QListWidget>

#include "control/machines/NinePinCommandTable.h"
#include "engines/VMachine.h"

CSlaveTypeDlg::CSlaveTypeDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"SelectSlaveMachine.gix"); }

bool CSlaveTypeDlg::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  auto* list = GetControlAs<QListWidget>(kList);
  if (list == nullptr) return loaded;
  for (int i = 0; i < ninepin::kDeviceTypeCount; ++i) {
    NinePinDeviceType entry{};
    if (!ninepin::GetDeviceTypeEntry(i, &entry)) break;
    list->addItem(QString::fromLatin1(entry.name));
    // Added in step with the list item, so row n of the list belongs to m_codes[n]; OnOK depends
    // on this.
    m_codes.push_back(entry.id);
  }
  return loaded;
}

void CSlaveTypeDlg::OnOK() {
  auto* list = GetControlAs<QListWidget>(kList);
  const int row = list != nullptr ? list->currentRow() : -1;
  if (row < 0 || row >= int(m_codes.size())) return;  // nothing chosen: the dialog stays
  // Without a machine the choice is dropped and the dialog still closes.
  if (m_machine) m_machine->SetReportedDeviceType(m_codes[size_t(row)]);
  CMachineDialog::OnOK();
}
