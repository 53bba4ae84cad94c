#include "control/machines/MachineDatabase.h"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <map>
#include <mutex>
#include <system_error>

#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FileArchive.h"
#include "runtime/VUI.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  Ptr<VMachine> machine;
  std::string file;  // the file read or written for this entry
};

std::mutex g_lock;
std::map<int64_t, Entry> g_database;
int64_t g_cursor = 0;
bool g_cursorValid = false;
std::string g_folder;
bool g_folderSet = false;

std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }

std::string Folder() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_folderSet) return g_folder;
  return plat::Utf16ToUtf8(GetMachinesFolder());
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

void SetMachineDatabaseFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_folder = folder;
  g_folderSet = true;
}

std::string GetMachineDatabaseFolder() { return Folder(); }

std::string MachineFileName(const std::u16string& name, int64_t deviceType) {
  std::string safe = plat::Utf16ToUtf8(name);
  for (char& c : safe) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
  }
  for (std::size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at)) safe.replace(at, 2, "__");
  return safe + "_" + std::to_string(deviceType) + ".mch";
}

Ptr<VMachine> ReadMachineFile(const std::string& path, std::string* error) {
  try {
    FileArchive archive;
    const std::u16string wide = Wide(path);
    archive.Create(false, wide.c_str());
    const Ptr<VObject> object = archive.GetNextObject();
    VMachine* machine = dynamic_cast<VMachine*>(object.get());
    if (machine == nullptr) {
      if (error) *error = object ? "not a machine" : "no object";
      return Ptr<VMachine>();
    }
    return Ptr<VMachine>(machine);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "unreadable";
  }
  return Ptr<VMachine>();
}

bool LoadMachineDatabase() {
  const std::string folder = Folder();
  const std::string obsolete = (fs::path(folder) / "Merrow_8529.mch").string();
  if (IsRegularFile(obsolete)) {
    std::error_code ec;
    fs::remove(obsolete, ec);
  }
  ClearMachineDatabase();
  LogMessage("Database search %s", (fs::path(folder) / "*.mch").string().c_str());
  std::error_code ec;
  std::vector<std::string> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".mch" && IsRegularFile(it->path().string())) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::string error;
    const Ptr<VMachine> machine = ReadMachineFile(file, &error);
    if (!machine) {
      UserWarning(u"Error reading machine file %s", Wide(file).c_str());
      continue;
    }
    bool duplicate = false;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      duplicate = g_database.count(machine->GetDeviceType()) != 0;
      if (!duplicate) g_database[machine->GetDeviceType()] = Entry{machine, file};
    }
    if (duplicate) {
      UserWarning(u"The machine %s has the same ID as another and will be ignored", machine->GetName().c_str());
    }
  }
  return true;
}

bool SaveMachineToDatabase(const Ptr<VMachine>& machine) {
  if (!machine) return false;
  const int64_t type = machine->GetDeviceType();
  const std::string folder = Folder();
  const std::string file = (fs::path(folder) / MachineFileName(machine->GetName(), type)).string();
  bool duplicate = false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    duplicate = g_database.count(type) != 0;
    if (!duplicate) {
      Ptr<VMachine> copy(new VMachine());
      copy->CopySettingsFrom(*machine);
      copy->SetDeviceType(type);
      g_database[type] = Entry{copy, std::string()};
    }
  }
  if (duplicate) {
    UserWarning(u"The machine %s has the same ID as another and will be ignored", machine->GetName().c_str());
    return false;
  }
  if (Exists(file)) {
    UserWarning(u"File %s already exists", Wide(file).c_str());
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) {
    UserWarning(u"Could not find directory %s", Wide(folder).c_str());
    return false;
  }
  try {
    FileArchive archive;
    const std::u16string wide = Wide(file);
    archive.Create(true, wide.c_str());
    archive.AddObject(Ptr<VObject>(machine));
    archive.StoreAll();
  } catch (...) {
    UserWarning(u"Could not write machine file %s", Wide(file).c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_database.find(type);
  if (it != g_database.end()) it->second.file = file;
  return true;
}

bool RemoveMachineFromDatabase(const Ptr<VMachine>& machine) {
  if (!machine) return false;
  std::string file;
  bool found = false;
  Ptr<VMachine> removed;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_database.find(machine->GetDeviceType());
    if (it != g_database.end()) {
      found = true;
      file = it->second.file;
      removed = it->second.machine;
      g_database.erase(it);
    }
  }
  if (!found) {
    UserWarning(u"The machine %s was not found in database", machine->GetName().c_str());
    return false;
  }
  // Only the file this entry was read from or written to, and only a regular file.
  if (!file.empty() && IsRegularFile(file)) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  return true;
}

Ptr<VMachine> LookupMachine(const Ptr<VMachine>& machine) {
  if (!machine) return Ptr<VMachine>();
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_database.find(machine->GetDeviceType());
  return it == g_database.end() ? Ptr<VMachine>() : it->second.machine;
}

Ptr<VMachine> GetFirstDatabaseMachine() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_database.empty()) {
    g_cursorValid = false;
    return Ptr<VMachine>();
  }
  g_cursor = g_database.begin()->first;
  g_cursorValid = true;
  return g_database.begin()->second.machine;
}

Ptr<VMachine> GetNextDatabaseMachine() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_cursorValid) return Ptr<VMachine>();
  auto it = g_database.upper_bound(g_cursor);
  if (it == g_database.end()) {
    g_cursorValid = false;
    return Ptr<VMachine>();
  }
  g_cursor = it->first;
  return it->second.machine;
}

void ClearMachineDatabase() {
  std::map<int64_t, Entry> old;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    old.swap(g_database);
    g_cursorValid = false;
  }
}
