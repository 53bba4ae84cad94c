/*
 * Fills a list with the names of the database's machines and hands back the device type of the
 * picked row. List rows and m_types are added in step, so a row number serves as the index into
 * both.
 */
#include "gui/dialogs/CSelectDBMachine.h"

#include <QListWidget>

#include "control/machines/MachineDatabase.h"
#include "engines/VMachine.h"

CSelectDBMachine::CSelectDBMachine(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"SelectDBMachine.gix"); }

bool CSelectDBMachine::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  auto* list = GetControlAs<QListWidget>(kList);
  if (list == nullptr) return loaded;
  for (Ptr<VMachine> m = GetFirstDatabaseMachine(); m; m = GetNextDatabaseMachine()) {
    const std::u16string name = m->GetName();
    list->addItem(QString::fromUtf16(name.data(), qsizetype(name.size())));
    m_types.push_back(m->GetDeviceType());
  }
  return loaded;
}

void CSelectDBMachine::OnOK() {
  auto* list = GetControlAs<QListWidget>(kList);
  const int row = list != nullptr ? list->currentRow() : -1;
  // With no list or no current row the row is -1, which gives no choice and a type of -1.
  m_hasChoice = row >= 0 && row < int(m_types.size());
  m_chosen = m_hasChoice ? m_types[size_t(row)] : -1;
  CMachineDialog::OnOK();
}
