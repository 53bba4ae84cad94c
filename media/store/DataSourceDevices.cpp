/*
 * Holds what the media devices have in common: the archive form of a device and its identity, the
 * naming and backups of project files, a file copy that keeps times, and two readers that other
 * code installs at run time. A sink made for a device reports its finished files through a
 * listener, which has the device record them in a folder. Deleting backups goes through the
 * device, with a new project list for each deletion. The installed readers are shared between
 * threads: each has its own lock, is copied under it and called after it is released, so a slow
 * reader does not hold up the others.
 */
#include "media/store/DataSourceDevices.h"

#include <algorithm>
#include <cstring>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/FileSearcher.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "media/audio/VDatasink.h"
#include "media/store/CopyFileWithProgress.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/DeviceFolder.h"
#include "media/store/VVideoDatasink.h"
#include "platform/NativePath.h"
#include "platform/WinFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {
const DynamicNames g_deviceGuidRegistration("DeviceGuid", [] { return Ptr<VObject>(new DeviceGuid()); });
const DynamicNames g_auxInfoRegistration("WindowsDeviceAuxInfo",
                                         [] { return Ptr<VObject>(new WindowsDeviceAuxInfo()); });

// Archives below version 15 hold just the device's identity; name, performance class and flags
// follow from 15 on, the media kind from 79 on. Both numbers describe the layout of stored
// archives, so changing one would shift every later read.
constexpr int32_t kNameVersion = 15;
constexpr int32_t kMediaKindVersion = 79;

/// Records each file a sink finishes in the folder of the device that made the sink.
class DeviceSinkListener : public DatasinkListener {
 public:
  explicit DeviceSinkListener(const Ptr<VDataSourceDevice>& device) : m_device(device) {}
  const char* GetClassName() const override { return "DeviceSinkListener"; }
  // An exception from the device is caught and logged here, so it does not reach the sink that
  // finished the file. An answer of false and an exception both end in the second log line.
  void MediaFileWritten(const MediaGuid& guid, const char16_t* path) override {
    bool recorded = false;
    try {
      recorded = m_device->AddMediaGuidToFolder(guid, path);
    } catch (const VException& e) {
      LogMessage("DeviceSinkListener: %ls: %ls", m_device->GetDeviceName(), e.GetMessage());
    }
    if (!recorded) {
      LogMessage("DeviceSinkListener: %ls was not recorded in a folder of %ls", path != nullptr ? path : u"",
                 m_device->GetDeviceName());
    }
  }

 private:
  Ptr<VDataSourceDevice> m_device;
};
}  // namespace

Ptr<DatasinkListener> MakeDeviceSinkListener(const Ptr<VDataSourceDevice>& device) {
  if (!device) return Ptr<DatasinkListener>();
  return Ptr<DatasinkListener>(new DeviceSinkListener(device));
}

Ptr<VVideoDatasink> MakeDeviceVideoDataSink(const Ptr<VDataSourceDevice>& device, const std::u16string& folder,
                                            int32_t format, int32_t quality, const char* failure) {
  Ptr<VVideoDatasink> sink = CreateVideoDatasink(format);
  if (!sink) {
    LogMessage("%s", failure);
    return sink;
  }
  std::u16string cut = folder;
  // The sink's folder has room for kFolderLength characters with the terminator, so a longer path
  // is cut to kFolderLength - 1.
  if (cut.size() >= static_cast<std::size_t>(VVideoDatasink::kFolderLength)) {
    cut.resize(VVideoDatasink::kFolderLength - 1);
  }
  sink->SetFolder(cut.c_str());
  if (quality != -1) sink->SetFormatValue(quality);
  sink->SetSource(device);
  return sink;
}

MediaGuid DeviceGuidToMediaGuid(const DeviceGuid& guid) {
  // Words 1, 2, 3, 4 become the halves 0x0000000100000002 and 0x0000000300000004. The cast comes
  // before the shift, since shifting a 32-bit value by 32 is undefined.
  return MediaGuid((static_cast<uint64_t>(guid.Word(0)) << 32) | guid.Word(1),
                   (static_cast<uint64_t>(guid.Word(2)) << 32) | guid.Word(3));
}

Ptr<DeviceGuid> MakeDeviceGuid(const MediaGuid& guid) {
  // The exact inverse of DeviceGuidToMediaGuid: the upper half of each 64-bit part comes first,
  // and the narrowing cast keeps the lower half.
  return Ptr<DeviceGuid>(new DeviceGuid(static_cast<uint32_t>(guid.GetFirst() >> 32), static_cast<uint32_t>(guid.GetFirst()),
                                        static_cast<uint32_t>(guid.GetSecond() >> 32),
                                        static_cast<uint32_t>(guid.GetSecond())));
}

