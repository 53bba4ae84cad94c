// The emulated device of a 9-pin slave ("SelectSlaveMachine.gix"): the devices of the
// 9-pin device table, one row each; OK with a row makes the slave answer as that device.
#pragma once

#include <vector>

#include "gui/dialogs/CMachineDialog.h"

class CSlaveTypeDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1071;

  explicit CSlaveTypeDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<int> m_codes;
};
