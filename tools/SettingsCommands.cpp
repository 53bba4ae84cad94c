// orvix-tool settings: the settings sections of the configuration folder.
//   settings defaults          returns every section to its defaults and stores them
//   settings resave [SECTION]  loads each section (or the one named) and saves it again,
//                              so the stored values show the sections' conversions
//   settings list              the section names
#include <cstdio>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"
#include "runtime/SecurityConfig.h"
#include "tools/ToolCommand.h"

namespace {

struct SectionEntry {
  const char* name;
  void (*load)();
  void (*save)();
};

void LoadJogging() { LoadJoggingConfig(nullptr); }
void SaveJogging() { SaveJoggingConfig(nullptr); }

const SectionEntry kSections[] = {
    {"Global Setup", LoadGlobalSetupConfig, SaveGlobalSetupConfig},
    {"Editor", LoadEditorConfig, SaveEditorConfig},
    {"Video", LoadVideoConfig, SaveVideoConfig},
    {"Security", LoadSecurityConfig, SaveSecurityConfig},
    {"Export", LoadExportConfig, SaveExportConfig},
    {"Skins", LoadSkinsConfig, SaveSkinsConfig},
    {"Import", LoadImportConfig, SaveImportConfig},
    {"ADR Setup", LoadAdrSetupConfig, SaveAdrSetupConfig},
    {"DataSource", LoadDataSourceConfig, SaveDataSourceConfig},
    {"Audio Engine", LoadAudioEngineConfig, SaveAudioEngineConfig},
    {"Jogging Config", LoadJogging, SaveJogging},
    {"Macros", LoadMacrosConfig, SaveMacrosConfig},
    {"Mykerinos", LoadMykerinosConfig, SaveMykerinosConfig},
    {"Consolidation", LoadConsolidationConfig, SaveConsolidationConfig},
    {"SRC", LoadSrcConfig, SaveSrcConfig},
    {"CD Config", LoadCdConfig, SaveCdConfig},
};

void ReportToStderr() {
  plat::reg::SetFailureListener([](std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
}

int RunSettings(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("settings");
  InstallProgramProfile();
  ReportToStderr();
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) {
    for (const SectionEntry& s : kSections) std::printf("%s\n", s.name);
    return 0;
  }
  if (verb == "defaults" && args.size() == 1) {
    auto& store = plat::reg::Store::Get(plat::reg::Hive::User);
    // Every section in one save: the store holds the old settings or the new, never a mix.
    plat::reg::Store::Batch batch(store);
    ResetAllSettings();
    for (const SectionEntry& s : kSections) {
      const std::u16string name = plat::Utf8ToUtf16(s.name);
      // The sections with resets of their own were done by ResetAllSettings.
      if (name == u"Global Setup" || name == u"Editor" || name == u"Video" || name == u"Export" ||
          name == u"Skins" || name == u"Audio Engine")
        continue;
      store.DeleteTree(RegistryProfile::SectionKey(name.c_str()));
      s.load();
      s.save();
    }
    return batch.Commit() && store.Flush() ? 0 : 1;
  }
  if (verb == "resave" && args.size() <= 2) {
    auto& store = plat::reg::Store::Get(plat::reg::Hive::User);
    plat::reg::Store::Batch batch(store);
    bool found = false;
    for (const SectionEntry& s : kSections) {
      if (args.size() == 2 && args[1] != s.name) continue;
      found = true;
      s.load();
      s.save();
    }
    if (!found) {
      std::fprintf(stderr, "settings: no section \"%s\" (see settings list)\n", args[1].c_str());
      return 2;
    }
    return batch.Commit() && store.Flush() ? 0 : 1;
  }
  return ToolUsage("settings");
}

ToolCommand settingsCommand("settings", "defaults | resave [SECTION] | list",
                            "stores every settings section's defaults, or loads and saves sections again",
                            RunSettings);

}  // namespace
