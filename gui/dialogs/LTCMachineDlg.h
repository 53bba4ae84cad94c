// The face plate of the card's LTC reader: the base's times and lamps, and the phase of
// the LTC it reads against the video reference.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class LTCMachineDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kPhaseText = 1203;

  explicit LTCMachineDlg(QWidget* parent = nullptr);
  void RefreshTexts() override;
};
