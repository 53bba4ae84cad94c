// The face plate of the patch machine: two ports echoed into each other on the card.
// It shows both ports and lets the user move either end of the patch to another port.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class CPatchMachineDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kSecondPortText = 9001;
  static constexpr int kFirstPortButton = 1090;
  static constexpr int kSecondPortButton = 1091;

  explicit CPatchMachineDlg(QWidget* parent = nullptr);
  void RefreshTexts() override;
  void OnCommand(int id) override;
};
