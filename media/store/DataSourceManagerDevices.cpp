// The data source manager's device database ("InstalledDevices.dsm") and rescans.
#include <exception>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/FileArchive.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

constexpr int32_t kDefaultProjectDeviceVersion = 56;

std::string N(const char16_t* text) { return plat::Utf16ToUtf8(text != nullptr ? text : u""); }

bool SameDevice(const Ptr<VDataSourceDevice>& a, const Ptr<VDataSourceDevice>& b) {
  if (!a || !b || !a->GetDeviceGuid() || !b->GetDeviceGuid()) return false;
  return DeviceGuidToMediaGuid(*a->GetDeviceGuid()) == DeviceGuidToMediaGuid(*b->GetDeviceGuid());
}

/// The devices of a loaded list (a list of plain object handles).
Ptr<DataSourceDeviceList> DevicesOf(const Ptr<VObject>& loaded) {
  Ptr<DataSourceDeviceList> devices(new DataSourceDeviceList());
  if (!loaded) return devices;
  const Ptr<VList<Ptr<VObject>>> list = CheckedPtrCast<VList<Ptr<VObject>>>(loaded);
  if (!list) {
    LogMessage("DataSourceManager: Could not read an incompatible object (%s)", loaded->GetClassName());
    return devices;
  }
  VList<Ptr<VObject>>::Position position;
  for (Ptr<VObject> item = list->GetFirst(position); position; item = list->GetNext(position)) {
    Ptr<VDataSourceDevice> device = CheckedPtrCast<VDataSourceDevice>(item);
    if (device) devices->AddTail(device);
  }
  return devices;
}

/// Whether a drive letter is to be probed: it reaches a folder (fixed or remote).
bool DriveCounts(const std::u16string& root) { return !plat::ToNativePath(root).empty(); }

/// The drive of the whole file system (Z: unless the settings map it elsewhere).
bool IsRootDrive(const std::u16string& root) { return plat::ToNativePath(root) == "/"; }

/// Whether the drive of the whole file system is probed as a media device. It is a plain
/// folder drive unless the user made it a media device (WindowsDevice::Format sets
/// "DataSource" / "RootDriveMedia"): its media root would hold the media of every user
/// and every program of the machine. An installation that used it before the setting
/// existed keeps it when the device database remembers the device found there.
bool ProbeRootDrive(const std::u16string& root, const Ptr<DataSourceDeviceList>& stored) {
  ConfigSection settings(u"DataSource");
  const int chosen = settings.Int(kRootDriveMediaSetting, -1);
  if (chosen >= 0) return chosen == 1;
  bool remembered = false;
  if (stored && stored->GetCount() > 0) {
    Ptr<WindowsDevice> device(new WindowsDevice(root.c_str()));
    if (device->ProbeDevice() && device->IsInitialised()) {
      DataSourceDeviceList::Position position;
      for (Ptr<VDataSourceDevice> entry = stored->GetFirst(position); position && !remembered;
           entry = stored->GetNext(position)) {
        remembered = SameDevice(entry, Ptr<VDataSourceDevice>(device));
      }
    }
  }
  settings.WriteInt(kRootDriveMediaSetting, remembered ? 1 : 0);
  LogMessage("The whole file system (%s) %s", N(root.substr(0, 2).c_str()).c_str(),
             remembered ? "stays a media device, as the device database remembers it"
                        : "is a plain folder drive, not a media device");
  return remembered;
}

