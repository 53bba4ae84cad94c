// The settings of one machine ("MachineConfig.gix"): its name, its device type (shown
// only) and every persistent setting, each in an edit field or a drop list of the skin,
// enabled by the machine's class. Apply (and OK) stores them in the machine and keeps
// the machine database in step: the profile of the machine's device type is replaced by
// the machine. "From database" fills the fields from a chosen profile, "Defaults" from
// a new machine's settings; neither touches the name or the device type.
#pragma once

#include <string>

#include "gui/dialogs/CMachineDialog.h"

class CMachineConfigDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kApply = 1025;
  static constexpr int kBrowse = 1067;
  static constexpr int kFromDatabase = 1121;
  static constexpr int kDefaults = 1197;
  static constexpr int kPicturesFolder = 1037;
  /// A pictures folder keeps at most this many characters.
  static constexpr int kFolderLength = 260;

  explicit CMachineConfigDlg(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnOK() override;
  /// Reads the fields into the machine and the database.
  void Apply();
  /// The fields show `settings` (all but name and device type).
  void ShowSettings(const MachineSettings& settings);
  /// Whether a field is enabled for a class key.
  static bool IsEnabledFor(int id, const std::string& classKey);

 private:
  MachineSettings ReadFields(const MachineSettings& from) const;
  bool IsNinePinMasterClass() const;
};
