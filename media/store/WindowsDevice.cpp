/*
 * Keeps a drive's media folders and identity in step with the device file stored on it.
 * ProbeDevice settles the root folder word first, since the device file, media and project paths
 * are built from it, then reads the link file and the device file; Format creates the folders and
 * the file and ends with a probe. New folder lists go through PublishFolders, which swaps the
 * shared handle under m_folderLock. Some methods enter that lock again while holding it, so it
 * must be re-enterable by its owner.
 */
#include "media/store/WindowsDevice.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/SimpleDataSink.h"
#include "media/store/MediaServerFiles.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/VContext.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/FileArchive.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {
// The archive makes a device by this name while reading a device file. That object has the root
// "Offline" and only lends its stored fields to the device being probed.
const DynamicNames g_deviceRegistration("WindowsDevice", [] { return Ptr<VObject>(new WindowsDevice()); });

constexpr const char16_t* kOldRootWord = u"Quorrel";
constexpr int32_t kDeviceFileVersion = 75;
constexpr int32_t kDeviceFileLowestReader = 59;
// A guid from an older file gets its device kind set in ReadDeviceFile: version 69 is converted,
// version 70 is taken as stored.
constexpr int32_t kGuidVersion = 70;

std::u16string Company() { return GetCompanyName(); }

/// Whether a folder path below a drive root leads off the drive: a ".." component, a
/// drive or device name (":"), or a path that starts at a root of its own.
bool LeavesTheDrive(const std::u16string& path) {
  if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) return true;
  if (path.find(u':') != std::u16string::npos) return true;
  std::size_t start = 0;
  // Each pass takes one component, the last one ending at the path's end. Whole components are
  // compared, so "Media\..\x" is caught at its second part while "Media\..old" passes. An empty
  // path counts as staying on the drive.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = path.size();
    if (path.compare(start, end - start, u"..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool RootFolderCounts(const std::u16string& root, const std::u16string& word) {
  const std::u16string folder = root + word;
  const std::u16string deviceFile = folder + u"\\deviceInfo.dsm";
  // A folder with a missing or empty device file does not count, so a bare folder does not make
  // the drive a media device.
  return DFile::FolderExists(folder.c_str()) && DFile::Exists(deviceFile.c_str()) &&
         DFile::GetFileLength(deviceFile.c_str()) > 0;
}

std::string ReadTextLine(DFile& file, int limit) {
  char line[1024] = {};
  if (file.ReadLine(line, sizeof line) < 0) return std::string();
  std::string text(line);
  if (text.size() > static_cast<std::size_t>(limit)) text.resize(limit);
  return text;
}
}  // namespace

WindowsDevice::WindowsDevice(const char16_t* rootPath) : m_root(rootPath != nullptr ? rootPath : u"") {
  if (m_root.size() >= kRootLength) m_root.resize(kRootLength - 1);
}

WindowsDevice::~WindowsDevice() = default;

std::u16string WindowsDevice::GetDeviceFilePath() const { return m_root + m_word + u"\\deviceInfo.dsm"; }

Ptr<DeviceFolderList> WindowsDevice::GetFolders() {
  // The handle is copied under the section because PublishFolders may replace it at the same
  // moment.
  AutoLockCS lock(m_folderLock);
  return m_folders;
}

void WindowsDevice::PublishFolders(const Ptr<DeviceFolderList>& folders) {
  // Declared before the lock and so destroyed after it: if this is the last handle to the old
  // list, the list is torn down once this lock is released. With the two lines swapped its
  // destructor would run under the lock.
  Ptr<DeviceFolderList> old;
  AutoLockCS lock(m_folderLock);
  old = m_folders;
  m_folders = folders;
}

Ptr<DeviceFolder> WindowsDevice::FindIn(const Ptr<DeviceFolderList>& folders, const std::u16string& path) {
  if (!folders) return Ptr<DeviceFolder>();
  DeviceFolderList::Position position;
  // The loop ends on the position and does not test the folder, so a list must hold no null
  // handles. ReadDeviceFile skips them when it builds one.
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    if (static_cast<WindowsDeviceFolder*>(folder.get())->GetPath() == path) return folder;
  }
  return Ptr<DeviceFolder>();
}

