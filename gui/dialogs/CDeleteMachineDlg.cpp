/*
 * Fills a list from the rack given to SetRack and turns the selected rows back into rack slots.
 * Empty slots get no row, so OnInitDialog records each row's slot in m_slots and OnOK looks it up
 * there.
 */
#include "gui/dialogs/CDeleteMachineDlg.h"

#include <QListWidget>

#include <algorithm>

#include "control/machines/MachineControlGroup.h"
#include "engines/VMachine.h"
#include "control/card/VConnection.h"

CDeleteMachineDlg::CDeleteMachineDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"DeleteMachine.gix"); }

bool CDeleteMachineDlg::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  auto* list = GetControlAs<QListWidget>(kList);
  if (list == nullptr || !m_rack) return loaded;
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> m = m_rack->GetMachine(slot);
    if (!m) continue;
    std::u16string row = m->GetName();
    if (VConnection* c = m->GetConnection()) row += u" - " + c->GetPortName();
    list->addItem(QString::fromUtf16(row.data(), qsizetype(row.size())));
    // Must stay in step with addItem: machines in slots 0 and 3 become rows 0 and 1, with m_slots
    // holding 0 and 3.
    m_slots.push_back(slot);
  }
  return loaded;
}

void CDeleteMachineDlg::OnOK() {
  auto* list = GetControlAs<QListWidget>(kList);
  if (list == nullptr || list->currentRow() < 0) return;
  m_chosen.clear();
  for (int row = 0; row < list->count() && int(m_chosen.size()) < kMaxChosen; ++row) {
    if (list->item(row)->isSelected() && row < int(m_slots.size())) m_chosen.push_back(m_slots[size_t(row)]);
  }
  // Sorting through reverse iterators gives descending order, so 0 and 3 become 3 and 0.
  std::sort(m_chosen.rbegin(), m_chosen.rend());
  CMachineDialog::OnOK();
}
