/*
 * Turns a drive letter into an open CD device. Path lookup and opening both try the simulated
 * drive installed on the letter first, then the DriveTable mapping, which counts only when it is a
 * CD block device or a .cue image. Installed drives and image drives share one process-wide record
 * under one mutex, which is released before a drive is opened.
 */
#include "platform/CdDevice.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/DriveTable.h"
#include "platform/SgIoCdDevice.h"
#include "platform/SimulatedCdDrive.h"

namespace plat {

namespace {

struct InstalledDrives {
  std::mutex mutex;  // leaf
  std::array<std::shared_ptr<SimulatedCdDrive>, 26> drives;
  // Images mapped by the settings, one drive each, so every handle sees one drive.
  std::map<std::string, std::shared_ptr<SimulatedCdDrive>> images;
};

InstalledDrives& Installed() {
  static InstalledDrives* installed = new InstalledDrives;  // outlives late users
  return *installed;
}

// Both cases share a slot: 'd' and 'D' give 3. Anything else gives -1, which callers must rule out
// before using the result as an array index.
int CdLetterIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// The returned copy of the pointer keeps the drive alive if another thread removes it after the
// lock is released.
std::shared_ptr<SimulatedCdDrive> InstalledOn(int index) {
  InstalledDrives& installed = Installed();
  std::lock_guard<std::mutex> lock(installed.mutex);
  return installed.drives[std::size_t(index)];
}

bool IsCueFile(const std::string& path) {
  // At least one character must precede the extension, so a bare ".cue" is refused.
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  struct stat st;
  return tail == ".cue" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void InstallSimulatedCdDrive(char letter, std::shared_ptr<SimulatedCdDrive> drive) {
  const int index = CdLetterIndex(letter);
  if (index < 0) return;
  InstalledDrives& installed = Installed();
  std::lock_guard<std::mutex> lock(installed.mutex);
  installed.drives[std::size_t(index)] = std::move(drive);
}

void RemoveSimulatedCdDrives() {
  InstalledDrives& installed = Installed();
  std::lock_guard<std::mutex> lock(installed.mutex);
  for (auto& drive : installed.drives) drive.reset();
  installed.images.clear();
}

std::vector<char> GetLogicalDriveLetters() {
  std::array<bool, 26> present{};
  // DriveTable falls back to the root folder for an unmapped Z, so 'z' is listed even when the
  // table is empty.
  for (const auto& [letter, folder] : DriveTable::Get().GetMappings()) {
    const int index = CdLetterIndex(letter);
    if (index >= 0) present[std::size_t(index)] = true;
  }
  {
    InstalledDrives& installed = Installed();
    std::lock_guard<std::mutex> lock(installed.mutex);
    for (std::size_t i = 0; i < 26; ++i) {
      if (installed.drives[i]) present[i] = true;
    }
  }
  std::vector<char> letters;
  for (std::size_t i = 0; i < 26; ++i) {
    if (present[i]) letters.push_back(char('a' + i));
  }
  return letters;
}

std::string GetCdDrivePath(char letter) {
  const int index = CdLetterIndex(letter);
  if (index < 0) return {};
  if (InstalledOn(index)) return "simulated drive " + std::string(1, char('A' + index)) + ":";
  const std::optional<std::string> mapping = DriveTable::Get().GetMapping(letter);
  if (!mapping) return {};
  if (IsCueFile(*mapping) || IsCdBlockDevice(*mapping)) return *mapping;
  return {};
}

bool IsCdDriveLetter(char letter) { return !GetCdDrivePath(letter).empty(); }

std::unique_ptr<CdDevice> OpenCdDrive(char letter, int* error, std::string* path) {
  int local = 0;
  // Binding to a local when the caller passes null lets every later path set the error without a
  // check.
  int& failure = error != nullptr ? *error : local;
  failure = 0;
  const int index = CdLetterIndex(letter);
  if (index < 0) {
    failure = ENODEV;
    return nullptr;
  }
  if (const std::shared_ptr<SimulatedCdDrive> drive = InstalledOn(index)) {
    const std::string name = GetCdDrivePath(letter);
    if (path != nullptr) *path = name;
    return drive->Open(name, &failure);
  }
  const std::optional<std::string> mapping = DriveTable::Get().GetMapping(letter);
  // Set before the checks below, so a failed open still reports which mapping was tried.
  if (path != nullptr) *path = mapping.value_or(std::string());
  if (!mapping) {
    failure = ENODEV;
    return nullptr;
  }
  if (IsCdBlockDevice(*mapping)) return SgIoCdDevice::Open(*mapping, &failure);
  if (IsCueFile(*mapping)) {
    // An image mapped by the settings: a drive of the default make with that disc.
    std::shared_ptr<SimulatedCdDrive> drive;
    {
      InstalledDrives& installed = Installed();
      std::lock_guard<std::mutex> lock(installed.mutex);
      // The lock stays held while the image is built, so two threads opening the same path cannot
      // create two drives for it.
      std::shared_ptr<SimulatedCdDrive>& image = installed.images[*mapping];
      if (!image) {
        std::string why;
        image = SimulatedCdDrive::FromCue(*mapping, SimulatedCdDrive::Options(), &why);
      }
      drive = image;
      // The subscript above inserted a null entry; a failed build takes it out again, and the next
      // open retries.
      if (!drive) installed.images.erase(*mapping);
    }
    if (!drive) {
      failure = EIO;
      return nullptr;
    }
    return drive->Open(*mapping, &failure);
  }
  // The letter is mapped, but to something else, such as an ordinary folder.
  failure = ENODEV;
  return nullptr;
}

}  // namespace plat