void WindowsDeviceAuxInfo::Serialize(VArchive& archive) {
  if (archive.IsRegistering()) return;
  archive.Archive(m_mediaKind);
  // With the int32 before it the record is 1024 bytes. Storing writes zeros; loading reads the
  // bytes into this local and drops them, which keeps the archive at the right position for
  // whatever follows.
  uint8_t reserved[1020] = {};
  archive.ArchiveBytes(reserved, sizeof reserved);
}

VDataSourceDevice::VDataSourceDevice() = default;
VDataSourceDevice::~VDataSourceDevice() = default;

void VDataSourceDevice::Serialize(VArchive& archive) {
  if (archive.IsRegistering()) return;
  const int32_t version = archive.GetVersion();
  // A device without an identity stores a default MediaGuid. Loading makes a DeviceGuid from
  // whatever was read, so m_guid is set after a load even when the stored identity was the default
  // one.
  MediaGuid guid = m_guid ? DeviceGuidToMediaGuid(*m_guid) : MediaGuid();
  archive.Archive(guid);
  if (!archive.IsStoring()) m_guid = MakeDeviceGuid(guid);
  if (version >= kNameVersion) {
    char16_t name[kNameLength] = {};
    // The name travels as a fixed field of 64 characters. At most 63 are copied, two bytes each,
    // so the zeroed array keeps its terminator.
    if (archive.IsStoring()) std::memcpy(name, m_name.data(), std::min<std::size_t>(m_name.size(), kNameLength - 1) * 2);
    archive.ArchiveString(name, kNameLength);
    if (!archive.IsStoring()) {
      // A stored name may fill all 64 characters; the forced terminator bounds the assignment to
      // m_name.
      name[kNameLength - 1] = 0;
      m_name = name;
    }
    archive.Archive(m_performance);
    archive.Archive(m_networkShare);
    archive.Archive(m_permanent);
  }
  if (version >= kMediaKindVersion) {
    archive.Archive(m_mediaKind);
    // These values have to pass through the archive in both directions although nothing uses them:
    // 32 of them stand between the media kind and the next object.
    for (int i = 0; i < 32; ++i) {
      int32_t reserved = 0;
      archive.Archive(reserved);
    }
  } else if (!archive.IsStoring()) {
    // An archive from before the media kind loads as -1, the kind that takes both audio and video.
    m_mediaKind = -1;
  }
  m_initialised = true;
}

void VDataSourceDevice::SetDeviceName(const char16_t* name) {
  m_name = name != nullptr ? name : u"";
  if (m_name.size() >= kNameLength) m_name.resize(kNameLength - 1);
}

bool VDataSourceDevice::GetProjectsFolder(std::u16string& path) const {
  path = u"N/A";
  return false;
}

bool VDataSourceDevice::GetMediaFolderPath(std::u16string&, int) const { return false; }

Ptr<DeviceFolder> VDataSourceDevice::GetFolder(int) { return Ptr<DeviceFolder>(); }

const char16_t* VDataSourceDevice::GetMediaKindName() const {
  switch (m_mediaKind) {
    case 0: return u"audio";
    case 1: return u"video";
    case -1: return u"all";
    default: return u"unknown";
  }
}

const char16_t* VDataSourceDevice::GetMediaKindDisplayName() const {
  switch (m_mediaKind) {
    case 0: return u"Audio";
    case 1: return u"Video";
    case -1: return u"Both";
    default: return u"Unknown";
  }
}

std::u16string DeviceProjectInfo::GetProjectName() const {
  std::u16string name = m_path;
  const std::size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  // Only the last extension goes: "Reel.v2.quillon" gives "Reel.v2", and "Reel.quillon-Backup2"
  // gives "Reel", the same name as its project. A full stop in first place is kept, so ".quillon"
  // does not become an empty name.
  if (dot != std::u16string::npos && dot > 0) name.erase(dot);
  return name;
}

namespace {
/// The extension of a file name from its last full stop ("" without one).
std::u16string ExtensionOf(const std::u16string& fileName) {
  const std::size_t dot = fileName.find_last_of(u'.');
  return dot == std::u16string::npos ? std::u16string() : fileName.substr(dot);
}
}  // namespace

std::u16string DeviceProjectInfo::GetFileName() const {
  const std::size_t slash = m_path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? m_path : m_path.substr(slash + 1);
}

