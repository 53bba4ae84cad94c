// orvix-tool formats plugins: the file-format plug-ins.
//
//   formats plugins scan DIR       loads the plug-ins of the folder DIR as the program
//                                  loads those of its plug-in folder: every line the
//                                  plug-in manager logs ("log ..."), then "import NAME
//                                  DESCRIPTION" and "export NAME DESCRIPTION" for each
//                                  plug-in of the two lists, and what the user was told
//                                  ("told ..."); exit 1 when none loaded
//   formats plugins import NAME FILE (--project P | --new AUDIO VIDEO) [--base FOLDER]
//                  [--media L=/FOLDER]... [--dump] [--calls] [--render ...] [--save OUT] ...
//                                  imports FILE through the import plug-in NAME of the
//                                  base folder's plug-in folder, as formats import does
//                                  with its other readers (same options and dump)
//   formats plugins export NAME PROJECT [--base FOLDER] [--media L=/FOLDER]
//                                  exports the native project PROJECT through the export
//                                  plug-in NAME of the base folder's plug-in folder
//
// Exit status: 0 done; 1 when nothing was loaded, imported or exported; 2 for a usage
// error.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "formats/project/FileFormatPluginManager.h"
#include "formats/project/FileFormatPluginModule.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "tools/FormatsImport.h"
#include "tools/ToolCommand.h"

namespace {

void PrintPluginList(FileFormatPluginManager& manager, bool import) {
  const int32_t count = import ? manager.GetImportPluginCount() : manager.GetExportPluginCount();
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<PluginHolder> holder = import ? manager.GetImportPlugin(i) : manager.GetExportPlugin(i);
    FileFormatPluginModule* plugin = FileFormatPluginModule::Of(holder);
    if (plugin == nullptr) continue;
    AutoLockCS lock(holder->GetLock());
    std::printf("%s %s %s\n", import ? "import" : "export", plugin->GetName().c_str(), plugin->GetDescription().c_str());
  }
}

int RunPluginScan(const std::string& folder) {
  HeadlessUI ui;
  SetGlobalUI(&ui);
  FileFormatPluginManager manager;
  manager.SetReportSink([](const std::string& line) { std::printf("log %s\n", line.c_str()); });
  const std::u16string path =
      NativeToProgramPath(std::filesystem::absolute(folder).lexically_normal().string());
  const bool any = manager.ScanFolder(path.c_str());
  PrintPluginList(manager, true);
  PrintPluginList(manager, false);
  for (const std::u16string& line : ui.Transcript()) std::printf("told %s\n", plat::Utf16ToUtf8(line).c_str());
  SetGlobalUI(nullptr);
  return any ? 0 : 1;
}

}  // namespace

int RunFormatsPlugins(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("formats");
  if (args[0] == "scan" && args.size() == 2) return RunPluginScan(args[1]);
  if (args[0] == "import" && args.size() >= 3) {
    // formats import FILE --format plugin:NAME, with the other options as they stand.
    std::vector<std::string> import = {args[2], "--format", "plugin:" + args[1]};
    import.insert(import.end(), args.begin() + 3, args.end());
    return RunFormatsImport(import);
  }
  if (args[0] == "export") return RunFormatsPluginExport(std::vector<std::string>(args.begin() + 1, args.end()));
  return ToolUsage("formats");
}