/// Writes "InstalledDevices.dsm": `devices` in their order, then the default project
/// device when there is one. The archive replaces the file only once it is written.
bool WriteDeviceDatabase(const Ptr<DataSourceDeviceList>& devices, const Ptr<VDataSourceDevice>& defaultDevice) {
  const std::u16string path = DataSourceManager::GetDeviceDatabasePath();
  if (path.empty()) {
    LogMessage("DataSourceManager::SaveDeviceDatabaseDev: no base folder, the device list is not written");
    return false;
  }
  try {
    FileArchive archive;
    if (!archive.Create(true, path.c_str())) {
      LogMessage("DataSourceManager::SaveDeviceDatabaseDev: cannot write %s", N(path.c_str()).c_str());
      return false;
    }
    archive.AddObject(Ptr<VObject>(devices ? devices : Ptr<DataSourceDeviceList>(new DataSourceDeviceList())));
    if (archive.GetVersion() >= kDefaultProjectDeviceVersion && defaultDevice) {
      archive.AddObject(Ptr<VObject>(defaultDevice));
    }
    return archive.StoreAll();
  } catch (const VException& e) {
    LogMessage("DataSourceManager::SaveDeviceDatabaseDev: %s", N(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::SaveDeviceDatabaseDev: %s", e.what());
  }
  return false;
}

}  // namespace

std::u16string DataSourceManager::GetDeviceDatabasePath() { return GetBaseFolder(u"InstalledDevices.dsm"); }

Ptr<DataSourceDeviceList> DataSourceManager::GetDevicesFromDataBaseDev() {
  const std::u16string path = GetDeviceDatabasePath();
  if (!DFile::Exists(path.c_str())) return Ptr<DataSourceDeviceList>(new DataSourceDeviceList());
  Ptr<DataSourceDeviceList> devices;
  try {
    FileArchive archive;
    if (!archive.Create(false, path.c_str())) {
      LogMessage("DataSourceManager::GetDevicesFromDataBaseDev: %s cannot be read", N(path.c_str()).c_str());
      return Ptr<DataSourceDeviceList>(new DataSourceDeviceList());
    }
    devices = DevicesOf(archive.GetNextObject());
    if (archive.GetVersion() > kDefaultProjectDeviceVersion - 1) {
      Ptr<VDataSourceDevice> fromFile = CheckedPtrCast<VDataSourceDevice>(archive.GetNextObject());
      std::lock_guard<std::mutex> lock(m_listLock);
      m_defaultProjectDevice = fromFile;
    }
  } catch (const VException& e) {
    // A damaged file must not stop the program: the devices found are then all new.
    LogMessage("DataSourceManager::GetDevicesFromDataBaseDev: %s is damaged (%s); its devices are forgotten",
               N(path.c_str()).c_str(), N(e.GetMessage()).c_str());
    return Ptr<DataSourceDeviceList>(new DataSourceDeviceList());
  } catch (const std::exception& e) {
    // A damaged file must not stop the program: the devices found are then all new.
    LogMessage("DataSourceManager::GetDevicesFromDataBaseDev: %s is damaged (%s); its devices are forgotten",
               N(path.c_str()).c_str(), e.what());
    return Ptr<DataSourceDeviceList>(new DataSourceDeviceList());
  }
  if (devices->GetCount() > 0) {
    DataSourceDeviceList::Position position;
    Ptr<VDataSourceDevice> first = devices->GetFirst(position);
    LogMessage("DataSourceManager::GetDevicesFromDataBaseDev %s : %s is first", N(first->GetDeviceName()).c_str(),
               N(first->GetDrivePath()).c_str());
  }
  return devices;
}

void DataSourceManager::SaveDeviceDatabaseDev() {
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (devices && devices->GetCount() > 0) {
    DataSourceDeviceList::Position position;
    Ptr<VDataSourceDevice> first = devices->GetFirst(position);
    LogMessage("DataSourceManager::SaveDeviceDatabaseDev %s : %s is first", N(first->GetDeviceName()).c_str(),
               N(first->GetDrivePath()).c_str());
  }
  WriteDeviceDatabase(devices, GetDefaultProjectDevice());
}

bool DataSourceManager::RemoveDeviceFromDatabase(const Ptr<VDataSourceDevice>& device) {
  const std::u16string path = GetDeviceDatabasePath();
  if (!device || !DFile::Exists(path.c_str())) return false;
  Ptr<DataSourceDeviceList> devices;
  try {
    FileArchive reader;
    if (!reader.Create(false, path.c_str())) return false;
    devices = DevicesOf(reader.GetNextObject());
  } catch (const VException& e) {
    LogMessage("DataSourceManager::RemoveDeviceFromDatabase: %s", N(e.GetMessage()).c_str());
    return false;
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::RemoveDeviceFromDatabase: %s", e.what());
    return false;
  }
  bool removed = false;
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> entry = devices->GetFirst(position); position; entry = devices->GetNext(position)) {
    if (SameDevice(entry, device)) {
      devices->RemoveItem(position);
      removed = true;
      break;
    }
  }
  if (!removed) return false;
  try {
    FileArchive writer;
    if (!writer.Create(true, path.c_str())) return false;
    writer.AddObject(Ptr<VObject>(devices));
    Ptr<VDataSourceDevice> defaultDevice = GetDefaultProjectDevice();
    if (writer.GetVersion() >= kDefaultProjectDeviceVersion && defaultDevice) {
      writer.AddObject(Ptr<VObject>(defaultDevice));
    }
    return writer.StoreAll();
  } catch (const VException& e) {
    LogMessage("DataSourceManager::RemoveDeviceFromDatabase: %s", N(e.GetMessage()).c_str());
    return false;
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::RemoveDeviceFromDatabase: %s", e.what());
    return false;
  }
}

