// PluginLibrary: the effects' plug-in folders. Code is loaded from them only through
// the safe loader (base/SafeLibrary.h), whose checks and loading this header brings in.
//
// Folders: LADSPA_PATH and LV2_PATH (colon-separated), else Debian's defaults; the
// "VST Folder" setting of section "Effects", else VST_PATH, else the user's ~/.vst and
// ~/.lxvst and the system's "vst" and "lxvst" folders (VST folders are searched with
// their sub-folders).
#pragma once

#include <string>
#include <vector>

#include "base/SafeLibrary.h"

namespace pluginlib {

std::vector<std::string> LadspaFolders();
std::vector<std::string> Lv2Folders();
std::vector<std::string> VstFolders();
/// The effects folder's sub-folder (e.g. "Gloam", "Offline") as a plain path.
std::string EffectsSubFolder(const char* name);

}  // namespace pluginlib
