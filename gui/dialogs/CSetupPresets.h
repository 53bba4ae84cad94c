// "Presets": four buttons that set several editor and display settings at once, in
// force at once (Cancel of the sheet keeps them), after which the other pages show the
// new values.
#pragma once

#include "gui/dialogs/CSetupPage.h"

class CSetupPresets : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kTarvex = 1260, kSelvane = 1030, kPellot = 1031, kHomeUser = 1032;

  CSetupPresets();

  /// Writes the settings of the preset of button `id` (one of the four).
  static void ApplyPreset(int id);
  void OnPreset(int id);
};
