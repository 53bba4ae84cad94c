#include "runtime/AppFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <string_view>

#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "base/VException.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/RegistryStore.h"
#include "platform/RuntimeFolder.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

constexpr std::size_t kPathLength = 260;
/// Room of the functions' own result buffers (paths here may be longer than 260).
constexpr std::size_t kOwnLength = 1024;

struct Names {
  std::mutex mutex;
  char16_t baseFolder[kPathLength] = {};
  char16_t projectsOverride[kPathLength - 1] = {};
  char16_t guixOverride[kPathLength - 1] = {};
  std::u16string company;
  std::u16string product = u"Orvix ZET";
};

Names& State() {
  static Names* names = new Names;
  return *names;
}

std::u16string Copy(const char16_t* text) {
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::u16string(plat::WideView(text));
}

std::u16string BaseFolder() { return Copy(State().baseFolder); }

/// "folder\part", with one separator whatever the folder ends with ("X:\" included).
/// No folder (no base folder set) gives the empty text: "\part" would name a file
/// called with a backslash in the working folder, or one at the root.
std::u16string Child(const std::u16string& folder, std::u16string_view part) {
  if (folder.empty()) return {};
  const char16_t last = folder.back();
  if (last == u'\\' || last == u'/') return folder + std::u16string(part);
  return folder + u"\\" + std::u16string(part);
}

/// A sub-folder of the base folder.
std::u16string Sub(std::u16string_view part) { return Child(BaseFolder(), part); }

/// A name that stays in its folder: no "." or ".." component, not absolute, no drive.
bool StaysInFolder(std::u16string_view name) {
  if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) return false;
  if (name.find(u':') != std::u16string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view part = name.substr(start, end - start);
    if (part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

/// "folder" or "folder\name"; empty when the name would leave the folder or there is
/// no folder to hold it.
std::u16string Join(const std::u16string& folder, const char16_t* name) {
  if (name == nullptr) return folder;
  const std::u16string_view n = plat::WideView(name);
  if (folder.empty()) {
    LogMessage("Refused the name \"%s\": no base folder is set to hold it", plat::Utf16ToUtf8(n).c_str());
    return {};
  }
  if (!StaysInFolder(n)) {
    LogMessage("Refused the name \"%s\" below %s: it leaves the folder", plat::Utf16ToUtf8(n).c_str(),
               plat::Utf16ToUtf8(folder).c_str());
    return {};
  }
  return Child(folder, n);
}

/// A function's own result buffer (one per thread). It is never reallocated, so an
/// older result of the same function reads the newer text, never freed memory.
struct OwnBuffer {
  char16_t text[kOwnLength] = {};
};

const char16_t* Own(OwnBuffer& buffer, const std::u16string& text) {
  plat::WideCopy(buffer.text, kOwnLength, text.c_str());
  return buffer.text;
}

/// The next rotating temporary buffer, cut to its size.
const char16_t* Temp(const std::u16string& text) {
  char16_t* buffer = GetTempTextBuffer();
  plat::WideCopy(buffer, GetTempTextBufferLength(), text.c_str());
  return buffer;
}

std::u16string ProjectsFolder() {
  std::u16string over = Copy(State().projectsOverride);
  return over.empty() ? Sub(u"Projects") : over;
}

bool NativeFolderExists(const std::u16string& path) {
  const std::string native = plat::ToNativePath(path);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The executable's folder, in the program's form (through the drive table as it is now).
std::u16string ProgramFolder() {
  static const std::string folder = [] {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string f = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("/");
    f.erase(f.find_last_of('/') + 1);
    return f;
  }();
  std::u16string path = NativeToProgramPath(folder);
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

std::u16string GuixFolder() {
  std::u16string over = Copy(State().guixOverride);
  if (!over.empty()) return over;
  return GetAssetFolder(u"Guix");
}

std::u16string ProductKey() { return u"Software\\Quillon\\" + std::u16string(GetProductName()); }

#define OWN_FOLDER(Function, sub)                  \
  const char16_t* Function(const char16_t* name) { \
    thread_local OwnBuffer buffer;                 \
    return Own(buffer, Join(Sub(sub), name));      \
  }

}  // namespace

// ---------------------------------------------------------------------------

void SetCompanyName() {
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.company = u"TarvexAU";
}

void SetProductNameAndVersion(const char16_t* name, const char16_t* suffix, const char16_t* version) {
  const std::u16string_view n = plat::WideView(name);
  {
    Names& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.product = n;
  }
  char16_t caption[128];
  if (plat::WideView(suffix) == u"00")
    plat::FormatW(caption, 128, u"%s v%s", name ? name : u"", version ? version : u"");
  else
    plat::FormatW(caption, 128, u"%s v%s%s", name ? name : u"", version ? version : u"", suffix ? suffix : u"");
  SetVersionString(caption);
}

const char16_t* GetCompanyName() {
  thread_local OwnBuffer buffer;
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return Own(buffer, s.company);
}

const char16_t* GetProductName() {
  thread_local OwnBuffer buffer;
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return Own(buffer, s.product);
}

void SetBaseDirectory(const char16_t* path) {
  std::u16string folder(plat::WideView(path ? path : u""));
  // One separator between the folder and its sub-folders: a trailing one is dropped,
  // but a drive's root keeps its own ("X:\\").
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/') &&
         !(folder.size() == 3 && folder[1] == u':') && folder.size() > 1) {
    folder.pop_back();
  }
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  plat::WideCopy(s.baseFolder, kPathLength, folder.c_str());
}

std::string UserHome() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home = entry->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home == "/" ? std::string() : home;
}

namespace {

/// The settings folder's name in the default base folder: none for the user's usual
/// settings folder, "-<tag>" for one that QUILLON_CONFIG_DIR names, so that two programs
/// of two settings folders keep their logs, temporary files and projects apart.
std::string SettingsSuffix() {
  const char* given = std::getenv("QUILLON_CONFIG_DIR");
  if (given == nullptr || given[0] == 0) return std::string();
  std::error_code ec;
  const std::filesystem::path a = std::filesystem::weakly_canonical(given, ec);
  std::error_code ec2;
  const std::filesystem::path b = std::filesystem::weakly_canonical(plat::reg::UsualConfigFolder(), ec2);
  if (!ec && !ec2 && a == b) return std::string();
  return "-" + plat::SettingsFolderTag();
}

}  // namespace

std::string DefaultBaseFolderNative() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::string(data) + "/orvixzet" + SettingsSuffix();
  }
  const std::string home = UserHome();
  if (home.empty()) return std::string();
  return home + "/.local/share/orvixzet" + SettingsSuffix();
}