Ptr<WindowsDeviceFolder> WindowsDevice::MakeFolder(const std::u16string& path) const {
  Ptr<WindowsDeviceFolder> folder(new WindowsDeviceFolder(path.c_str()));
  folder->SetRootPath(m_root.c_str());
  folder->SetPermanentFlag(m_permanent);
  GiveMediaServer(*folder);
  return folder;
}

void WindowsDevice::GiveMediaServer(WindowsDeviceFolder& folder) const {
  if (!m_networkClient) return;
  // The prefix names a folder of the server: a separator joins it to the folder's path.
  std::u16string name = plat::Utf8ToUtf16(m_linkPrefix);
  // A prefix "clips" and the path "Quorrel\Media" give "clips\Quorrel\Media"; a prefix that
  // already ends in a separator gets no second one.
  if (!name.empty() && name.back() != u'\\' && name.back() != u'/') name += u'\\';
  folder.SetMediaServer(MediaServerHostOf(*this), name + folder.GetPath());
}

// Answers true only for a reachable root that has a counting root folder and a readable device
// file. An early false keeps what was set so far, such as m_driveType and m_notReady, which
// GetStatusText reports.
bool WindowsDevice::ProbeDevice() {
  // The drive's kind, from the drive table: a letter without a folder has no root.
  const std::string native = plat::ToNativePath(m_root);
  if (native.empty()) {
    m_driveType = kDriveNoRoot;
  } else {
    m_driveType = DFile::IsRemoteDrive(m_root.c_str()) ? kDriveRemote : kDriveFixed;
  }
  // Only the name "--" is replaced, so a name set earlier survives. A name stored in the device
  // file overrides either one later in the probe.
  if (m_name == u"--") {
    switch (m_driveType) {
      case kDriveRemovable: m_name = u"Removable Disk"; break;
      case kDriveRemote: m_name = u"Remote Disk"; break;
      case kDriveCdRom: m_name = u"CDROM Disk"; break;
      default: m_name = u"Local Disk"; break;
    }
  }
  if (m_driveType == kDriveRemote) m_networkShare = true;
  if (native.empty() || !DFile::FolderExists(m_root.c_str())) {
    m_notReady = true;
    return false;
  }
  m_notReady = false;
  m_word.clear();

  const bool oldCounts = RootFolderCounts(m_root, kOldRootWord);
  const bool companyCounts = RootFolderCounts(m_root, Company());
  if (oldCounts && companyCounts) {
    const std::u16string company = Company();
    // The question offers the company folder, so yes picks it and no picks the old one.
    m_word = UserYesNoDefaultYes(u"Warning: Both Quorrel and %s folders exist on %s drive. Use %s folder ?",
                                 company.c_str(), m_root.c_str(), company.c_str())
                 ? company
                 : std::u16string(kOldRootWord);
  } else if (oldCounts) {
    m_word = kOldRootWord;
  } else if (companyCounts) {
    m_word = Company();
  } else {
    return false;
  }

  // Must come before ReadDeviceFile, which passes folders to GiveMediaServer, and that depends on
  // m_networkClient and m_linkPrefix.
  if (m_networkShare) {
    ReadMediaLinkFile();
    // Once made, the client stays with the device.
    if (!m_linkServer.empty() && !m_linkPrefix.empty() && ConfigCommandLineHas(u"-TCP")) m_networkClient = true;
  }

  bool rewrite = false;
  if (!ReadDeviceFile(rewrite)) {
    UserWarning(u"Error opening %s", GetDeviceFilePath().c_str());
    return false;
  }
  if (m_guid && GetFolders()) m_initialised = true;
  // Saved only after ReadDeviceFile has published the cleaned list, because SaveDeviceInfo writes
  // m_folders. A failed save does not fail the probe.
  if (rewrite) SaveDeviceInfo();
  return true;
}

