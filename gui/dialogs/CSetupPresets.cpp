/*
 * Writes a ready-made set of editor and global options when one of four buttons is clicked, then
 * asks the sibling pages to reload. ApplyPreset changes the settings and OnPreset adds the notice,
 * which must come second because the pages read those same settings.
 */
#include "gui/dialogs/CSetupPresets.h"

#include <QAbstractButton>

#include "gui/dialogs/CSetupSheet.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"

namespace {

using CSetupPresetsIds = CSetupPresets;
constexpr ControlTemplate kPresetsControls[] = {
    {ControlKind::PushButton, CSetupPresetsIds::kTarvex, "Tarvex KWL", 60, 20, 130, 16},
    {ControlKind::PushButton, CSetupPresetsIds::kSelvane, "Selvane/Marrach", 60, 44, 130, 16},
    {ControlKind::PushButton, CSetupPresetsIds::kPellot, "Pellot", 60, 68, 130, 16},
    {ControlKind::PushButton, CSetupPresetsIds::kHomeUser, "Home User Post with Video", 60, 92, 130, 16},
};

// Filled by position in the braces of ApplyPreset, so reordering the fields would silently swap
// options.
struct EditorPreset {
  int layering, toolBar, profiles, playHeadOver;
  bool fixedHead;
};

}  // namespace

extern const DialogTemplate kSetupPresetsTemplate{"IDD_SETUP_PRESETS", "Presets", 250, 130, "Tahoma", 8, kPresetsControls};

CSetupPresets::CSetupPresets() : CSetupPage(kSetupPresetsTemplate) {
  for (const int id : {kTarvex, kSelvane, kPellot, kHomeUser}) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, [this, id] { OnPreset(id); });
  }
}

void CSetupPresets::ApplyPreset(int id) {
  EditorSettings& e = g_editorSettings;
  GlobalSetupSettings& g = g_globalSetupSettings;
  // The third and fourth presets first apply all the second one does.
  const EditorPreset selvane{1, 1, 0, 0, false};
  // kHomeUser keeps these values; kPellot differs from them in hiding the toolbar. An unknown id
  // returns before any setting is touched.
  EditorPreset preset = selvane;
  if (id == kTarvex) preset = {0, 1, 1, 1, true};
  else if (id == kPellot) preset = {1, 0, 0, 0, false};
  else if (id != kSelvane && id != kHomeUser) return;
  e.profilesInClipAreDoubleSided = 1;
  e.showEditInformationInGroupedClips = 1;
  e.tracksShowLayerInformation = preset.layering;
  e.viewEditingToolBar = preset.toolBar;
  e.viewProfilesInClip = preset.profiles;
  e.playHeadIsOverClips = preset.playHeadOver;
  e.inFixedHeadMode = preset.fixedHead;
  g.usingScrollers = 1;
  // The other two presets leave video mode, user mode and locator size as they find them.
  if (id == kPellot || id == kHomeUser) {
    g.inVideoMode = true;
    g.userMode = id == kPellot ? 1 : 0;
    g.sizeOfLocators = 282;
  }
}

void CSetupPresets::OnPreset(int id) {
  ApplyPreset(id);
  // An opened page would otherwise keep showing its old check boxes and store them over the preset
  // on OK. Outside a sheet the settings change without a notice.
  if (CSetupSheet* sheet = Sheet()) sheet->QuerySiblings(CSetupSheet::kReloadQuery, 0);
}