bool IsBaseDirectoryStored() {
  auto& store = plat::reg::Store::Get(plat::reg::Hive::Machine);
  const std::u16string key = ProductKey();
  return store.KeyExists(key) && store.GetValue(key, u"BaseDirectory").has_value();
}

bool LoadBaseDirectory() {
  const std::u16string key = ProductKey();
  auto& store = plat::reg::Store::Get(plat::reg::Hive::Machine);
  if (store.KeyExists(key)) {
    auto value = store.GetValue(key, u"BaseDirectory");
    if (value && value->kind == plat::reg::ValueKind::String) {
      SetBaseDirectory(value->text.c_str());
      return true;
    }
    // Windows' codes: 2 the value is missing, 13 it is not a text.
    LogMessage("LoadBaseDirectory() - RegQueryValueEx failed with error %d", value ? 13 : 2);
    LogMessage("LoadBaseDirectory() - Reg value = %s, key = %s", plat::Utf16ToUtf8(key).c_str(), "BaseDirectory");
  }
  // No folder stored: the user's own data folder.
  const std::string folder = DefaultBaseFolderNative();
  LogMessage("LoadBaseDirectory() - Could not read from registry so using %s", folder.c_str());
  SetBaseDirectory(folder.empty() ? u"" : MappedProgramPath(folder).c_str());
  return false;
}

void SaveBaseDirectory() {
  if (!plat::reg::Store::Get(plat::reg::Hive::Machine).SetString(ProductKey(), u"BaseDirectory", BaseFolder()))
    LogMessage("Could not write registry entry");
}

void SetProjectsFolderOverride(const char16_t* path) {
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  plat::WideCopy(s.projectsOverride, kPathLength - 1, path ? path : u"");
}

void SetGuixFolderOverride(const char16_t* path) {
  Names& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  plat::WideCopy(s.guixOverride, kPathLength - 1, path ? path : u"");
}