void WindowsDevice::ReadMediaLinkFile() {
  const std::u16string path = m_root + m_word + u"\\qn64.dsm";
  m_linkServer.clear();
  m_linkPrefix.clear();
  DFile file;
  if (DFile::Exists(path.c_str()) && file.Open(path.c_str(), 1, true)) {
    const std::string server = ReadTextLine(file, 64);
    const std::string prefix = ReadTextLine(file, 16);
    // Both lines or neither: a server without a prefix leaves both members empty, and the drive is
    // logged as having no media link.
    if (!server.empty() && !prefix.empty()) {
      m_linkServer = server;
      m_linkPrefix = prefix;
    }
  }
  if (!m_linkServer.empty()) {
    LogMessage("Drive %ls supports media link", path.c_str());
  } else {
    LogMessage("Drive %ls does not support media link", path.c_str());
  }
}

// Loads the guid and the folder list, then checks the folders against the drive. Until the last
// step the published list is untouched, so a file that cannot be read leaves the earlier folders
// in use. `rewrite` is only ever set to true here, when the stored list differs from what should
// be kept.
bool WindowsDevice::ReadDeviceFile(bool& rewrite) {
  // The list is built aside and published once complete.
  Ptr<DeviceFolderList> loadedFolders(new DeviceFolderList());
  try {
    FileArchive archive;
    archive.Create(false, GetDeviceFilePath().c_str());
    Ptr<VObject> first = archive.GetNextObject();
    if (!first || !first->HasClassName("DeviceGuid")) return false;
    m_guid = CheckedPtrCast<DeviceGuid>(first);
    if (!m_guid) return false;
    if (archive.GetVersion() < kGuidVersion) {
      MediaGuid guid = DeviceGuidToMediaGuid(*m_guid);
      guid.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindDevice);
      m_guid = MakeDeviceGuid(guid);
    }
    Ptr<VObject> second = archive.GetNextObject();
    const Ptr<VList<Ptr<VObject>>> loaded = CheckedPtrCast<VList<Ptr<VObject>>>(second);
    if (!loaded) return false;
    VListBase::Position position;
    for (Ptr<VObject> item = loaded->GetFirst(position); position; item = loaded->GetNext(position)) {
      if (!item || !item->HasClassName("DFolder")) continue;
      Ptr<WindowsDeviceFolder> folder = CheckedPtrCast<WindowsDeviceFolder>(item);
      if (!folder) continue;
      // Paths are compared exactly and the first entry wins; the rewrite then stores the list
      // without the repeats.
      if (FindIn(loadedFolders, folder->GetPath())) {
        LogMessage("Beware : duplicate folder %ls", folder->GetPath().c_str());
        rewrite = true;
        continue;
      }
      loadedFolders->AddTail(Ptr<DeviceFolder>(folder));
    }
    for (Ptr<VObject> item = archive.GetNextObject(); item; item = archive.GetNextObject()) {
      if (item->HasClassName("WindowsDevice")) {
        // The class name check above is what makes this cast valid. The root is not taken from the
        // stored device, so a drive that returns under another letter keeps its present root.
        auto* stored = static_cast<WindowsDevice*>(item.get());
        m_performance = stored->m_performance;
        m_name = stored->m_name;
        m_permanent = stored->m_permanent;
      } else if (item->HasClassName("WindowsDeviceAuxInfo")) {
        SetMediaKind(static_cast<WindowsDeviceAuxInfo*>(item.get())->GetMediaKind());
      }
    }
  } catch (const VException&) {
    return false;
  }

  // Only folders that stay on the drive and exist now are carried over. A missing one sets
  // `rewrite` and so leaves the device file after this probe; a refused one does not, and drops
  // out with the next save.
  Ptr<DeviceFolderList> kept(new DeviceFolderList());
  DeviceFolderList::Position position;
  for (Ptr<DeviceFolder> folder = loadedFolders->GetFirst(position); position;
       folder = loadedFolders->GetNext(position)) {
    auto* windowsFolder = static_cast<WindowsDeviceFolder*>(folder.get());
    if (LeavesTheDrive(windowsFolder->GetPath())) {
      // The device file is shared and may come from anywhere: scans, databases and
      // purges of such a folder would act outside the drive.
      LogMessage("WindowsDevice: the folder %ls of %ls leaves the drive: refused", windowsFolder->GetPath().c_str(),
                 GetDeviceFilePath().c_str());
      continue;
    }
    windowsFolder->SetRootPath(m_root.c_str());
    GiveMediaServer(*windowsFolder);
    const std::u16string full = m_root + windowsFolder->GetPath();
    if (!DFile::FolderExists(full.c_str())) {
      UserWarning(u"Couldn't find media folder: %s", full.c_str());
      rewrite = true;
      continue;
    }
    kept->AddTail(folder);
  }
  PublishFolders(kept);
  return true;
}

