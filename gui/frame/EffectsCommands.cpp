// The main frame's commands of the effects: the track filters and the dissolves.
#include "gui/frame/EffectsCommands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/Log.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MenuResource.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/DissolveEditor.h"
#include "gui/dialogs/GenericFilterEditor.h"
#include "gui/dialogs/TrackFilterCommands.h"
#include "gui/frame/CMainFrame.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace fs = std::filesystem;

namespace effects_commands {

// Puts the titles of the folder's .dsv files into each of the three submenus of "&Dissolves" and
// returns how many titles there are. Nothing is removed first, so a second call on the same bar
// would add them again.
int FillDissolvePresetMenus(MenuResource& bar, const std::u16string& folder) {
  std::shared_ptr<MenuResource> dissolves;
  for (int i = 0; i < bar.GetMenuItemCount(); ++i) {
    if (bar.GetMenuString(i) == u"&Dissolves") dissolves = bar.GetSubMenu(i);
  }
  if (!dissolves) return 0;
  std::vector<std::shared_ptr<MenuResource>> assign;
  for (int i = 0; i < dissolves->GetMenuItemCount(); ++i) {
    if (std::shared_ptr<MenuResource> sub = dissolves->GetSubMenu(i)) assign.push_back(sub);
  }
  // The submenus are matched to kAssignFirst purely by position, so with any other number of them
  // nothing is filled.
  if (assign.size() != 3) return 0;
  std::vector<std::u16string> titles;
  std::error_code error;
  const fs::path dir(plat::ToNativePath(folder));
  // The error-code forms keep a missing or unreadable folder from throwing: the loop just ends,
  // and a missing folder gives 0.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != ".dsv") continue;
    titles.push_back(plat::Utf8ToUtf16(it->path().stem().string()));
  }
  // Found in name order, as the folder lists them.
  std::sort(titles.begin(), titles.end());
  // Cut after sorting, so the first names in order stay, and no id goes past the range that
  // BindEffectsCommands binds.
  if (titles.size() > size_t(kMaxDissolvePresets)) titles.resize(size_t(kMaxDissolvePresets));
  for (size_t k = 0; k < titles.size(); ++k) {
    for (size_t m = 0; m < 3; ++m) {
      MenuItem item;
      item.text = titles[k];
      // The first id of each range is left to the default entry: title 0 gets first + 1, title 1
      // first + 2.
      item.id = kAssignFirst[m] + 1 + int(k);
      // Each title goes in at the top, so A, B, C appear as C, B, A above the existing entries,
      // while the ids still follow the sorted order.
      assign[m]->items.insert(assign[m]->items.begin(), item);
    }
  }
  return int(titles.size());
}

}  // namespace effects_commands

void CMainFrame::BindEffectsCommands() {
  using namespace effects_commands;
  CommandRouter& router = *Router();
  // Filters without an editor of their own open the slider window over the frame.
  GenericFilterEditor::InstallAsFilterEditor(this);
  Bind(kAddFilter, "frame: Filter Manager, then the filter onto every selected track", [this] {
    // Looked up when the command runs, so binding needs no engine.
    EditEngine* edit = EditEngine::Get();
    if (edit == nullptr) return;
    if (AddFilterToSelectedTracks(*edit, this) > 0) RequestDisplayUpdate(0xFFFFFFFFu, false);
  });
  Bind(kEditFilter, "frame: the editor of the first selected track's filter", [] {
    EditEngine* edit = EditEngine::Get();
    if (edit != nullptr && !EditFilterOfSelectedTrack(*edit)) LogMessage("Edit Filter: no selected track has a filter");
  });
  Bind(kRemoveFilter, "frame: every selected track's filter goes", [] {
    EditEngine* edit = EditEngine::Get();
    if (edit == nullptr) return;
    // The removal itself happens in this argument; dropping the log line would drop the command's
    // work.
    LogMessage("Remove Filter: %d filters removed", RemoveFiltersOfSelectedTracks(*edit));
    RequestDisplayUpdate(0xFFFFFFFFu, false);
  });
  Bind(kEditDissolve, "frame: the dissolve editor on the dissolve at the play head", [this] {
    EditEngine* edit = EditEngine::Get();
    if (edit != nullptr) DissolveEditor::EditDissolveAt(*edit, TheAudioEngine(), this);
  });
  // The presets of the Assign menus do nothing; the default entries carry the mark.
  for (const int first : kAssignFirst) {
    // Starts at 1, matching the ids FillDissolvePresetMenus gives out, and leaves the default
    // entry's id unbound here.
    for (int k = 1; k <= kMaxDissolvePresets; ++k) router.OnCommand(first + k, [] {});
  }
}
