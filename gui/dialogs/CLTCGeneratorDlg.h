// The face plate of the card's LTC generator: the base's controls and the lamp button
// that keeps LTC running while the rack stands.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class CLTCGeneratorDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kOnPauseLamp = 1205;

  explicit CLTCGeneratorDlg(QWidget* parent = nullptr);
  void RefreshTexts() override;
  void RefreshStatus(bool dropInArmed) override;
  void OnCommand(int id) override;
};
