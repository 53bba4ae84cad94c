// "Kelso Setup": whether projects are linked to the remote mixing console, the computer
// that runs its server (at most 255 characters), and whether to ask to save before the
// mixer opens another project. Read when the dialog opens, stored on OK.
#pragma once

#include "gui/draw/CCoolDialog.h"

class CSetupKelso : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kUseLink = 1044, kComputer = 1378, kPrompt = 1362;

  explicit CSetupKelso(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CSetupKelso"; }
  bool Confirmed() const { return m_confirmed; }

 private:
  bool m_confirmed = false;
};