std::u16string WindowsDevice::GetStatusText() const {
  // Tested in order of weight: an unreachable root hides everything else, a drive that is not
  // initialised is not reported as offline, and only an initialised, online one shows its product
  // name.
  if (m_notReady) {
    if (m_driveType == kDriveCdRom) return u"Empty CD Drive";
    if (m_driveType == kDriveRemovable) return u"Empty Floppy Drive";
    return u"Unknown Format";
  }
  if (!m_initialised) {
    if (m_driveType == kDriveCdRom) return u"Windows Formatted CD";
    if (m_driveType == kDriveRemovable) return u"Windows Formatted Floppy";
    return u"Windows Formatted Drive";
  }
  if (!m_online) return u"Offline";
  return GetProductName();
}

int64_t WindowsDevice::GetFreeDeviceSpace() const {
  FunctionTimer timer("Disk Space Available");
  const std::string native = plat::ToNativePath(m_root);
  struct statvfs info {};
  if (native.empty() || statvfs(native.c_str(), &info) != 0) {
    LogMessage("WindowsDevice::GetFreeDeviceSpace - Could not retrieve free drive space. Error = %d",
               native.empty() ? plat::kErrorPathNotFound : plat::WinErrorFromErrno(errno));
    // A full drive gives 0, so failure needs a value of its own.
    return -1;
  }
  // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Both are widened first so the product is computed in 64 bits.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool WindowsDevice::GetProjectsFolder(std::u16string& path) const {
  path = m_root + m_word + u"\\Projects\\";
  return true;
}

bool WindowsDevice::GetMediaFolderPath(std::u16string& path, int) const {
  // The device's chosen root folder word, as every other path of the device: on an
  // older "Quorrel" drive the media live there.
  path = m_root + m_word + u"\\Media";
  return true;
}

Ptr<DeviceFolder> WindowsDevice::GetFolder(int) {
  Ptr<DeviceFolderList> folders = GetFolders();
  if (!folders) return Ptr<DeviceFolder>();
  DeviceFolderList::Position position;
  return folders->GetFirst(position);
}

// Folders already on the drive keep their files, but the folder list starts over with the media
// folder alone and the device gets a new guid. The listed path has no leading separator, since
// LeavesTheDrive would refuse one when the file is read back.
bool WindowsDevice::Format() {
  m_word = Company();
  const std::u16string top = m_root + m_word + u"\\";
  // The top folder comes first because the other two are made inside it.
  const std::u16string folders[3] = {top, top + u"Projects\\", top + u"Media\\"};
  const std::u16string exists[3] = {top + u" directory already exists", m_word + u"\\Projects directory already exists",
                                    m_word + u"\\Media directory already exists"};
  for (int i = 0; i < 3; ++i) {
    if (DFile::FolderExists(folders[i].c_str())) {
      LogMessageW(u"%s", exists[i].c_str());
      continue;
    }
    if (!DFile::CreateFolder(folders[i].c_str())) {
      LogMessage("WindowsDevice::Format - could not create %ls: %ls", folders[i].c_str(), GetLastErrorText());
      return false;
    }
  }
  Ptr<DeviceFolderList> list(new DeviceFolderList());
  list->AddTail(Ptr<DeviceFolder>(MakeFolder(m_word + u"\\Media")));
  PublishFolders(list);
  m_guid = MakeDeviceGuid(AllocMediaGuid(MediaGuid::kKindDevice, 1));
  // The file is written first because ProbeDevice recognises the drive by a device file that is
  // not empty. The probe then reads it back, replacing the list and guid set above.
  if (!SaveDeviceInfo() || !ProbeDevice()) {
    LogMessage("WindowsDevice::Format - Failed to format device %ls", (top + u"Media").c_str());
    return false;
  }
  // The drive of the whole file system is probed from now on: the user made it a
  // media device.
  if (plat::ToNativePath(m_root) == "/") ConfigSection(u"DataSource").WriteInt(kRootDriveMediaSetting, 1);
  return true;
}

