/*
 * Finds plug-in libraries, checks and opens them, and hands them out by index or name. At start-up
 * LoadProgramPlugins calls ScanFolder, which calls LoadPlugin for each candidate and files the
 * result by what the plug-in says it can do; a direct LoadPlugin call returns a holder without
 * listing it. Two kinds of lock are in play: m_lock guards the two lists, and each holder's own
 * lock guards calls into its plug-in. They are not held together, so a slow plug-in cannot block
 * readers of the lists.
 */
#include "formats/project/FileFormatPluginManager.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/SafeLibrary.h"
#include "formats/project/FileFormatPluginModule.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

// Does not own the manager: Install only stores the address, and whoever created the manager
// destroys it. It is atomic because Get may run on a different thread from Install.
std::atomic<FileFormatPluginManager*> g_fileFormatPlugins{nullptr};

// The host's answers to the plug-ins' callbacks.
const char* PluginPrefixCallback() { return "Brq"; }

// The text has static storage, so the pointer a plug-in receives stays valid after the call.
// GetHostName returns the same buffer.
const char* PluginHostNameCallback() {
  // The product name the plug-ins are told, at most 128 characters.
  static const char name[129] = "ORVIX";
  return name;
}

// The plug-in's text is passed as an argument and not as the format, so a percent sign in it is
// logged as it stands. Null is logged as empty text.
void PluginLogCallback(const char* text) { LogMessage("plugin: %s", text != nullptr ? text : ""); }

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string FfpLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// The size test must come first, because the unsigned subtraction would wrap for a text shorter
// than the suffix. For "a.so" and ".so" the comparison starts at 4 - 3 = 1.
bool FfpEndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "/opt/p/x.so" gives "/opt/p", "/x.so" gives "/" and a bare "x.so" gives ".".
std::string FfpFolderOf(const std::string& native) {
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

}  // namespace

FileFormatPluginManager::FileFormatPluginManager() = default;

FileFormatPluginManager::~FileFormatPluginManager() {
  // Clears the global pointer only if it still names this manager, so destroying an older one
  // leaves an installed successor in place.
  if (g_fileFormatPlugins.load() == this) g_fileFormatPlugins.store(nullptr);
}

void FileFormatPluginManager::Install(FileFormatPluginManager* manager) { g_fileFormatPlugins.store(manager); }

FileFormatPluginManager* FileFormatPluginManager::Get() { return g_fileFormatPlugins.load(); }

const char* FileFormatPluginManager::GetHostName() { return PluginHostNameCallback(); }

void FileFormatPluginManager::SetReportSink(std::function<void(const std::string&)> sink) { m_sink = std::move(sink); }

// A line longer than 2047 bytes is cut. The sink runs on the calling thread, after the line has
// been logged.
void FileFormatPluginManager::Report(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogMessage("%s", line);
  if (m_sink) m_sink(line);
}

