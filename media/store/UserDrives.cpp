#include "media/store/UserDrives.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/ApplicationProfile.h"
#include "base/Log.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"

namespace {

/// The user's home folder, when it is a folder.
std::string HomeFolder() {
  const std::string home = UserHome();
  struct stat st {};
  if (home.empty() || ::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return home;
}

std::u16string LetterName(char letter) { return std::u16string(1, char16_t(letter)); }

bool SettingsHoldADrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!ConfigProfile().GetProfileString(u"Drives", LetterName(letter).c_str(), u"").empty()) return true;
  }
  return false;
}

/// A field of a mounts table, its octal escapes ("\\040" for a blank) undone.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::string MapUserDisks(const std::string& mounts, const std::string& user) {
  std::string mapped;
  if (user.empty() || user.find('/') != std::string::npos) return mapped;
  const std::string prefixes[] = {"/media/" + user + "/", "/run/media/" + user + "/"};
  std::vector<std::string> points;
  std::istringstream lines(mounts);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device;
    std::string point;
    if (!(fields >> device >> point)) continue;
    point = Unescape(point);
    for (const std::string& prefix : prefixes) {
      // A disk's own mount point, one level below the user's folder.
      if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0 &&
          point.find('/', prefix.size()) == std::string::npos) {
        points.push_back(point);
      }
    }
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  plat::DriveTable& drives = plat::DriveTable::Get();
  for (const std::string& point : points) {
    bool known = false;
    for (const auto& [letter, folder] : drives.GetMappings()) known = known || folder == point;
    if (known) continue;
    char free = 0;
    for (char letter = 'I'; letter <= 'Y' && free == 0; ++letter) {
      if (!drives.GetMapping(letter)) free = letter;
    }
    if (free == 0) {
      LogMessage("No drive letter is free for the disk mounted at %s", point.c_str());
      break;
    }
    if (drives.SetMapping(free, point)) {
      LogMessage("Drive %c: is the disk mounted at %s", free, point.c_str());
      mapped += free;
    }
  }
  return mapped;
}

std::string MapUserDisks() {
  std::ifstream in("/proc/self/mounts", std::ios::binary);
  std::string mounts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string user;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) user = entry->pw_name;
  return MapUserDisks(mounts, user);
}

void LoadDriveMappings() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::u16string folder = ConfigProfile().GetProfileString(u"Drives", LetterName(letter).c_str(), u"");
    if (folder.empty()) continue;
    if (plat::DriveTable::Get().SetMapping(letter, plat::Utf16ToUtf8(folder))) {
      LogMessage("Drive %c: is %s", letter, plat::Utf16ToUtf8(folder).c_str());
    } else {
      LogMessage("Drive %c: cannot be mapped to %s", letter, plat::Utf16ToUtf8(folder).c_str());
    }
  }
}

char ChooseHomeDriveLetter() {
  for (char letter = 'H'; letter <= 'Y'; ++letter) {
    if (!plat::DriveTable::Get().GetMapping(letter)) return letter;
  }
  return 0;
}

FirstStartPlan SetUpFirstStart() {
  FirstStartPlan plan;
  if (IsBaseDirectoryStored() || SettingsHoldADrive()) return plan;
  const std::string home = HomeFolder();
  const char letter = home.empty() ? 0 : ChooseHomeDriveLetter();
  if (letter != 0 && plat::DriveTable::Get().SetMapping(letter, home)) {
    const std::u16string folder = plat::Utf8ToUtf16(home);
    ConfigProfile().WriteProfileString(u"Drives", LetterName(letter).c_str(), folder.c_str());
    LogMessage("First start: drive %c: is the home folder %s", letter, home.c_str());
    plan.homeDrive = letter;
  } else {
    LogMessage("First start: no home folder to make a drive of");
  }
  // The user's data folder, on the home drive when there is one.
  const std::string base = DefaultBaseFolderNative();
  if (!base.empty()) {
    SetBaseDirectory(MappedProgramPath(base).c_str());
    SaveBaseDirectory();
    LogMessage("First start: the base folder is %s", plat::Utf16ToUtf8(GetBaseFolder()).c_str());
  }
  return plan;
}

bool MakeHomeMediaDevice(const FirstStartPlan& plan) {
  if (plan.homeDrive == 0) return true;
  const std::u16string root{char16_t(plan.homeDrive), u':', u'\\'};
  Ptr<WindowsDevice> device(new WindowsDevice(root.c_str()));
  // A media root a run with other settings made here stays as it is.
  if (device->ProbeDevice() && device->IsInitialised()) {
    LogMessage("First start: drive %c: is already a media device", plan.homeDrive);
    return true;
  }
  Ptr<WindowsDevice> fresh(new WindowsDevice(root.c_str()));
  fresh->SetDeviceName(u"Home");
  if (!fresh->Format()) {
    LogMessage("First start: drive %c: could not be made a media device", plan.homeDrive);
    return false;
  }
  LogMessage("First start: drive %c: is the media device \"Home\"", plan.homeDrive);
  return true;
}
