/*
 * Runs imports and exports through a file-format plug-in and tells the user or the log how they
 * ended. ImportAafFile chooses a plug-in and OpenFileFormatPlugin wraps the engine as an import
 * target; both end in ImportThroughFileFormatPlugin, where the data goes from the foreign file to
 * a translated list, a cleaned list and then the list reader. Calls into the plug-in during an
 * import are made under its holder's lock, taken in short scopes. The export goes the other way,
 * with WendalExportPlugin reading the project through the same kind of engine wrapper.
 */
#include "formats/project/FileFormatPluginCommands.h"

#include <cstdio>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/RemoveIllegalCharactersFromFile.h"
#include "formats/adl/AdlImport.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/FileFormatPluginManager.h"
#include "formats/project/FileFormatPluginModule.h"
#include "formats/project/WendalExportPlugin.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

/// The native form of a path for a plug-in; empty (and logged) when there is none or it
/// is longer than a plug-in takes.
std::string PathForPlugin(const std::u16string& path) {
  const std::string native = plat::ToNativePath(path);
  // The limit counts bytes of the native path and includes the closing zero, so a path of exactly
  // FILE_FORMAT_PLUGIN_PATH_LENGTH bytes is already refused and one byte less is the longest
  // accepted.
  if (native.empty() || native.size() >= FILE_FORMAT_PLUGIN_PATH_LENGTH) {
    LogMessage("CMainFrame::OpenFileFormatPlugin - the path \"%s\" cannot be given to a plug-in (empty, or longer "
               "than %d bytes)",
               plat::Utf16ToUtf8(path).c_str(), FILE_FORMAT_PLUGIN_PATH_LENGTH - 1);
    return std::string();
  }
  return native;
}

}  // namespace

bool ImportThroughFileFormatPlugin(VDataPush* importer, const Ptr<PluginHolder>& plugin, const std::u16string& file) {
  FileFormatPluginModule* module = FileFormatPluginModule::Of(plugin);
  if (importer == nullptr || module == nullptr) {
    LogMessage("CMainFrame::OpenFileFormatPlugin - no plugin or no importer");
    return false;
  }
  KriticalSection& lock = plugin->GetLock();
  {
    AutoLockCS calls(lock);
    if (!module->CanImport()) {
      UserMessage(u"Error - this plugin cannot import");
      return false;
    }
  }
  std::u16string source = file;
  {
    AutoLockCS calls(lock);
    if (!source.empty()) {
      // The answer is also false when the plug-in's table has no SetImportMode entry, so such a
      // plug-in can be used interactively but not with a given file. The interactive branch
      // ignores the answer for that reason.
      if (!module->SetImportMode(FILE_FORMAT_PLUGIN_IMPORT_GIVEN_FILE)) {
        LogMessage("CMainFrame::OpenFileFormatPlugin - %s refuses a given file", module->GetName().c_str());
        UserMessage(u"%s cannot import %s", plat::Utf8ToUtf16(module->GetName()).c_str(), source.c_str());
        return false;
      }
    } else {
      module->SetImportMode(FILE_FORMAT_PLUGIN_IMPORT_INTERACTIVE);
    }
  }
  // The lambda keeps the lock just for this question. With a given file the plug-in is not asked
  // at all, and ownFile is false.
  const bool ownFile = [&] {
    AutoLockCS calls(lock);
    return source.empty() && module->SelectsOwnFile();
  }();
  // The dialog runs with the lock released, so other threads that need the plug-in don't wait for
  // the user. Closing the dialog without a choice ends the import without a message.
  if (source.empty() && !ownFile) {
    char16_t picked[260] = {};
    if (!UserFileDialog(u"Import", picked, u"", u"All Files (*.*)|*.*||", true)) return false;
    picked[259] = 0;
    source = picked;
  }
  std::string nativeSource;
  // When the plug-in selects its own file, nativeSource stays empty and SetFilePath is skipped
  // below.
  if (!ownFile) {
    nativeSource = PathForPlugin(source);
    if (nativeSource.empty()) {
      UserMessage(u"Error: Unable to translate to %s", source.c_str());
      return false;
    }
  }
  const std::u16string translated = GetTempFolder(u"mervaleTempFF.adl");
  const std::u16string cleaned = GetTempFolder(u"mervaleTempFF2.adl");
  const std::string nativeTranslated = PathForPlugin(translated);
  // Only the translated path has to meet the plug-in's length limit. The cleaned one is used by
  // the program alone, so it is just tested for being empty.
  if (nativeTranslated.empty() || cleaned.empty()) {
    UserMessage(u"Error: Unable to translate to %s", translated.c_str());
    return false;
  }
  // A list an earlier import left is never taken for this one's.
  std::remove(nativeTranslated.c_str());
  // Stays -1 if the plug-in succeeds without writing an identifier, and is then passed on to the
  // list reader like that.
  int32_t identifier = -1;
  int32_t result = FILE_FORMAT_PLUGIN_NOT_SUPPORTED;
  {
    // Both paths and the translation share one hold of the lock. If it were released in between,
    // another import through the same plug-in could replace the paths before ImportEDL uses them.
    AutoLockCS calls(lock);
    if (!ownFile) module->SetFilePath(nativeSource);
    module->SetOutputPath(nativeTranslated);
    // Plug-in code can throw types not derived from std::exception, so everything is caught here
    // and ends as a failed import.
    try {
      result = module->ImportEDL(nullptr, &identifier);
    } catch (...) {
      LogMessage("CMainFrame::OpenFileFormatPlugin- Caught an exception during call to ImportEDL");
      UserMessage(u"Plugin generated an exception");
      return false;
    }
  }
  // Only FILE_FORMAT_PLUGIN_OK goes on to the list. A cancel and an unknown code are logged
  // without a message to the user.
  switch (result) {
    case FILE_FORMAT_PLUGIN_OK: break;
    case FILE_FORMAT_PLUGIN_FILE_NOT_FOUND: UserMessage(u"Pluggin could not find file."); return false;
    case FILE_FORMAT_PLUGIN_NOT_SUPPORTED: UserMessage(u"Pluggin does not support conversion."); return false;
    case FILE_FORMAT_PLUGIN_CANCELLED:
      LogMessage("CMainFrame::OpenFileFormatPlugin - the user cancelled the plug-in's import");
      return false;
    default: LogMessage("CMainFrame::OpenFileFormatPlugin - ImportEDL answered %d", int(result)); return false;
  }
  if (!RemoveIllegalCharactersFromFile(translated.c_str(), cleaned.c_str())) {
    UserMessage(u"Error: Unable to translate to %s", cleaned.c_str());
    return false;
  }
  LogMessage("CMainFrame::OpenFileFormatPlugin - importing the translated list, plug-in source %d", int(identifier));
  // The plug-in and its identifier go along with the list, because the reader needs both to tie
  // embedded sources to the plug-in that serves them.
  return ImportAes31List(importer, cleaned, plugin, identifier);
}

