// The remove-machines list ("DeleteMachine.gix"): one row per machine of the rack (its
// name and its port), several rows may be chosen. The caller removes the chosen slots
// from the highest down, so the lower slots stay where they are.
#pragma once

#include <vector>

#include "base/Ptr.h"
#include "gui/dialogs/CMachineDialog.h"

class MachineControlGroup;

class CDeleteMachineDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1072;
  static constexpr int kMaxChosen = 100;

  explicit CDeleteMachineDlg(QWidget* parent = nullptr);
  void SetRack(const Ptr<MachineControlGroup>& rack) { m_rack = rack; }
  bool OnInitDialog() override;
  void OnOK() override;
  /// After OK: the chosen rack slots, highest first.
  const std::vector<int>& ChosenSlots() const { return m_chosen; }

 private:
  Ptr<MachineControlGroup> m_rack;
  std::vector<int> m_slots;
  std::vector<int> m_chosen;
};
