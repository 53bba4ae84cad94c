// The rack-name prompt ("rackName.gix").
#pragma once

#include <string>

#include "gui/dialogs/CMachineDialog.h"

// Call SetName before the prompt opens, since OnInitDialog copies the name into the field; GetName
// gives the new text after OnOK.
class CRackNameDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kName = 1037;

  explicit CRackNameDlg(QWidget* parent = nullptr);
  void SetName(const std::u16string& name) { m_name = name; }
  const std::u16string& GetName() const { return m_name; }
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::u16string m_name;
};