// The aaf flag changes nothing but the log; the steps are the same for each format.
bool OpenFileFormatPlugin(EditEngine& engine, const Ptr<PluginHolder>& plugin, bool aaf, const std::u16string& file) {
  if (engine.IsProjectReadOnly()) {
    UserMessage(u"ReadOnly. Cannot import");
    return false;
  }
  if (aaf) LogMessage("CMainFrame::OpenFileFormatPlugin - AAF import");
  // The local Ptr owns the wrapper until the import has returned, which is why a bare pointer can
  // be passed on.
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  return ImportThroughFileFormatPlugin(seam.get(), plugin, file);
}

bool ImportAafFile(EditEngine& engine, const std::u16string& file) {
  FileFormatPluginManager* manager = FileFormatPluginManager::Get();
  // A program without an installed manager is treated like one without an AAF plug-in.
  const Ptr<PluginHolder> plugin = manager != nullptr ? manager->GetAafImportPlugin() : Ptr<PluginHolder>();
  if (!plugin) {
    LogMessage("CMainFrame::ImportAafFile - Aaf Plugin not installed");
    UserMessage(u"Aaf Plugin not installed");
    return false;
  }
  return OpenFileFormatPlugin(engine, plugin, true, file);
}

bool ExportThroughFileFormatPlugin(EditEngine& engine, const Ptr<PluginHolder>& plugin, void* ownerWindow) {
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  Ptr<WendalExportPlugin> context(new WendalExportPlugin(plugin, ownerWindow));
  context->SetDataPushPull(seam);
  bool ok = false;
  // A std::exception leaves ok false, so control still reaches the detaching of the engine wrapper
  // and the failure message below.
  try {
    ok = context->SaveAs(u"");
  } catch (const std::exception& e) {
    LogMessage("The export through a plug-in stopped: %s", e.what());
  }
  context->SetDataPushPull(Ptr<VObject>());
  if (!ok) UserMessage(u"Export failed. Check the logs for specific errors");
  return ok;
}