const char16_t* GetBaseFolder(const char16_t* name) {
  thread_local OwnBuffer buffer;
  return Own(buffer, Join(BaseFolder(), name));
}

const char16_t* GetProjectsFolder(const char16_t* name) {
  thread_local OwnBuffer buffer;
  return Own(buffer, Join(ProjectsFolder(), name));
}

OWN_FOLDER(GetDebugFolder, u"Debug")
OWN_FOLDER(GetMacrosFolder, u"Macros")
OWN_FOLDER(GetUndoFolder, u"Undo")
OWN_FOLDER(GetMediaFolder, u"Media")
OWN_FOLDER(GetDissolvesFolder, u"Dissolves")
OWN_FOLDER(GetProfilesFolder, u"Profiles")
OWN_FOLDER(GetTempFolder, u"Temp")
OWN_FOLDER(GetPicturesFolder, u"Pictures")
OWN_FOLDER(GetVSTPluginsFolder, u"Effects\\VSTPlugins")
OWN_FOLDER(GetMachinesFolder, u"Machines")
OWN_FOLDER(GetCapturePresetFolder, u"CapturePreset")
OWN_FOLDER(GetDeviceInfoFolder, u"DeviceInfo")

const char16_t* GetEQPresetsFolder(const char16_t* name) { return Temp(Join(Sub(u"EQ Presets"), name)); }
const char16_t* GetFadePresetsFolder(const char16_t* name) {
  return Temp(Join(Sub(u"Fade Presets"), name));
}
const char16_t* GetEdlConfigFolder(const char16_t* name) { return Temp(Join(Sub(u"EdlConfig"), name)); }

const char16_t* GetEffectsFolder() {
  thread_local OwnBuffer buffer;
  return Own(buffer, Sub(u"Effects"));
}

const char16_t* GetFileFormatPluginsFolder() {
  thread_local OwnBuffer buffer;
  return Own(buffer, Sub(u"FileFormatPlugins"));
}

/// Where the program's assets lie: beside the executable (a build tree, or a copy with
/// its assets), else in the data folder of an installed program, <prefix>/share/orvixzet
/// beside <prefix>/bin; the executable's folder when neither holds them.
std::u16string ProgramAssetsRoot() {
  const std::u16string beside = ProgramFolder();
  if (NativeFolderExists(Child(beside, u"Guix"))) return beside;
  const std::size_t slash = beside.find_last_of(u'\\');
  if (slash != std::u16string::npos && slash >= 2) {
    const std::u16string installed = Child(Child(beside.substr(0, slash), u"share"), u"orvixzet");
    if (NativeFolderExists(Child(installed, u"Guix"))) return installed;
  }
  return beside;
}

const char16_t* GetProgramAssetsFolder(const char16_t* name) {
  thread_local OwnBuffer buffer;
  return Own(buffer, Join(ProgramAssetsRoot(), name));
}

std::u16string GetAssetFolder(const char16_t* folder) {
  const std::u16string own = Sub(plat::WideView(folder));
  if (NativeFolderExists(own)) return own;
  const std::u16string installed = GetProgramAssetsFolder(folder);
  // With no base folder the program's own, read-only copy is the only one there is.
  return NativeFolderExists(installed) || own.empty() ? installed : own;
}

const char16_t* GetGuixFolder(const char16_t* name) { return Temp(Join(GuixFolder(), name)); }

const char16_t* GetThemesFolder(const char16_t* name) {
  thread_local OwnBuffer buffer;
  return Own(buffer, Join(Child(GuixFolder(), u"Themes"), name));
}

const char16_t* GetProjectsDrive() {
  thread_local OwnBuffer buffer;
  std::u16string path = Copy(State().projectsOverride);
  if (path.empty()) path = BaseFolder();
  // The drive part: "D:" of a drive path, "\\server\share" of a network path.
  std::u16string drive;
  if (path.size() >= 2 && path[1] == u':') {
    drive = path.substr(0, 2);
  } else if (path.rfind(u"\\\\", 0) == 0) {
    const std::size_t server = path.find(u'\\', 2);
    const std::size_t share = server == std::u16string::npos ? server : path.find(u'\\', server + 1);
    drive = path.substr(0, share);
  }
  return Own(buffer, drive);
}

