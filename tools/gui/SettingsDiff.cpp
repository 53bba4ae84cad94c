/*
 * Finds which stored settings changed by comparing two snapshots of the user's store as text. The
 * same nine sections are saved just before each snapshot, so both cover the same ground.
 * SettingsBeforeDialog has to run first because it also loads those sections; its result and that
 * of SettingsAfterDialog then go to SettingsChanges, which flattens each into a map and compares
 * by name.
 */
#include "tools/gui/SettingsDiff.h"

#include <algorithm>
#include <map>

#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/SecurityConfig.h"

namespace {

// Keep this list in step with the loads in SettingsBeforeDialog, which must fill a section before
// it is saved here.
void SaveEverySection() {
  SaveGlobalSetupConfig();
  SaveEditorConfig();
  SaveVideoConfig();
  SaveSecurityConfig();
  SaveAudioEngineConfig();
  SaveSkinsConfig();
  SaveCdConfig();
  SaveImportConfig();
  SaveExportConfig();
}

std::vector<plat::reg::KeyContents> UserStore() {
  plat::reg::Store& store = plat::reg::Store::Get(plat::reg::Hive::User);
  store.Flush();
  return store.Snapshot();
}

std::string ValueText(const plat::reg::Value& v) {
  switch (v.kind) {
    // Shown as signed, so a stored 0xFFFFFFFF reads -1.
    case plat::reg::ValueKind::Dword: return std::to_string(static_cast<int32_t>(v.dword));
    case plat::reg::ValueKind::String: return "\"" + plat::Utf16ToUtf8(v.text) + "\"";
    case plat::reg::ValueKind::Binary: return std::to_string(v.bytes.size()) + " bytes";
  }
  return {};
}

/// "SECTION/NAME" -> value, the section being the key below the program's key.
std::map<std::string, std::string> Flatten(const std::vector<plat::reg::KeyContents>& keys) {
  std::map<std::string, std::string> flat;
  for (const plat::reg::KeyContents& key : keys) {
    std::string path = plat::Utf16ToUtf8(key.path);
    // The section is what follows the program's key ("Software\\Quillon\\NAME\\").
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0, n = 0; i < path.size(); ++i) {
      if (path[i] == '\\' && ++n == 3) {
        cut = i;
        break;
      }
    }
    const std::string section = cut == std::string::npos ? path : path.substr(cut + 1);
    for (const plat::reg::NamedValue& v : key.values) flat[section + "/" + plat::Utf16ToUtf8(v.name)] = ValueText(v.value);
  }
  return flat;
}

}  // namespace

std::vector<plat::reg::KeyContents> SettingsBeforeDialog() {
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadVideoConfig();
  LoadSecurityConfig();
  LoadAudioEngineConfig();
  LoadSkinsConfig();
  LoadCdConfig();
  LoadImportConfig();
  LoadExportConfig();
  // Without this save, a value first written by the later save would be listed as "(none) ->
  // VALUE" though the dialog left it alone.
  SaveEverySection();
  return UserStore();
}

std::vector<plat::reg::KeyContents> SettingsAfterDialog() {
  // Nothing is loaded first, as that would replace the edited settings with the stored ones.
  SaveEverySection();
  return UserStore();
}

std::vector<std::string> SettingsChanges(const std::vector<plat::reg::KeyContents>& before,
                                         const std::vector<plat::reg::KeyContents>& after) {
  const std::map<std::string, std::string> a = Flatten(before), b = Flatten(after);
  std::vector<std::string> lines;
  for (const auto& [name, value] : b) {
    const auto old = a.find(name);
    if (old == a.end()) lines.push_back(name + ": (none) -> " + value);
    else if (old->second != value) lines.push_back(name + ": " + old->second + " -> " + value);
  }
  // The loop above walks only the later names, so removed values need this second pass.
  for (const auto& [name, value] : a)
    if (b.find(name) == b.end()) lines.push_back(name + ": " + value + " -> (none)");
  // Removed values were appended last; sorting puts them among the others.
  std::sort(lines.begin(), lines.end());
  return lines;
}
