#include "runtime/CExceptionHandler.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/ActionTrail.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace fs = std::filesystem;

namespace {

std::atomic<VRecoveryEngine*> g_engine{nullptr};
std::atomic<bool> g_fileNameSet{false};
std::atomic<bool> g_saving{false};
std::atomic<bool> g_flagSetThisRun{false};

constexpr char16_t kRecoveryFileName[] = u"SoftwareException.quillon";

fs::path Native(const std::u16string& path) { return fs::path(plat::ToNativePath(std::u16string_view(path))); }

void MakeWritable(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec))
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
}

void MakeReadOnly(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
}

/// Copies `from` over `to` through a temporary file, so `to` is never half written.
bool CopyOver(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path temp = plat::PartialFileFor(to.string());
  fs::remove(temp, ec);
  if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) return false;
  fs::permissions(temp, fs::perms::owner_write, fs::perm_options::add, ec);
  return plat::ReplaceWithFile(temp.string(), to.string());
}

std::u16string InFolder(const std::u16string& folder, const char16_t* name) {
  std::u16string path = folder;
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path + name;
}

std::u16string FolderOf(const std::u16string& file) {
  const std::size_t cut = file.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : file.substr(0, cut);
}

bool SaveRecoveryProjectLocked(VRecoveryEngine& engine) {
  // 1. The debug copy.
  const std::u16string debugPath = GetDebugFolder(kRecoveryFileName);
  const fs::path debugNative = Native(debugPath);
  MakeWritable(debugNative);
  const bool saved = engine.Save(debugPath.c_str());
  MakeReadOnly(debugNative);
  if (!saved) {
    LogMessageW(u"Exception project file could not be saved: %s", debugPath.c_str());
    return false;
  }
  // 2. The copy beside the project.
  std::u16string projectFile;
  const std::u16string target =
      engine.GetProjectFile(projectFile) && !FolderOf(projectFile).empty()
          ? InFolder(FolderOf(projectFile), kRecoveryFileName)
          : debugPath;
  LogMessageW(u"Exception project file: %s", target.c_str());
  bool copied = true;
  if (target != debugPath) {
    const fs::path targetNative = Native(target);
    MakeWritable(targetNative);
    copied = CopyOver(debugNative, targetNative);
    if (!copied) LogMessageW(u"Exception project file could not be copied to %s", target.c_str());
  }
  SetExceptionProjectName(copied ? target.c_str() : debugPath.c_str());
  // 3. The newest undo file of this program's own undo folder, next to the debug copy.
  const std::u16string undo = engine.GetUndoFileName(engine.GetUndoCounter() - 1);
  const fs::path undoNative = undo.empty() ? fs::path() : Native(undo);
  std::error_code ec;
  if (!undoNative.empty() && fs::is_regular_file(undoNative, ec)) {
    const fs::path undoCopy = Native(GetDebugFolder()) / undoNative.filename();
    if (!CopyOver(undoNative, undoCopy)) LogMessageW(u"Undo file could not be copied: %s", undo.c_str());
  }
  return true;
}

void SetFlag() {
  g_flagSetThisRun.store(true);
  SetExceptionOccuredFlag(1);
}

}  // namespace

void SetRecoveryContext(VRecoveryEngine* engine) {
  g_engine.store(engine);
  g_fileNameSet.store(true);
}

VRecoveryEngine* GetRecoveryContext() { return g_engine.load(); }

const char16_t* GetRecoveryFileName() { return g_fileNameSet.load() ? kRecoveryFileName : u""; }

bool SaveRecoveryProject() {
  VRecoveryEngine* engine = g_engine.load();
  if (engine == nullptr) return false;
  if (g_saving.exchange(true)) {
    LogMessage("SaveRecoveryProject - a recovery save is already running");
    return false;
  }
  bool ok = false;
  try {
    ok = SaveRecoveryProjectLocked(*engine);
  } catch (...) {
    LogMessage("SaveRecoveryProject - the save raised an exception");
    ok = false;
  }
  g_saving.store(false);
  return ok;
}

void CExceptionHandler::OnNonFatalException(const VException& record) {
  LogMessageW(u"%s", record.GetKind());
  LogMessageW(u"Line: %d", record.GetLine());
  LogMessageW(u"File: %s", record.GetSourceFile());
  LogMessageW(u"\n%s", record.GetMessage());
  if (GetExceptionOccuredFlag()) {
    UserMessage(u"%s", record.GetMessage());
    return;
  }
  SetFlag();
  bool saved = false;
  if (VRecoveryEngine* engine = g_engine.load()) {
    engine->UseRecoveryContext(true);
    saved = SaveRecoveryProject();
    engine->UseRecoveryContext(false);
  }
  if (saved) {
    UserMessage(
        u"Warning: A software exception has occurred. \t\t\t\t\t\nThe current project has been backed up.\t\t\t\t\t\n"
        u"Although restoration has been attempted, it is recommended that you restart %s now. \t\t\t\t\t\n\n%s",
        GetProductName(), record.GetMessage());
  } else {
    UserMessage(
        u"Warning: A software exception has occurred. \t\t\t\t\t\nThe current project could not be backed up.\t\t\t\t\t\n"
        u"It is recommended that you save your work and restart %s now. \t\t\t\t\t\n\n%s",
        GetProductName(), record.GetMessage());
  }
}

void CExceptionHandler::OnFatalException() {
  bool saved = false;
  if (!GetExceptionOccuredFlag()) {
    SetFlag();
    saved = SaveRecoveryProject();
  }
  if (saved)
    UserMessage(u"A serious exception has occurred in %s...Recovery file was created", GetProductName());
  else
    UserMessage(u"A serious exception has occurred in %s...COULD NOT CREATE RECOVERY FILE!!", GetProductName());
}

void CExceptionHandler::OnDirectXException(const DirectXException& record) {
  std::u16string text = plat::FormatWString(u"DirectX Error: %s", record.GetMessage());
  if (record.fatal) {
    SetFlag();
    SaveRecoveryProject();
    text += u"\nShutting down.";
    UserWarning(u"%s", text.c_str());
    CloseLogs();
    ::_exit(-1);
  }
  UserWarning(u"%s", text.c_str());
}

void CExceptionHandler::OnFatalExceptionText(char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  try {
    FormatActionTrail(buffer, capacity);
  } catch (...) {
    plat::WideCopy(buffer, capacity, u"Exception during FatalExceptionText\r\n");
  }
  buffer[capacity - 1] = 0;
}

void CExceptionHandler::EndSession() {
  if (g_flagSetThisRun.exchange(false) && GetExceptionOccuredFlag()) SetExceptionOccuredFlag(0);
}

bool CExceptionHandler::FlagSetThisRun() { return g_flagSetThisRun.load(); }

void CExceptionHandler::ResetForTest() {
  g_flagSetThisRun.store(false);
  g_saving.store(false);
  g_engine.store(nullptr);
  g_fileNameSet.store(false);
}