bool WindowsDevice::SaveDeviceInfo() {
  // Held across the store, so that a save never writes an older list over a newer one.
  AutoLockCS lock(m_folderLock);
  const std::u16string path = GetDeviceFilePath();
  try {
    FileArchive archive;
    archive.SetVersionToWrite(kDeviceFileVersion);
    archive.SetLowestReaderVersionToWrite(kDeviceFileLowestReader);
    archive.Create(true, path.c_str());
    // The guid must come first and the list second: ReadDeviceFile takes these two by position and
    // the later objects by class name.
    archive.AddObject(Ptr<VObject>(m_guid));
    archive.AddObject(Ptr<VObject>(m_folders));
    archive.AddObject(Ptr<VObject>(this));
    archive.AddObject(Ptr<VObject>(new WindowsDeviceAuxInfo(GetMediaKind())));
    archive.StoreAll();
    return true;
  } catch (const VException&) {
    // The archive left the old file in place.
    LogMessage("WindowsDevice::SaveDeviceInfo - could not write %ls", path.c_str());
    return false;
  }
}

Ptr<DeviceFolder> WindowsDevice::FindFolder(const char16_t* path) {
  if (path == nullptr) return Ptr<DeviceFolder>();
  return FindIn(GetFolders(), path);
}

Ptr<DeviceFolder> WindowsDevice::FindOrMakeFolder(const char16_t* path) {
  FunctionTimer timer("WindowsDevice::FindOrMakeFolder");
  if (path == nullptr || !DFile::Exists(path)) {
    LogMessage("WindowsDevice::FindOrMakeFolder: %ls doesnt exist", path != nullptr ? path : u"");
    return Ptr<DeviceFolder>();
  }
  std::u16string directory(path);
  for (char16_t& c : directory) {
    if (c == u'/') c = u'\\';
  }
  // The folder part: a file's folder, or the folder itself when given with a trailing "\".
  const std::size_t slash = directory.find_last_of(u'\\');
  // Cuts from the last separator on, then the drive letter and one leading separator:
  // "M:\Quorrel\Media\a.wav" becomes "M:\Quorrel\Media", then "Quorrel\Media". A file directly in
  // the root, "M:\a.wav", ends as the empty path, and a folder given without a trailing separator
  // yields its parent. The letter is not compared with m_root, so the path must be one of this
  // device.
  directory = slash == std::u16string::npos ? std::u16string() : directory.substr(0, slash);
  while (!directory.empty() && directory.back() == u'\\') directory.pop_back();
  if (directory.size() >= 2 && directory[1] == u':') directory.erase(0, 2);
  if (!directory.empty() && directory.front() == u'\\') directory.erase(0, 1);

  Ptr<DeviceFolder> folder;
  {
    // Looked for again, made, listed and saved under the folder section, so two threads
    // asking for one new folder list it once and both answer it.
    AutoLockCS lock(m_folderLock);
    if (Ptr<DeviceFolder> listed = FindIn(m_folders, directory)) return listed;
    folder = MakeFolder(directory);
    Ptr<DeviceFolderList> grown(new DeviceFolderList());
    if (m_folders) {
      DeviceFolderList::Position position;
      for (Ptr<DeviceFolder> f = m_folders->GetFirst(position); position; f = m_folders->GetNext(position)) {
        grown->AddTail(f);
      }
    }
    grown->AddTail(folder);
    // This call and the next enter m_folderLock again on the same thread. If the save fails, the
    // folder stays listed in memory and is still answered.
    PublishFolders(grown);
    SaveDeviceInfo();
  }
  // Entered with no section of the device held: the manager's lock lies above it.
  GetMediaStoreServices().AddMediaFolder(folder, true, true, true);
  return folder;
}