bool DeviceProjectInfo::IsBackup() const {
  const std::u16string extension = ExtensionOf(GetFileName());
  // The comparison ignores case and takes the whole extension, so ".quillon-Backup2" matches none.
  // A name without a full stop has an empty extension and counts as a backup too.
  for (const char16_t* project : {u".quillon", u".mv2", u".mt"}) {
    if (plat::WideCompareNoCase(extension, project) == 0) return false;
  }
  return true;
}

int32_t DeviceProjectInfo::GetBackupNumber() const {
  if (!IsBackup()) return 0;
  const std::u16string extension = ExtensionOf(GetFileName());
  // Walks back over the digits at the end: for ".quillon-Backup12" it stops before the 1, and the
  // loop below builds 1, then 12. Without digits it stays at the end and the number is 0.
  std::size_t start = extension.size();
  while (start > 0 && extension[start - 1] >= u'0' && extension[start - 1] <= u'9') --start;
  int64_t number = 0;
  // The loop ends as soon as the number passes the int32 range, so the 64-bit value cannot
  // overflow however many digits there are; such a number is answered as 0.
  for (std::size_t i = start; i < extension.size() && number <= 0x7fffffff; ++i) {
    number = number * 10 + (extension[i] - u'0');
  }
  return number > 0x7fffffff ? 0 : int32_t(number);
}

Ptr<DeviceProjectList> ListProjectFiles(const std::u16string& folder) {
  Ptr<DeviceProjectList> projects(new DeviceProjectList());
  for (const char16_t* pattern : {u"*.quillon*", u"*.mv2*", u"*.MT"}) {
    FileSearcher searcher;
    searcher.SetReturnFiles(true);
    const std::u16string search = folder + pattern;
    for (const char16_t* name = searcher.FindFirst(search.c_str()); name != nullptr; name = searcher.FindNext()) {
      std::u16string title(name);
      // The thumbnail's name drops everything from the last full stop, so "Reel.quillon" and
      // "Reel.quillon-Backup1" both point to "Reel.thumb".
      const std::size_t dot = title.find_last_of(u'.');
      if (dot != std::u16string::npos) title.erase(dot);
      projects->AddTail(Ptr<DeviceProjectInfo>(new DeviceProjectInfo(folder + name, folder + title + u".thumb")));
    }
  }
  return projects;
}

bool DeleteProjectBackups(const Ptr<VDataSourceDevice>& device, const char16_t* folder,
                          const Ptr<DeviceProjectInfo>& project) {
  if (!device || !project) return false;
  // The project file the backups belong to: for a backup, its name up to the backup
  // suffix ("Reel.quillon" of "Reel.quillon-Backup1").
  std::u16string owner = project->GetFileName();
  if (project->IsBackup()) {
    // The last dash is the one before the suffix: "My-Reel.quillon-Backup1" leaves
    // "My-Reel.quillon". A backup without a dash keeps its whole name as owner.
    const std::size_t dash = owner.find_last_of(u'-');
    if (dash != std::u16string::npos) owner.resize(dash);
  }
  const std::u16string name = project->GetProjectName();
  // Each deletion drops the device's list; the next backup comes from a fresh one.
  device->ReleaseProjectList();
  // Paths already deleted are passed over if the device still lists them. Each turn therefore
  // either returns or adds a new path, so the same file is not tried again and again.
  std::vector<std::u16string> deleted;
  for (;;) {
    Ptr<DeviceProjectInfo> backup;
    // A device that gives no list is treated as one without backups, and the answer is true.
    if (Ptr<DeviceProjectList> projects = device->ListProjects(folder)) {
      DeviceProjectList::Position position;
      for (Ptr<DeviceProjectInfo> entry = projects->GetFirst(position); position;
           entry = projects->GetNext(position)) {
        if (!entry->IsBackup() || entry->GetProjectName() != name) continue;
        if (std::find(deleted.begin(), deleted.end(), entry->GetFullPath()) != deleted.end()) continue;
        const std::u16string file = entry->GetFileName();
        // With owner "Reel.quillon" (12 characters) the dash must stand at index 12.
        // "Reel.quillon-Backup1" passes; "Reel.mv2-Backup1" has a "k" there and is left alone,
        // although its project name is also "Reel".
        if (file.size() <= owner.size() + 1 || file[owner.size()] != u'-' ||
            plat::WideCompareNoCase(std::u16string_view(file).substr(0, owner.size()), owner) != 0) {
          continue;
        }
        // This handle keeps the entry alive after the list is dropped; its path and name are still
        // needed once the deletion has run.
        backup = entry;
        break;
      }
    }
    if (!backup) return true;
    if (!device->DeleteProject(backup.get())) {
      UserWarning(u"Could not delete project %s", backup->GetFileName().c_str());
      device->ReleaseProjectList();
      return false;
    }
    LogMessage("Deleted backup %ls", backup->GetFullPath().c_str());
    deleted.push_back(backup->GetFullPath());
  }
}

