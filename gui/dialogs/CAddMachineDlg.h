// The add-machine dialog ("AddMachine.gix"): one button per kind of machine; each asks
// the rack to add one (the user picks the ports) and closes the dialog.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class RackController;

class CAddMachineDlg : public CMachineDialog {
  Q_OBJECT

 public:
  explicit CAddMachineDlg(QWidget* parent = nullptr);
  void SetRack(RackController* rack) { m_rack = rack; }
  void OnCommand(int id) override;
  /// Adds a machine of the kind of button `id` (-1 when the id is none of them).
  static int AddByCommand(RackController& rack, int id);
  /// The slot of the last machine added (-1 for none or a failed add).
  int AddedSlot() const { return m_added; }

 private:
  RackController* m_rack = nullptr;
  int m_added = -1;
};
