// The main frame's commands of the effects: the "Track Effects" menu (Add, Edit and
// Remove Filter), Edit Dissolve and the dissolve preset menus of the Dissolves menu.
#pragma once

#include <string>

struct MenuResource;

namespace effects_commands {

constexpr int kAddFilter = 33856;
constexpr int kEditFilter = 33857;
constexpr int kRemoveFilter = 33858;
constexpr int kEditDissolve = 33866;
/// The "Default(Linear)" entries of the three Assign menus; the presets found follow
/// each with the next ids.
constexpr int kAssignFirst[3] = {59000, 59300, 59600};
constexpr int kMaxDissolvePresets = 299;

/// Lists the ".dsv" files of `folder` at the top of the three Assign sub-menus of the
/// bar's "&Dissolves" menu, the k-th file found (from 0) with the ids 59001 + k, 59301 + k
/// and 59601 + k, so later files stand above earlier ones. The number listed.
int FillDissolvePresetMenus(MenuResource& bar, const std::u16string& folder);

}  // namespace effects_commands
