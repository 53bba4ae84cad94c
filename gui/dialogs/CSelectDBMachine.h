// The machine-profile picker ("SelectDBMachine.gix"): one row per profile of the machine
// database, in its order. Each row keeps the profile's whole 64-bit device type, so a
// type above 0x7FFFFFFF picks its own profile.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/dialogs/CMachineDialog.h"

class QListWidget;

class CSelectDBMachine : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1167;

  explicit CSelectDBMachine(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  /// After OK: whether a row was chosen, and its device type.
  bool HasChoice() const { return m_hasChoice; }
  int64_t GetChosenDeviceType() const { return m_chosen; }

 private:
  std::vector<int64_t> m_types;
  bool m_hasChoice = false;
  int64_t m_chosen = -1;
};
