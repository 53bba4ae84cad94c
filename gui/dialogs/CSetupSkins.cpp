/*
 * Translates between the numbers in g_skinsSettings and the list positions on the page, in both
 * directions. OnInitDialog turns numbers into entries and remembers the two button entries it
 * chose; OnOK turns entries back into numbers, using those remembered entries to tell whether the
 * user changed anything, and then saves. A number added to one direction must be added to the
 * other too.
 */
#include "gui/dialogs/CSetupSkins.h"

#include <algorithm>

#include "runtime/ConfigSections.h"

namespace {

using CSetupSkinsIds = CSetupSkins;
// The rows marked kControlHidden are real controls that the user does not see. Most are filled and
// read like the visible ones, so removing a row would break the lookups by id.
constexpr ControlTemplate kSkinsControls[] = {
    {ControlKind::Label, -1, "Skin:", 10, 12, 70, 10},
    {ControlKind::Frame, CSetupSkinsIds::kSkin, "", 90, 10, 90, 13},
    {ControlKind::Label, -1, "Track Colour Style:", 10, 30, 70, 10},
    {ControlKind::Frame, CSetupSkinsIds::kColourStyle, "", 90, 28, 90, 13},
    {ControlKind::Label, -1, "Background", 10, 60, 70, 10, kControlHidden},
    {ControlKind::Frame, CSetupSkinsIds::kBackground, "", 90, 58, 90, 13, kControlHidden},
    {ControlKind::CheckBox, CSetupSkinsIds::kClipRegion, "Clip Background Region", 10, 76, 100, 10, kControlHidden},
    {ControlKind::CheckBox, CSetupSkinsIds::kTitleBar, "Display Title Bar", 10, 89, 100, 10, kControlHidden},
    {ControlKind::CheckBox, CSetupSkinsIds::kApplyBackground, "Apply Background Skin", 10, 102, 100, 10, kControlHidden},
    {ControlKind::Frame, CSetupSkinsIds::kButtons, "", 90, 116, 90, 13, kControlHidden},
    {ControlKind::Frame, CSetupSkinsIds::kButtonSelection, "", 90, 132, 90, 13, kControlHidden},
};
constexpr PageControlSpec kSkinsSpecs[] = {
    {CSetupSkinsIds::kSkin, PageControlKind::DropList, "Classic|Funky|Astro"},
    {CSetupSkinsIds::kColourStyle, PageControlKind::DropList, "Preset 1|Preset 2|Preset 3"},
    {CSetupSkinsIds::kBackground, PageControlKind::DropList, "Pellot Steel|Pellot Flat|Pellot Remote"},
    {CSetupSkinsIds::kButtons, PageControlKind::DropList, "None|Pellot"},
    {CSetupSkinsIds::kButtonSelection, PageControlKind::DropList, "None|Default|DazerUzod2001|Pellot"},
};

}  // namespace

extern const DialogTemplate kSetupSkinsTemplate{"IDD_SETUP_SKINS", "Skins", 250, 150, "Tahoma", 8, kSkinsControls};

CSetupSkins::CSetupSkins() : CSetupPage(kSetupSkinsTemplate, kSkinsSpecs) {}

void CSetupSkins::OnInitDialog() {
  const SkinsSettings& s = g_skinsSettings;
  // Stored skins count from 1 and list entries from 0. A stored 9 is limited to 3, shows as entry
  // 2, "Astro", and is saved as 3.
  SetChoice(kSkin, std::clamp(s.displaySkin, 1, 3) - 1);
  SetChoice(kColourStyle, std::clamp(s.trackViewColourPreset, 1, 3) - 1);
  // Any number other than 214 and 183 shows as the first entry, which OnOK stores as 213.
  SetChoice(kBackground, s.skinBitmapId == 214 ? 1 : s.skinBitmapId == 183 ? 2 : 0);
  SetChecked(kClipRegion, s.cropSkinRegion != 0);
  SetChecked(kTitleBar, s.removeTitleBar != 0);
  m_buttonsEntry = s.buttonsBitmapId == 215 ? 1 : 0;
  // Numbers 1 and 2 are their own entries, 216 is entry 3, and everything else falls to 0, "None".
  m_selectionEntry = s.buttonsDownBitmapId == 1 || s.buttonsDownBitmapId == 2 ? s.buttonsDownBitmapId
                     : s.buttonsDownBitmapId == 216                           ? 3
                                                                              : 0;
  SetChoice(kButtons, m_buttonsEntry);
  SetChoice(kButtonSelection, m_selectionEntry);
}

void CSetupSkins::OnOK() {
  // Set only here, so after a cancel Confirmed still answers false.
  m_confirmed = true;
  SkinsSettings& s = g_skinsSettings;
  s.displaySkin = std::max(0, Choice(kSkin)) + 1;
  s.trackViewColourPreset = std::max(0, Choice(kColourStyle)) + 1;
  const int background = Choice(kBackground);
  s.skinBitmapId = background == 1 ? 214 : background == 2 ? 183 : 213;
  // The buttons' numbers change only with their choice: the numbers in force at start-up
  // have no entry of their own.
  if (Choice(kButtons) != m_buttonsEntry) {
    // Reached only for a changed entry. A stored number such as 50 shows as entry 0, and since the
    // entry is still 0 on OK, the 50 is kept and not replaced by 0.
    const bool pellot = Choice(kButtons) == 1;
    s.buttonsBitmapId = pellot ? 215 : 0;
    s.displayButtons = pellot ? 1 : 0;
  }
  if (const int selection = Choice(kButtonSelection); selection != m_selectionEntry)
    s.buttonsDownBitmapId = selection == 1 || selection == 2 ? selection : selection == 3 ? 216 : 0;
  s.cropSkinRegion = Checked(kClipRegion) ? 1 : 0;
  s.removeTitleBar = Checked(kTitleBar) ? 1 : 0;
  // This must stay last, after all fields have their new values, so that the saved section matches
  // the settings in force.
  SaveSkinsConfig();
}