MediaGuid WindowsDevice::AssociateFileToGuid(const char16_t* fullPath, const uint32_t* fields, MediaGuid* expected,
                                             uint32_t count, bool saveNow) {
  FunctionTimer timer("WindowsDevice::AssociateFileToGuid");
  Ptr<DeviceFolder> folder = FindOrMakeFolder(fullPath);
  if (!folder) {
    LogMessage("%s: Could not find folder for %ls", "WindowsDevice::AssociateFileToGuid",
               fullPath != nullptr ? fullPath : u"");
    return MediaGuid();
  }
  // fullPath cannot be null here, as FindOrMakeFolder answers no folder for null. Only the part
  // after the last separator is passed on: "M:\Quorrel\Media\a.wav" gives "a.wav".
  std::u16string name(fullPath);
  const std::size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  return static_cast<WindowsDeviceFolder*>(folder.get())
      ->AssociateFileToGuid(name.c_str(), count, saveNow, fields, expected);
}

bool WindowsDevice::AddMediaGuidToFolder(const MediaGuid& guid, const char16_t* filePath) {
  if (filePath != nullptr && filePath[0] != 0) {
    Ptr<DeviceFolder> folder = FindOrMakeFolder(filePath);
    return folder && folder->AddMediaGuid(guid);
  }
  // Without a file path the guid goes to the default media folder, which may be listed with or
  // without a leading separator. If neither spelling is listed, the method throws instead of
  // answering false.
  const std::u16string plain = m_word + u"\\Media";
  const std::u16string rooted = u"\\" + plain;
  if (Ptr<DeviceFolderList> folders = GetFolders()) {
    DeviceFolderList::Position position;
    for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
      const std::u16string& path = static_cast<WindowsDeviceFolder*>(folder.get())->GetPath();
      if (path == plain || path == rooted) return folder->AddMediaGuid(guid);
    }
  }
  ORVIX_THROW_NONFATAL(u"Could not find default media folder on device: %s", m_name.c_str());
}

Ptr<VDatasink> WindowsDevice::GetAudioDataSink() {
  const std::u16string folder = m_root + m_word + u"\\Media";
  Ptr<SimpleDataSink> sink(new SimpleDataSink(folder.c_str()));
  sink->SetListener(MakeDeviceSinkListener(Ptr<VDataSourceDevice>(this)));
  return Ptr<VDatasink>(sink);
}

Ptr<VVideoDatasink> WindowsDevice::GetVideoDataSink(const Ptr<VContext>& context, int32_t format, int32_t quality) {
  std::u16string folder;
  if (context) folder = context->GetVideoMediaFolderPath(m_root.c_str());
  // A folder chosen by the context is made when missing, then loses its trailing separators:
  // "M:\Video\" becomes "M:\Video". The length test keeps the root "M:\" whole at three
  // characters.
  if (!folder.empty()) {
    if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolder(folder.c_str());
    while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  } else {
    folder = m_root + m_word + u"\\Media";
  }
  return MakeDeviceVideoDataSink(Ptr<VDataSourceDevice>(this), folder, format, quality,
                                 "WindowsDevice::GetVideoDataSink - Failed to get datasink");
}