Ptr<PluginHolder> FileFormatPluginManager::LoadPlugin(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return Ptr<PluginHolder>();
  const std::u16string program(path);
  const std::string native = plat::ToNativePath(program);
  const std::string narrow = plat::Utf16ToUtf8(program);
  // Nothing is opened before its folder and file are known to be safe.
  const std::string folder = FfpFolderOf(native);
  // An empty reason means accepted. An empty native path is refused here without reaching
  // CheckLibrary, even though FfpFolderOf has turned it into ".".
  std::string reason = native.empty() ? "the path has no place on this system" : pluginlib::CheckLibrary(native, {folder});
  if (!reason.empty()) {
    Report("FileFormatPluginManager::LoadPlugin - %s not loaded: %s", narrow.c_str(), reason.c_str());
    return Ptr<PluginHolder>();
  }
  std::shared_ptr<pluginlib::Library> library = pluginlib::Open(native, {folder}, &reason);
  if (!library) {
    const std::filesystem::path file(native);
    Report("FileFormatPluginManager::LoadPlugin - %s", reason.c_str());
    UserMessage(u"Failed to load DLL '%s%s'", plat::Utf8ToUtf16(file.stem().string()).c_str(),
                plat::Utf8ToUtf16(file.extension().string()).c_str());
    return Ptr<PluginHolder>();
  }
  const auto* table = static_cast<const FileFormatPluginTable*>(library->Symbol(FILE_FORMAT_PLUGIN_SYMBOL));
  if (table == nullptr) {
    Report("FileFormatPluginManager::LoadPlugin - %s exports no \"%s\"", narrow.c_str(), FILE_FORMAT_PLUGIN_SYMBOL);
    return Ptr<PluginHolder>();  // the library is unloaded with its last handle
  }
  // The module takes over the library handle because the table lies inside the library and would
  // dangle once that is unloaded.
  auto module = std::make_unique<FileFormatPluginModule>(std::move(library), table);
  // Asked before any other entry of the table is used, since the rest can only be relied on when
  // the versions agree. A table without a version entry answers 0 and is refused.
  const int32_t version = module->GetInterfaceVersion();
  if (version != FILE_FORMAT_PLUGIN_INTERFACE_VERSION) {
    Report("Warning - different interface version - Plugin not loaded");
    UserMessage(u"Plugin %s is incompatible with this version of Brisculo", program.c_str());
    return Ptr<PluginHolder>();
  }
  // The bare pointer is taken before the move, which leaves module empty. From then on the holder
  // owns the object.
  FileFormatPluginModule* plugin = module.get();
  Ptr<PluginHolder> holder(new PluginHolder(std::move(module)));
  // Declared after holder, so it is released before holder goes away. The callbacks are set before
  // the plug-in is asked for its name and before other code can see the holder.
  AutoLockCS lock(holder->GetLock());
  plugin->SetPrefixCallback(&PluginPrefixCallback);
  plugin->SetHostNameCallback(&PluginHostNameCallback);
  plugin->SetLogCallback(&PluginLogCallback);
  Report("Got %s %s .h version %d", plugin->GetName().c_str(), plugin->GetDescription().c_str(), int(version));
  return holder;
}