void DataSourceManager::SetDefaultProjectDevice(const Ptr<VDataSourceDevice>& device) {
  {
    std::lock_guard<std::mutex> lock(m_listLock);
    m_defaultProjectDevice = device;
  }
  if (device && device->IsOnline() && device->HasClassName("WindowsDevice")) {
    auto* windows = static_cast<WindowsDevice*>(device.get());
    const std::u16string projects = std::u16string(windows->GetRootPath()) + windows->GetRootWord() + u"\\Projects";
    SetProjectsFolderOverride(projects.c_str());
  }
}

void DataSourceManager::RescanDevices(const Ptr<VProgressDisplay>& progress, bool includeAllDriveTypes) {
  (void)includeAllDriveTypes;  // every mapped letter is probed: there are no removable drives here
  LogMessage("Rescanning Devices");
  AutoLockCS lock(m_lock);
  FunctionTimer timer("RescanDevices");

  if (progress) {
    int drives = 0;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
      if (DriveCounts(std::u16string{letter, u':', u'\\'})) ++drives;
    }
    progress->SetProgressText(u"Scanning Devices");
    progress->SetProgressRange(drives);
  }

  Ptr<DataSourceDeviceList> found(new DataSourceDeviceList());
  Ptr<DataSourceDeviceList> nonMedia(new DataSourceDeviceList());
  Ptr<DataSourceDeviceList> stored = GetDevicesFromDataBaseDev();
  int32_t next = 0;
  {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> entry = stored->GetFirst(position); position; entry = stored->GetNext(position)) {
      entry->SetRecordingPriority(next++);
    }
  }
  bool changed = false;

  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    const std::u16string root{letter, u':', u'\\'};
    if (!DriveCounts(root)) continue;
    if (DFile::IsRemoteDrive(root.c_str()) && !DFile::FolderExists(root.c_str())) {
      LogMessage("Skipping drive %s, as the network drive is disconnected", N(root.substr(0, 2).c_str()).c_str());
      continue;
    }
    if (IsRootDrive(root) && !ProbeRootDrive(root, stored)) {
      // Listed as the plain drive it is (the user may still make it a media device);
      // nothing on it is read.
      Ptr<WindowsDevice> plain(new WindowsDevice(root.c_str()));
      plain->SetDeviceName(u"Local Disk");
      nonMedia->AddTail(Ptr<VDataSourceDevice>(plain));
      if (progress) progress->AdvanceStepProgress(1);
      continue;
    }
    Ptr<WindowsDevice> device(new WindowsDevice(root.c_str()));
    device->ProbeDevice();
    if (progress) progress->AdvanceStepProgress(1);
    if (!device->IsInitialised()) {
      nonMedia->AddTail(Ptr<VDataSourceDevice>(device));
      continue;
    }
    found->AddTail(Ptr<VDataSourceDevice>(device));
    bool remembered = false;
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> entry = stored->GetFirst(position); position; entry = stored->GetNext(position)) {
      if (!SameDevice(entry, Ptr<VDataSourceDevice>(device))) continue;
      device->SetPermanent(entry->IsPermanent());
      device->SetOnline(true);
      device->SetRecordingPriority(entry->GetRecordingPriority());
      stored->RemoveItem(position);
      std::lock_guard<std::mutex> listLock(m_listLock);
      if (m_defaultProjectDevice && SameDevice(m_defaultProjectDevice, Ptr<VDataSourceDevice>(device))) {
        m_defaultProjectDevice = device;
      }
      remembered = true;
      break;
    }
    if (!remembered) {
      device->SetOnline(true);
      device->SetRecordingPriority(next++);
      changed = true;
    }
  }

  // Remembered devices keep their remembered order; new ones follow in letter order.
  Ptr<DataSourceDeviceList> ordered(new DataSourceDeviceList());
  for (int32_t priority = 0; priority < next; ++priority) {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> entry = found->GetFirst(position); position; entry = found->GetNext(position)) {
      if (entry->GetRecordingPriority() == priority) {
        ordered->AddTail(entry);
        break;
      }
    }
  }
  PublishDeviceLists(ordered, nonMedia);
  // A remembered permanent device that was not found may hold projects whose media
  // live on the devices found: a purge now could delete them.
  bool missing = false;
  {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> entry = stored->GetFirst(position); position; entry = stored->GetNext(position)) {
      if (!entry->IsPermanent()) continue;
      // The user is told: a purge refused later would otherwise come without a reason.
      UserWarning(u"Device '%s' was not found. Purging will be disabled", entry->GetDeviceName());
      missing = true;
    }
  }
  m_purgeDisabled = missing;

  if (progress) {
    int64_t folders = 0;
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> d = ordered->GetFirst(position); position; d = ordered->GetNext(position)) {
      if (Ptr<DeviceFolderList> list = d->GetFolders()) folders += list->GetCount();
    }
    progress->SetProgressText(u"Scanning Folders");
    progress->SetProgressRange(folders);
  }
  const bool scan = !ConfigCommandLineHas(u"-NEVERSCAN");
  const bool loadDatabase = ConfigCommandLineHas(u"-DOSCAN");
  // The new folder list is built aside and published whole once its folders are
  // scanned: lookups walk the published list without the manager lock, and one that
  // runs meanwhile must find the folders of the old list rather than half of the new.
  Ptr<MediaFolderList> listed(new MediaFolderList());
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = ordered->GetFirst(position); position; device = ordered->GetNext(position)) {
    LogMessage("Device is %s. Online = %d", N(device->GetDeviceName()).c_str(), device->IsOnline() ? 1 : 0);
    if (!device->IsOnline()) continue;
    Ptr<DeviceFolderList> folders = device->GetFolders();
    if (!folders) continue;
    DeviceFolderList::Position fp;
    for (Ptr<DeviceFolder> folder = folders->GetFirst(fp); fp; folder = folders->GetNext(fp)) {
      if (progress) {
        progress->AdvanceStepProgress(1);
        if (folder->HasClassName("DFolder")) {
          progress->SetProgressText(static_cast<WindowsDeviceFolder*>(folder.get())->GetPath().c_str());
        }
      }
      bool duplicate = false;
      MediaFolderList::Position lp;
      for (Ptr<DeviceFolder> entry = listed->GetFirst(lp); lp && !duplicate; entry = listed->GetNext(lp)) {
        duplicate = entry->IsSameFolder(folder.get());
      }
      if (duplicate) continue;
      listed->AddTail(folder);
      if (scan) folder->ScanFolder(loadDatabase, true, false);
    }
  }
  PublishMediaFolders(listed);
  if (changed) {
    // Remembered devices that were not found (a drive unplugged or a network share
    // down for now) keep their entries and places in the file, so that they come back
    // with their priority and permanent flag instead of as new devices.
    Ptr<DataSourceDeviceList> remembered(new DataSourceDeviceList());
    for (int32_t priority = 0; priority < next; ++priority) {
      for (const Ptr<DataSourceDeviceList>& list : {ordered, stored}) {
        Ptr<VDataSourceDevice> atPriority;
        DataSourceDeviceList::Position p;
        for (Ptr<VDataSourceDevice> entry = list->GetFirst(p); p; entry = list->GetNext(p)) {
          if (entry->GetRecordingPriority() == priority) {
            atPriority = entry;
            break;
          }
        }
        if (atPriority) {
          remembered->AddTail(atPriority);
          break;
        }
      }
    }
    DataSourceDeviceList::Position first;
    Ptr<VDataSourceDevice> head = ordered->GetFirst(first);
    if (head) {
      LogMessage("DataSourceManager::SaveDeviceDatabaseDev %s : %s is first", N(head->GetDeviceName()).c_str(),
                 N(head->GetDrivePath()).c_str());
    }
    WriteDeviceDatabase(remembered, GetDefaultProjectDevice());
  }
  SetDefaultProjectDevice(GetDefaultProjectDevice());
}
