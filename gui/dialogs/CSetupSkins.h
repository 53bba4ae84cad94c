// "Skins": the program's skin (1 "Classic", 2 "Funky", 3 "Astro") and the track colour
// style. OK saves the "Skins" section at once. The background, button and title-bar
// values have hidden controls that carry them through the page; a button choice the
// user did not change keeps the numbers it had, so confirming the page leaves the
// skinned buttons as they were.
#pragma once

#include "gui/dialogs/CSetupPage.h"

class CSetupSkins : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kSkin = 1270, kColourStyle = 1273, kBackground = 1266, kClipRegion = 1268, kTitleBar = 1269,
                       kApplyBackground = 1267, kButtons = 1271, kButtonSelection = 1060;

  CSetupSkins();

  void OnInitDialog() override;
  void OnOK() override;
  /// Whether OK reached the page (the opener then builds the track colours anew).
  bool Confirmed() const { return m_confirmed; }

 private:
  bool m_confirmed = false;
  int m_buttonsEntry = 0, m_selectionEntry = 0;
};