bool FileFormatPluginManager::ScanFolder(const char16_t* folder) {
  std::u16string base = folder != nullptr ? folder : u"";
  if (base.empty()) return false;
  const std::string native = plat::ToNativePath(base);
  // Makes joining simple: "X:\Plug" and "a.so" become "X:\Plug\a.so". The separator also lets the
  // "\mfc" test below match at the start of a file name.
  if (base.back() != u'\\') base += u'\\';
  const std::string reason = native.empty() ? "the folder has no place on this system" : pluginlib::CheckFolder(native);
  if (!reason.empty()) {
    Report("FileFormatPluginManager::ScanFolder - no plug-in loaded from %s: %s", plat::Utf16ToUtf8(base).c_str(),
           reason.c_str());
    return false;
  }
  std::vector<std::string> names;
  std::error_code ec;
  // The error-code forms keep a failing directory read from throwing; the walk stops and the names
  // found so far are used. An entry whose type cannot be read is kept and left to LoadPlugin's
  // checks.
  for (std::filesystem::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified. Sorting by bytes fixes the load order, and with it which
  // plug-in is the first match in the searches below; "B.so" comes before "a.so".
  std::sort(names.begin(), names.end());
  bool any = false;
  for (const std::string& name : names) {
    const std::string lower = FfpLowerAscii(name);
    // The Windows ending is matched in any case and reported, while ".so" must be lower case:
    // "X.DLL" gets a log line and "x.SO" is passed over silently.
    if (FfpEndsWith(lower, ".dll")) {
      Report("FileFormatPluginManager::ScanFolder - %s is a Windows library, not loaded", name.c_str());
      continue;
    }
    if (!FfpEndsWith(name, ".so")) continue;
    const std::u16string path = base + plat::Utf8ToUtf16(name);
    const std::string lowerPath = FfpLowerAscii(plat::Utf16ToUtf8(path));
    // The whole path is tested, not just the file name, so a folder whose name begins with "mfc"
    // counts as well.
    if (lowerPath.find("\\mfc") != std::string::npos || lowerPath.find("\\msvc") != std::string::npos) {
      Report("Filtering Fileformat plugin: %s", plat::Utf16ToUtf8(path).c_str());
      continue;
    }
    Ptr<PluginHolder> holder = LoadPlugin(path.c_str());
    if (!holder) continue;
    // Set before the plug-in is asked what it can do, so one that can neither import nor export
    // still counts as loaded, although its holder is dropped at the end of this turn.
    any = true;
    FileFormatPluginModule* plugin = FileFormatPluginModule::Of(holder);
    bool canImport = false, canExport = false;
    {
      AutoLockCS lock(holder->GetLock());
      canImport = plugin->CanImport();
      canExport = plugin->CanExport();
    }
    // The holder's lock has been released by now. Entries are appended, so another scan adds to
    // the lists and does not replace them.
    std::lock_guard<std::mutex> lists(m_lock);
    if (canImport) m_import.push_back(holder);
    if (canExport) m_export.push_back(holder);
  }
  return any;
}

bool FileFormatPluginManager::LoadProgramPlugins() {
  if (ConfigCommandLineHasSwitch(u"-NOPLUGS")) {
    Report("FileFormatPluginManager - -NOPLUGS: no file-format plug-in is loaded");
    return false;
  }
  const bool any = ScanFolder(GetFileFormatPluginsFolder());
  Report("FileFormatPluginManager - %d import and %d export plug-ins", int(GetImportPluginCount()),
         int(GetExportPluginCount()));
  return any;
}

int32_t FileFormatPluginManager::GetImportPluginCount() const {
  std::lock_guard<std::mutex> lists(m_lock);
  return int32_t(m_import.size());
}

int32_t FileFormatPluginManager::GetExportPluginCount() const {
  std::lock_guard<std::mutex> lists(m_lock);
  return int32_t(m_export.size());
}

// The index is tested for being negative before the cast, which would turn it into a huge size.
// The returned Ptr keeps the plug-in loaded independently of the list.
Ptr<PluginHolder> FileFormatPluginManager::GetImportPlugin(int32_t index) const {
  std::lock_guard<std::mutex> lists(m_lock);
  return index >= 0 && size_t(index) < m_import.size() ? m_import[size_t(index)] : Ptr<PluginHolder>();
}

Ptr<PluginHolder> FileFormatPluginManager::GetExportPlugin(int32_t index) const {
  std::lock_guard<std::mutex> lists(m_lock);
  return index >= 0 && size_t(index) < m_export.size() ? m_export[size_t(index)] : Ptr<PluginHolder>();
}

namespace {

// Takes the holder's lock for the call, so callers must not depend on holding m_lock meanwhile. A
// holder with another kind of plug-in gives an empty name.
std::string FfpNameOf(const Ptr<PluginHolder>& holder) {
  FileFormatPluginModule* plugin = FileFormatPluginModule::Of(holder);
  if (plugin == nullptr) return std::string();
  AutoLockCS lock(holder->GetLock());
  return plugin->GetName();
}

Ptr<PluginHolder> FfpFindByName(const std::vector<Ptr<PluginHolder>>& list, const std::string& name) {
  const std::string wanted = FfpLowerAscii(name);
  for (const Ptr<PluginHolder>& holder : list) {
    if (FfpLowerAscii(FfpNameOf(holder)) == wanted) return holder;
  }
  return Ptr<PluginHolder>();
}

}  // namespace

// The plug-ins are asked for their names on copies of the lists, outside the list lock.
Ptr<PluginHolder> FileFormatPluginManager::FindImportPlugin(const std::string& name) const {
  // A unique_lock allows the release by hand before the first plug-in is called. The copied Ptrs
  // keep the plug-ins alive during the search.
  std::unique_lock<std::mutex> lists(m_lock);
  const std::vector<Ptr<PluginHolder>> copy = m_import;
  lists.unlock();
  return FfpFindByName(copy, name);
}

Ptr<PluginHolder> FileFormatPluginManager::FindExportPlugin(const std::string& name) const {
  std::unique_lock<std::mutex> lists(m_lock);
  const std::vector<Ptr<PluginHolder>> copy = m_export;
  lists.unlock();
  return FfpFindByName(copy, name);
}

Ptr<PluginHolder> FileFormatPluginManager::GetAafImportPlugin() const {
  std::unique_lock<std::mutex> lists(m_lock);
  const std::vector<Ptr<PluginHolder>> copy = m_import;
  lists.unlock();
  for (const Ptr<PluginHolder>& holder : copy) {
    // Searching backwards from position 0 can match only at the start: "AAF Reader" is accepted,
    // "My AAF" is not.
    if (FfpLowerAscii(FfpNameOf(holder)).rfind("aaf", 0) == 0) return holder;
  }
  return Ptr<PluginHolder>();
}
