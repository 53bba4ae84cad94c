// The machine-control about box ("AboutBox.gix"): its version, the card driver's two
// version numbers when a card is present, and the build.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class CHalvanAboutDlg : public CMachineDialog {
  Q_OBJECT

 public:
  explicit CHalvanAboutDlg(QWidget* parent = nullptr);
  void SetCard(MultiPortCommProcessor* card) { m_card = card; }
  bool OnInitDialog() override;

 private:
  MultiPortCommProcessor* m_card = nullptr;
};