const char16_t* GetGuixFileForScreen(const char16_t* file, int screen) {
  if (file == nullptr) return Temp(GuixFolder());
  const std::u16string_view f = plat::WideView(file);
  if (screen == 1) return Temp(Join(GuixFolder(), file));
  // Name and extension of the file, its own drive and folder dropped.
  const std::size_t slash = f.find_last_of(u"\\/:");
  const std::u16string_view leaf = slash == std::u16string_view::npos ? f : f.substr(slash + 1);
  const std::size_t dot = leaf.rfind(u'.');
  const std::u16string base(leaf.substr(0, dot));
  const std::u16string ext(dot == std::u16string_view::npos ? std::u16string_view() : leaf.substr(dot));
  const std::u16string name = plat::FormatWString(u"%s%d%s", base.c_str(), screen, ext.c_str());
  return Temp(Join(GuixFolder(), name.c_str()));
}

void CreateStartUpFolders() {
  const char16_t* const folders[] = {GetBaseFolder(),      GetDebugFolder(),     GetProjectsFolder(),
                                     GetMacrosFolder(),    GetDissolvesFolder(), GetUndoFolder(),
                                     GetMediaFolder(),     GetProfilesFolder(),  GetPicturesFolder(),
                                     GetTempFolder()};
  // A new dissolves folder starts with the standard presets installed with the program.
  const std::string dissolves = plat::ToNativePath(plat::WideView(GetDissolvesFolder()));
  std::error_code dissolvesEc;
  const bool newDissolves = !dissolves.empty() && !std::filesystem::exists(dissolves, dissolvesEc);
  bool first = true;
  for (const char16_t* folder : folders) {
    const std::string native = plat::ToNativePath(plat::WideView(folder));
    if (native.empty()) {
      first = false;
      continue;
    }
    if (first) {
      // The base folder with the folders above it (a new user's data folder may not
      // exist yet); the others one level each. An existing folder is fine.
      std::error_code ec;
      std::filesystem::create_directories(native, ec);
      first = false;
    } else {
      ::mkdir(native.c_str(), 0777);
    }
  }
  if (newDissolves) {
    const std::string installed = plat::ToNativePath(plat::WideView(GetProgramAssetsFolder(u"Dissolves")));
    std::error_code ec;
    if (!installed.empty() && !std::filesystem::equivalent(installed, dissolves, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(installed, ec)) {
        if (entry.path().extension() != ".dsv" || !entry.is_regular_file(ec)) continue;
        std::filesystem::copy_file(entry.path(), std::filesystem::path(dissolves) / entry.path().filename(),
                                   std::filesystem::copy_options::skip_existing, ec);
      }
    }
  }
  // The temporary folder holds files of fixed names: it is the user's alone.
  const std::string temp = plat::ToNativePath(plat::WideView(GetTempFolder()));
  struct stat st;
  if (!temp.empty() && ::lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 0777) != 0700) {
    ::chmod(temp.c_str(), 0700);
  }
}

// ---------------------------------------------------------------------------

void AddTrailingBackslash(std::u16string& path) {
  if (path.empty() || path.back() != u'\\') path += u'\\';
}

void TrimTrailingSpaces(std::u16string& path) {
  while (!path.empty() && path.back() == u' ') path.pop_back();
  while (path.size() >= 2 && path.back() == u'\\' && path[path.size() - 2] == u' ') path.erase(path.size() - 2, 1);
}

void TrimLeadingSpaces(std::u16string& path) {
  const std::size_t first = path.find_first_not_of(u' ');
  path.erase(0, first == std::u16string::npos ? path.size() : first);
}

bool IsValidFileName(const char16_t* text) {
  const std::u16string_view t = plat::WideView(text);
  if (t == u"." || t == u"..") return false;
  return t.find_first_of(u"\\/:*?\"<>|") == std::u16string_view::npos;
}

std::u16string MappedProgramPath(const std::string& native) {
  std::u16string mapped = plat::DriveTable::Get().ToProgramPath(native);
  return mapped.empty() ? NativeToProgramPath(native) : mapped;
}

std::u16string NativeToProgramPath(const std::string& native) {
  std::u16string out = u"Z:";
  for (char16_t c : plat::Utf8ToUtf16(native)) out += c == u'/' ? u'\\' : c;
  return out;
}