void WindowsDevice::TakeOverDevice(VDataSourceDevice* other) {
  if (other == nullptr) return;
  // Compared by content, since the downcast below is valid only for another WindowsDevice.
  if (std::string_view(other->GetClassName()) != GetClassName()) {
    LogMessage("Same devices exist, %ls and %ls", m_name.c_str(), other->GetDeviceName());
    ORVIX_THROW_NONFATAL(u"Two completely devices with the same GUID exist.");
  }
  auto* device = static_cast<WindowsDevice*>(other);
  m_root = device->m_root;
  m_initialised = true;
  // GetFolders has left the other device's section before PublishFolders enters this one's, so
  // this call does not hold both. The two devices then share one list, which works because
  // published lists are replaced and not changed.
  PublishFolders(device->GetFolders());
}

void WindowsDevice::SetPermanent(bool permanent) {
  Ptr<DeviceFolderList> folders;
  {
    // The flag is part of what a save of the device file writes.
    AutoLockCS lock(m_folderLock);
    m_permanent = permanent;
    // Taking the list in the same locked step as the flag leaves no gap: a folder added by
    // FindOrMakeFolder earlier is in this list and told below, and one added later is made with
    // the new flag.
    folders = m_folders;
  }
  if (!folders) return;
  DeviceFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    folder->SetPermanentFlag(permanent);
  }
}

Ptr<DeviceProjectList> WindowsDevice::ListProjects(const char16_t* folder) {
  std::u16string path;
  if (folder != nullptr) {
    path = folder;
  } else {
    GetProjectsFolder(path);
  }
  // The kept list is answered while the same folder is asked for, so files added or removed since
  // then show up only after ReleaseProjectList or a change of folder.
  if (m_projects && m_projectsFolder == path) return m_projects;
  m_projectsFolder = path;
  m_projects = ListProjectFiles(path);
  return m_projects;
}

void WindowsDevice::ReleaseProjectList() { m_projects.Release(); }

bool WindowsDevice::DeleteProject(const DeviceProjectInfo* project) {
  if (project == nullptr || project->GetFullPath().empty()) {
    ORVIX_THROW_NONFATAL(u"An invalid project has been found (%s) on a windows device ",
                         project != nullptr ? project->GetProjectName().c_str() : u"");
  }
  ReleaseProjectList();
  const std::u16string& path = project->GetFullPath();
  const std::size_t dot = path.find_last_of(u'.');
  const std::u16string thumbnail = (dot == std::u16string::npos ? path : path.substr(0, dot)) + u".thumb";
  if (DFile::Exists(thumbnail.c_str())) DFile::Delete(thumbnail.c_str());
  // The answer reports the project file alone; a thumbnail that is missing or cannot be deleted
  // does not change it.
  return DFile::Delete(path.c_str());
}

bool WindowsDevice::CopyProjectToDevice(const DeviceProjectInfo* project) {
  if (project == nullptr) return false;
  if (!project->HasClassName("QuillonProject")) {
    LogMessage("Windows device does not know how to copy a project of type %s", project->GetClassName());
    return false;
  }
  const std::u16string& from = project->GetFullPath();
  const std::size_t slash = from.find_last_of(u"\\/");
  // Keeps the file name and drops its folders: "N:\old\film.x" is copied to "Projects\film.x"
  // below the root folder word.
  const std::u16string to = m_root + m_word + u"\\Projects\\" + (slash == std::u16string::npos ? from : from.substr(slash + 1));
  return CopyFileKeepingTimes(from.c_str(), to.c_str());
}

bool WindowsDevice::FindProjectOnDevice(const DeviceProjectInfo* project, std::u16string* path) {
  if (project == nullptr) return false;
  const std::u16string& from = project->GetFullPath();
  const std::size_t slash = from.find_last_of(u"\\/");
  const std::u16string candidate =
      m_root + m_word + u"\\Projects\\" + (slash == std::u16string::npos ? from : from.substr(slash + 1));
  // The match is by file name alone, so the contents are not compared. `path` may be null and is
  // written only when the file exists.
  if (!DFile::Exists(candidate.c_str())) return false;
  if (path != nullptr) *path = candidate;
  return true;
}
