/*
 * Works out which folders are searched for each kind of plug-in. LADSPA and LV2 take an
 * environment variable or else fixed defaults; VST asks the program's own setting before both.
 * Folders are returned in search order without a check that they exist, and nothing is kept
 * between calls.
 */
#include "effects/PluginLibrary.h"

#include <cstdlib>

#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryProfile.h"

namespace pluginlib {
namespace {

std::vector<std::string> FoldersOrDefault(const char* variable, std::vector<std::string> defaults) {
  const char* text = std::getenv(variable);
  // A variable that is set but empty counts as unset, and one with text replaces the defaults
  // entirely.
  if (text != nullptr && *text != 0) return SplitFolderList(text);
  return defaults;
}

}  // namespace

std::vector<std::string> LadspaFolders() {
  return FoldersOrDefault("LADSPA_PATH", {"/usr/local/lib/ladspa", "/usr/lib/ladspa", "/usr/lib/x86_64-linux-gnu/ladspa"});
}

std::vector<std::string> Lv2Folders() {
  std::vector<std::string> defaults;
  if (const char* home = std::getenv("HOME")) defaults.push_back(std::string(home) + "/.lv2");
  defaults.insert(defaults.end(), {"/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2"});
  return FoldersOrDefault("LV2_PATH", defaults);
}

std::vector<std::string> VstFolders() {
  const std::u16string setting = GetProgramProfile().GetProfileString(u"Effects", u"VST Folder", u"");
  // A setting with text ends the search here: neither VST_PATH nor the defaults are added to it.
  if (!setting.empty()) return SplitFolderList(plat::ToNativePath(setting));
  // The folders Linux VST 2 hosts search (their sub-folders too): VST_PATH, else the
  // user's own and the system's, where Debian's packages put them.
  std::vector<std::string> defaults;
  // A relative HOME is ignored, as it would make the folders depend on the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    defaults.push_back(std::string(home) + "/.vst");
    defaults.push_back(std::string(home) + "/.lxvst");
  }
  defaults.insert(defaults.end(), {"/usr/local/lib/vst", "/usr/local/lib/lxvst", "/usr/lib/vst", "/usr/lib/lxvst",
                                   "/usr/lib/x86_64-linux-gnu/vst", "/usr/lib/x86_64-linux-gnu/lxvst"});
  return FoldersOrDefault("VST_PATH", defaults);
}

std::string EffectsSubFolder(const char* name) {
  // The path is joined in the program's backslash form and converted as a whole.
  return plat::ToNativePath(std::u16string(GetEffectsFolder()) + u"\\" + plat::Utf8ToUtf16(name));
}

}  // namespace pluginlib