namespace {
// Installed by other libraries' start-up code, so made on first use rather than in an
// order of static initialisation.
std::mutex g_projectReaderLock;
ProjectMediaReader& ProjectReader() {
  static ProjectMediaReader reader;
  return reader;
}
}  // namespace

ProjectMediaReader SetProjectMediaReader(ProjectMediaReader reader) {
  std::lock_guard<std::mutex> lock(g_projectReaderLock);
  // Taking out the old reader and putting in the new one happen under one lock, so a reader copied
  // meanwhile is either the old or the new one. The caller can later install the returned one
  // again.
  ProjectMediaReader previous = std::move(ProjectReader());
  ProjectReader() = std::move(reader);
  return previous;
}

namespace {
// Installed by other libraries' start-up code, so made on first use rather than in
// an order of static initialisation.
std::mutex g_cookieReaderLock;
FileCookieReader& CookieReader() {
  static FileCookieReader reader;
  return reader;
}
}  // namespace

FileCookieReader SetFileCookieReader(FileCookieReader reader) {
  std::lock_guard<std::mutex> lock(g_cookieReaderLock);
  FileCookieReader previous = std::move(CookieReader());
  CookieReader() = std::move(reader);
  return previous;
}

bool ReadMediaFileCookie(const char16_t* path, uint32_t& cookie) {
  FileCookieReader reader;
  {
    // The copy lets the reader run without the lock. The lock is not recursive, so a reader that
    // itself installed or asked for a reader would otherwise block on it.
    std::lock_guard<std::mutex> lock(g_cookieReaderLock);
    reader = CookieReader();
  }
  if (reader) return reader(path, cookie);
  MediaGuid header;
  int entries = 0;
  // Without an installed reader the cookie comes from the native container header. On failure
  // `cookie` keeps the value the caller gave it.
  if (!GetMediaStoreServices().ReadNativeContainer(path, false, header, entries)) return false;
  cookie = header.GetCookie();
  return true;
}

Ptr<MediaGuidSet> DeviceProjectInfo::CollectMediaGuids(Ptr<MediaGuidSet> into) const {
  ProjectMediaReader reader;
  {
    std::lock_guard<std::mutex> lock(g_projectReaderLock);
    reader = ProjectReader();
  }
  std::vector<MediaGuid> guids;
  // An empty path is not handed to the reader. All three failures leave `into` as it was, because
  // nothing is entered before the whole file has been read.
  if (!reader || m_path.empty() || !reader(m_path, &guids)) {
    LogMessage("error reading project file %ls", m_path.c_str());
    return Ptr<MediaGuidSet>();
  }
  if (!into) into = Ptr<MediaGuidSet>(new MediaGuidSet());
  for (const MediaGuid& guid : guids) {
    const Ptr<MediaGuidContainer> entry(new MediaGuidContainer(guid));
    MediaGuidSet::Position position;
    // A project may name the same media several times, and `into` may hold it from an earlier
    // project; each identity is entered once.
    if (!into->Find(entry, position)) into->Insert(entry);
  }
  return into;
}

bool CopyFileKeepingTimes(const char16_t* from, const char16_t* to) {
  // The copy routine of the transfers: a read or write that stops short fails the copy,
  // the copy reaches the disk before it takes the place of an earlier file, and an
  // empty file copies.
  errno = 0;
  // The copy needs a place for the cancel answer, but without a progress display there is nobody
  // to cancel, so the value is not looked at.
  uint8_t cancelled = 0;
  if (CopyFileWithProgress(from, to, u"", Ptr<VProgressDisplay>(), &cancelled, true)) return true;
  // A missing source is reported as such whatever errno holds. Otherwise errno, zeroed before the
  // copy, gives the cause; if no call set it, EIO stands in.
  const int error = !DFile::Exists(from) ? plat::kErrorFileNotFound
                                         : plat::WinErrorFromErrno(errno != 0 ? errno : EIO);
  LogMessage("Copy failed with error %d", error);
  return false;
}
