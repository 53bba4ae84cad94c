/*
 * Finds and keeps the media objects of the process: it turns identities, file paths and bare names
 * into media, through the devices and their folders. A lookup by identity tries the indexes of
 * media held first, then the project's media folder, then every media folder, and enters what it
 * finds in the media tree. Folder and device lists are replaced whole, so readers walk a snapshot
 * without a lock. m_lock serialises changes and is taken before m_listLock or m_treeLock, which
 * are held briefly around the lists and trees. A background thread loads folder databases, and a
 * list of open containers is lent out for recording under a lock of its own.
 */
#include "media/store/DataSourceManager.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>
#include <thread>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/Clock.h"
#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/FileSearcher.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/FolderLock.h"
#include "media/store/ImpersonatorSound.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaStoreServices.h"
#include "media/audio/Profiler.h"
#include "media/store/VContext.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/VDatasink.h"
#include "media/store/VMedia.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/WindowsDevice.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/audio/ZabFile.h"
#include "platform/DriveTable.h"
#include "platform/OsThread.h"
#include "platform/WinFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FileArchive.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

const DynamicNames g_managerRegistration("DataSourceManager", [] { return Ptr<VObject>(new DataSourceManager()); });

// Marks temporary identities: the first half is 0 and the upper 32 bits of the second half hold
// this word. Temporary number 5 is thus (0, 0xEEEEEEEE00000005).
constexpr uint32_t kTemporaryWord = 0xEEEEEEEEu;
// The Windows attribute bits for hidden and system files; ScanFolderTree gives no warning for a
// folder that carries either.
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr int32_t kDefaultProjectDeviceVersion = 56;

// UTF-8 text for the "%s" of the log. The result is a temporary, so its c_str() may be used only
// within the same statement.
std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

// Null becomes an empty string. The default limit leaves room for a terminator in the fixed
// kPathLength buffers that the path helpers of DFile and VMedia fill.
std::u16string Cut(const char16_t* text, std::size_t limit = DataSourceManager::kPathLength - 1) {
  std::u16string s(text != nullptr ? text : u"");
  if (s.size() > limit) s.resize(limit);
  return s;
}

/// Splits a program path into its directory part (with its trailing separator, may be
/// empty) and its file name.
void SplitPath(const std::u16string& path, std::u16string& directory, std::u16string& name) {
  // "M:\Media\a.wav" splits into "M:\Media\" and "a.wav". A bare "a.wav" leaves the directory
  // empty, which callers take as the sign to search the media folders for it.
  const std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) {
    // "M:name" carries a drive but no folder: treat the drive as the directory.
    if (path.size() >= 2 && path[1] == u':') {
      directory = path.substr(0, 2);
      name = path.substr(2);
    } else {
      directory.clear();
      name = path;
    }
    return;
  }
  directory = path.substr(0, slash + 1);
  name = path.substr(slash + 1);
}

/// The upper-cased drive of a program path followed by "\" ("M:\"), or empty.
std::u16string DriveRoot(const std::u16string& path) {
  // "m:\media" gives "M:\". A network path has no colon in second place and gives an empty string,
  // so it belongs to no drive.
  if (path.size() < 2 || path[1] != u':') return std::u16string();
  char16_t letter = path[0];
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
  return std::u16string{letter, u':', u'\\'};
}

// Decides by class name and answers null for an empty handle or a folder of another class. The
// pointer owns nothing: the caller must keep a handle to the folder while using it.
WindowsDeviceFolder* AsDFolder(const Ptr<DeviceFolder>& folder) {
  return folder && folder->HasClassName("DFolder") ? static_cast<WindowsDeviceFolder*>(folder.get()) : nullptr;
}

// The same test as AsDFolder for devices; devices of other classes, such as those for a single
// folder, give null.
WindowsDevice* AsWindowsDevice(const Ptr<VDataSourceDevice>& device) {
  return device && device->HasClassName("WindowsDevice") ? static_cast<WindowsDevice*>(device.get()) : nullptr;
}

std::u16string FolderDirectory(const WindowsDeviceFolder* folder) {
  std::u16string path = folder->GetRootPath() + folder->GetPath();
  return path;
}

/// The path a file of this name would have in a media folder.
std::u16string PathInFolder(const WindowsDeviceFolder* folder, const std::u16string& name) {
  std::u16string path = FolderDirectory(folder);
  AppendBackslash(path);
  path += name;
  return path;
}


/// The file cookie of a file, read by its file type (DataSourceDevices.h).
bool ReadFileCookie(const char16_t* path, uint32_t& cookie) { return ReadMediaFileCookie(path, cookie); }

/// The media store services that devices and folders call, answered by the
/// process-wide manager.
class ManagerServices : public MediaStoreServices {
 public:
  // The leading :: reaches the free function, which this member's own name would hide.
  Ptr<VMedia> CreateMedia(const char16_t* path, const MediaGuid& guid, const SoundFileInfo* hint) override {
    return ::CreateMedia(nullptr, path, nullptr, guid, hint);
  }
  bool AddMediaFolder(const Ptr<DeviceFolder>& folder, bool refuseDuplicate, bool scan, bool loadDatabase) override {
    Ptr<DataSourceManager> manager = GetDataSourceManager();
    // With no manager in place the base class answers, so folders made before or after the
    // manager's life still get its default behaviour.
    if (!manager) return MediaStoreServices::AddMediaFolder(folder, refuseDuplicate, scan, loadDatabase);
    if (!folder) return false;
    manager->AddMediaFolder(folder, refuseDuplicate, scan, loadDatabase);
    return true;
  }
  bool AddTemporaryMedia(const Ptr<VMedia>& media, const MediaGuid& guid) override {
    Ptr<DataSourceManager> manager = GetDataSourceManager();
    if (!manager || !media) return false;
    // A null identity is passed on as a null pointer, which makes the manager pick the next free
    // temporary number.
    return manager->AddTemporaryMedia(media, guid.IsNull() ? nullptr : &guid);
  }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid) override {
    Ptr<DataSourceManager> manager = GetDataSourceManager();
    return manager ? manager->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>();
  }
};

std::mutex g_globalLock;
Ptr<DataSourceManager> g_manager;

ManagerServices& Services() {
  // Made on first use and kept to the end of the process. It has no state and asks for the current
  // manager in each call, so it stays valid when the manager is replaced.
  static ManagerServices services;
  return services;
}

}  // namespace

// Path helpers ---------------------------------------------------------------------------

void AppendBackslash(std::u16string& path) {
  // An empty path becomes "\". The length limit is applied last and wins over the backslash.
  if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
  if (path.size() > DataSourceManager::kPathLength - 1) path.resize(DataSourceManager::kPathLength - 1);
}

void CollapseDoubleBackslash(std::u16string& path) {
  // Looks only at the end and drops one character: "M:\\" becomes "M:\", while the two backslashes
  // that begin a network path stay.
  if (path.size() >= 2 && path[path.size() - 1] == u'\\' && path[path.size() - 2] == u'\\') path.pop_back();
}

void StripTrailingBackslash(std::u16string& path) {
  if (!path.empty() && path.back() == u'\\') path.pop_back();
}

void MakeLowerCaseW(std::u16string& path) {
  for (char16_t& c : path) {
    // Folds the letters A to Z only; other letters keep their case, so paths compared after this
    // differ if such letters do.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
}

void ForwardToBackSlashes(std::u16string& path) {
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
}

// The global handle ----------------------------------------------------------------------

Ptr<DataSourceManager> GetDataSourceManager() {
  // The handle is copied under the lock, so the manager stays alive for the caller even if
  // SetDataSourceManager replaces it meanwhile.
  std::lock_guard<std::mutex> lock(g_globalLock);
  return g_manager;
}

void SetDataSourceManager(const Ptr<DataSourceManager>& manager) {
  // Takes over the last global reference, so that the old manager's destructor, which waits for
  // its thread, does not run while g_globalLock is held.
  Ptr<DataSourceManager> old;
  {
    std::lock_guard<std::mutex> lock(g_globalLock);
    old = g_manager;
    g_manager = manager;
  }
  SetMediaStoreServices(manager ? &Services() : nullptr);
  // The old manager (and its thread) goes when `old` does, outside the lock.
}

// The scan thread ------------------------------------------------------------------------

DataSourceManagerThread::DataSourceManagerThread(DataSourceManager* owner)
    : PausableAutoThread("Dsm", -2), m_owner(owner) {}

// The thread must end while this object is still whole: DoWork and GetWorkInterval are overrides
// here, and they use the owner.
DataSourceManagerThread::~DataSourceManagerThread() { Stop(); }

void DataSourceManagerThread::DoWork() { m_owner->ScanPass(); }

uint32_t DataSourceManagerThread::GetWorkInterval() { return m_owner->GetScanInterval(); }

void DataSourceManagerThread::SetSweepPriority(int priority) {
  // The platform call changes the calling thread, so a call from another thread would change the
  // wrong one; it is ignored.
  if (GetThreadId() != plat::CurrentThreadId()) return;
  if (m_sweepPriority.load() == priority) return;
  // A raise the system refuses leaves the thread where it was (the platform layer says
  // so once); the level is still taken as set, so the refusal is not asked again every
  // sweep.
  plat::SetCurrentThreadPriority(priority);
  m_sweepPriority = priority;
  ++m_priorityChanges;
}

// Construction ---------------------------------------------------------------------------

DataSourceManager::DataSourceManager()
    : m_deviceList(new DataSourceDeviceList()), m_temporaryMediaTree(new MediaGuidTree()), m_thread(this) {}

DataSourceManager::~DataSourceManager() {
  // The thread comes first: its pass walks the folder list and loads folders, which the member
  // destructors are about to release.
  m_thread.Stop();
  m_reusableFiles.RemoveAll();
  // The remaining handles are released by their members' destructors.
}

void DataSourceManager::StopScanThread() {
  m_thread.Pause(0);
  m_thread.Pause(0);
  m_thread.Stop();
}

void DataSourceManager::SetContext(const Ptr<VContext>& context) {
  const std::u16string path = context ? context->GetProjectPath() : std::u16string(u"NULL");
  LogMessage("%s %s", "DataSourceManager::SetContext", N(path).c_str());
  // Declared before the lock, so it is destroyed after it: the previous context is released when
  // m_listLock is free again, and its destructor may call back into the manager.
  Ptr<VContext> old;
  std::lock_guard<std::mutex> lock(m_listLock);
  old = m_context;
  m_context = context;
}

Ptr<VContext> DataSourceManager::GetContext() const {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_context;
}

bool DataSourceManager::Startup(const Ptr<VProgressDisplay>& progress) {
  AutoLockCS lock(m_lock);
  FunctionTimer timer("DataSourceManager::Startup");
  {
    std::lock_guard<std::mutex> listLock(m_listLock);
    // List and tree are made only when missing. Serialize publishes a loaded list and then calls
    // Startup, which must not replace it with an empty one.
    if (!m_mediaFolders) m_mediaFolders = new MediaFolderList();
  }
  {
    std::unique_lock<std::shared_mutex> treeLock(m_treeLock);
    if (!m_mediaTree) m_mediaTree = new MediaGuidTree();
  }
  // Zeroed before the rescan, so the time logged below covers the waits of this start-up alone.
  FolderLock::ResetLockWaitTotal();
  LoadMediaGuidCounter();
  RescanDevices(progress, false);
  LogMessage("Folder lock elapsed time = %lldms", static_cast<long long>(FolderLock::GetLockWaitTotal()));
  // The thread starts last, when lists, tree and identity counter are ready. With -NOMEDIATHREAD
  // it does not run, and WaitForUrgentScan then returns at once.
  if (!ConfigCommandLineHas(u"-NOMEDIATHREAD")) m_thread.Start();
  return true;
}

void DataSourceManager::Serialize(VArchive& archive) {
  AutoLockCS lock(m_lock);
  Ptr<VObject> folders(GetMediaFolders());
  folders = archive.Serialize(folders);
  // Storing is finished once the list has been written; the rest rebuilds the manager from what
  // was loaded.
  if (archive.IsStoring() || archive.IsRegistering()) return;
  Ptr<MediaFolderList> loaded(new MediaFolderList());
  // A loaded list is a list of plain object handles.
  const Ptr<VList<Ptr<VObject>>> list = CheckedPtrCast<VList<Ptr<VObject>>>(folders);
  if (folders && !list) LogMessage("DataSourceManager::Serialize: Could not read an incompatible object");
  if (list) {
    VList<Ptr<VObject>>::Position position;
    for (Ptr<VObject> item = list->GetFirst(position); position; item = list->GetNext(position)) {
      // Entries of other classes and empty ones are dropped, so a list with unknown folders still
      // loads with the ones it can use.
      if (item && item->HasClassName("DFolder")) loaded->AddTail(CheckedPtrCast<DeviceFolder>(item));
    }
  }
  PublishMediaFolders(loaded);
  // Startup takes m_lock while this method still holds it, so that lock must let its own thread
  // enter again.
  Startup(Ptr<VProgressDisplay>());
}

// Lists ----------------------------------------------------------------------------------

void DataSourceManager::PublishMediaFolders(const Ptr<MediaFolderList>& folders) {
  // Receives the old list and, being declared before the lock, releases it after the lock. Folders
  // that go with it may run long destructors, and readers need m_listLock for every snapshot.
  Ptr<MediaFolderList> old;
  std::lock_guard<std::mutex> lock(m_listLock);
  old = m_mediaFolders;
  m_mediaFolders = folders;
  // A different set of folders can hold different foreign files, so a list that
  // CollectFolderForeignFiles is gathering at this moment has to be checked again.
  WindowsDeviceFolder::NoteForeignFilesChanged();
}

void DataSourceManager::PublishDeviceLists(const Ptr<DataSourceDeviceList>& devices,
                                           const Ptr<DataSourceDeviceList>& nonMedia) {
  // Both lists change under one hold of the lock, and the old ones are released after it. A caller
  // that took an earlier handle goes on walking the earlier list.
  Ptr<DataSourceDeviceList> oldDevices;
  Ptr<DataSourceDeviceList> oldNonMedia;
  std::lock_guard<std::mutex> lock(m_listLock);
  oldDevices = m_deviceList;
  oldNonMedia = m_nonMediaDrives;
  m_deviceList = devices;
  m_nonMediaDrives = nonMedia;
}

// Answers a snapshot. The methods that change the folders build a new list and publish it, so the
// handle may be walked without a lock; a caller must not alter the list it points to.
Ptr<MediaFolderList> DataSourceManager::GetMediaFolders() const {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_mediaFolders;
}

Ptr<DataSourceDeviceList> DataSourceManager::GetDeviceList() const {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_deviceList;
}

Ptr<DataSourceDeviceList> DataSourceManager::GetNonMediaDrives() const {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_nonMediaDrives;
}

Ptr<VDataSourceDevice> DataSourceManager::GetDefaultProjectDevice() const {
  std::lock_guard<std::mutex> lock(m_listLock);
  return m_defaultProjectDevice;
}

void DataSourceManager::AddMediaFolder(const Ptr<DeviceFolder>& folder, bool refuseDuplicate, bool scan,
                                       bool loadDatabase) {
  if (!folder) return;
  // Held from reading the current list to publishing the new one. Two additions at once would
  // otherwise start from the same list, and the later one would lose the other's folder.
  AutoLockCS lock(m_lock);
  Ptr<MediaFolderList> current = GetMediaFolders();
  Ptr<MediaFolderList> next(new MediaFolderList());
  if (current) {
    MediaFolderList::Position position;
    for (Ptr<DeviceFolder> entry = current->GetFirst(position); position; entry = current->GetNext(position)) {
      // A folder already listed ends the call with the published list unchanged, and no scan takes
      // place.
      if (refuseDuplicate && entry->IsSameFolder(folder.get())) return;
      next->AddTail(entry);
    }
  }
  next->AddTail(folder);
  PublishMediaFolders(next);
  // The scan comes after publishing, so the folder can already be found while it is scanned.
  if (scan) folder->ScanFolder(loadDatabase, true, false);
}

bool DataSourceManager::RemoveMediaFolder(const Ptr<DeviceFolder>& folder) {
  if (!folder) return false;
  AutoLockCS lock(m_lock);
  Ptr<MediaFolderList> current = GetMediaFolders();
  if (!current) return false;
  Ptr<MediaFolderList> next(new MediaFolderList());
  bool removed = false;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> entry = current->GetFirst(position); position; entry = current->GetNext(position)) {
    // Only the first match is taken out. A folder added twice without refuseDuplicate is still
    // listed once afterwards.
    if (!removed && entry->IsSameFolder(folder.get())) {
      removed = true;
      continue;
    }
    next->AddTail(entry);
  }
  // Without a match the copy is dropped, which spares the readers a new list and the foreign file
  // check a needless change.
  if (removed) PublishMediaFolders(next);
  return removed;
}

void DataSourceManager::RebuildMediaFoldersList() {
  FunctionTimer timer("DataSourceManager::RebuildMediaFoldersList");
  AutoLockCS lock(m_lock);
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  // Before Startup has made the first list there is nothing to rebuild, and the call does nothing.
  if (!devices || !GetMediaFolders()) return;
  // Built aside and published whole, so that a lookup meanwhile walks the old list or
  // the new one, never a part of it.
  Ptr<MediaFolderList> rebuilt(new MediaFolderList());
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    // The folders of an offline device leave the list with this rebuild. So does a folder entered
    // through AddMediaFolder that no online device lists as its own.
    if (!device->IsOnline()) continue;
    Ptr<DeviceFolderList> folders = device->GetFolders();
    if (!folders) continue;
    DeviceFolderList::Position fp;
    for (Ptr<DeviceFolder> folder = folders->GetFirst(fp); fp; folder = folders->GetNext(fp)) {
      if (folder) rebuilt->AddTail(folder);
    }
  }
  PublishMediaFolders(rebuilt);
}

bool DataSourceManager::SaveFolderDatabases() {
  AutoLockCS lock(m_lock);
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return false;
  bool saved = true;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    WindowsDeviceFolder* dfolder = AsDFolder(folder);
    if (dfolder == nullptr) continue;
    // A folder that cannot be saved does not stop the others; it only turns the answer to false.
    folder->SaveIfDirty();
    // Records still waiting to be written were not saved.
    if (dfolder->IsDirty()) saved = false;
  }
  return saved;
}

bool DataSourceManager::IsFolderInMediaFolders(const char16_t* path) {
  AutoLockCS lock(m_lock);
  // The path is brought to the form with backslashes and a closing one, so "M:/Media" and
  // "M:\Media\" ask for the same folder.
  std::u16string wanted = Cut(path);
  ForwardToBackSlashes(wanted);
  AppendBackslash(wanted);
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return false;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    if (folder->IsFolderPath(wanted.c_str())) return true;
  }
  return false;
}

// Devices and paths ----------------------------------------------------------------------

std::u16string DataSourceManager::GetMediaDir(const char16_t* subPath) const {
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (devices) {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position;
         device = devices->GetNext(position)) {
      WindowsDevice* windows = AsWindowsDevice(device);
      if (windows == nullptr || !device->IsOnline()) continue;
      // With root path "M:\", root word "Quorrel" and sub path "takes" this gives
      // "M:\Quorrel\Media\takes". The first online Windows device in the list decides.
      std::u16string dir = std::u16string(windows->GetRootPath()) + windows->GetRootWord() + u"\\Media";
      if (subPath != nullptr && subPath[0] != 0) dir += u"\\" + std::u16string(subPath);
      return Cut(dir.c_str());
    }
  }
  LogMessage("DataSourceManager::GetMediaDir() - There are no window devices defaulting to backup directory");
  // An empty sub path is passed on as null, so both forms lead to the media folder itself.
  return Cut(GetMediaFolder(subPath != nullptr && subPath[0] != 0 ? subPath : nullptr));
}

Ptr<VDataSourceDevice> DataSourceManager::GetFirstMediaDevice() const {
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (!devices) return Ptr<VDataSourceDevice>();
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    if (device->IsOnline() && device->HasClassName("WindowsDevice")) return device;
  }
  return Ptr<VDataSourceDevice>();
}

Ptr<DataSourceDeviceList> DataSourceManager::GetDevicesOfMediaType(int32_t type) const {
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  // For -1 this is the published list itself and not a copy, so callers must treat the answer as
  // read-only. For other types a new list is made.
  if (type == -1 || !devices) return devices;
  Ptr<DataSourceDeviceList> answer(new DataSourceDeviceList());
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    // A device of kind -1 takes both kinds and is listed for any type. Offline devices are listed
    // as well; the caller has to check that.
    if (device->GetMediaKind() == type || device->GetMediaKind() == -1) answer->AddTail(device);
  }
  return answer;
}

Ptr<WindowsDevice> DataSourceManager::FindDeviceForPath(const char16_t* path) const {
  std::u16string directory;
  std::u16string name;
  SplitPath(Cut(path), directory, name);
  // A bare file name says nothing about a drive, so no device can be named for it.
  if (directory.empty()) return Ptr<WindowsDevice>();
  const std::u16string root = DriveRoot(directory);
  if (root.empty()) return Ptr<WindowsDevice>();
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (!devices) return Ptr<WindowsDevice>();
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    WindowsDevice* windows = AsWindowsDevice(device);
    // Only the drive is compared: the file and its folders need not exist, and an offline device
    // is found too. The comparison is exact, so it relies on a root path in the form "M:\" with a
    // capital letter.
    if (windows != nullptr && root == windows->GetRootPath()) return Ptr<WindowsDevice>(windows);
  }
  return Ptr<WindowsDevice>();
}

Ptr<DeviceFolder> DataSourceManager::FindFolderForPath(const char16_t* path) {
  Ptr<WindowsDevice> device = FindDeviceForPath(path);
  // A path off every media device makes no folder; the empty handle tells the caller so.
  if (!device) return Ptr<DeviceFolder>();
  // The device makes a missing folder under its own folder section and enters it
  // through AddMediaFolder; rescans walk the list they were given meanwhile.
  return device->FindOrMakeFolder(path);
}

bool DataSourceManager::IsPathOnMediaDevice(const char16_t* path) const {
  std::u16string drive = Cut(path);
  if (drive.size() < 2 || drive[1] != u':') return false;
  // Keeps the drive only: "M:/Media/a.wav" becomes "M:", then "m:\". The device roots below take
  // the same steps, so case and slashes do not matter. Devices of any class count here, unlike in
  // FindDeviceForPath.
  drive.resize(2);
  ForwardToBackSlashes(drive);
  AppendBackslash(drive);
  CollapseDoubleBackslash(drive);
  MakeLowerCaseW(drive);
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (!devices) return false;
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    std::u16string root(device->GetRootPath());
    ForwardToBackSlashes(root);
    AppendBackslash(root);
    CollapseDoubleBackslash(root);
    MakeLowerCaseW(root);
    if (root == drive) return true;
  }
  return false;
}

bool DataSourceManager::ScanFolderTree(const char16_t* path, bool scan, bool collectNames) {
  Ptr<DataSourceManager> manager = GetDataSourceManager();
  // Works on the process-wide manager. Without one there is nothing to enter folders into, and the
  // call still answers true.
  if (!manager) return true;
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) {
    progress->SetProgressText(u"Scanning folder");
    progress->SetProgressRange(1000);
  }
  std::u16string root = Cut(path);
  ForwardToBackSlashes(root);
  AppendBackslash(root);
  // FindFolderForPath makes a folder that is missing from the device, so this walk enters the root
  // and its sub folders in the media folders even when `scan` is false.
  Ptr<DeviceFolder> folder = manager->FindFolderForPath(root.c_str());
  if (scan && folder) folder->ScanFolder(true, true, collectNames);

  FileSearcher searcher;
  searcher.SetReturnFolders(true);
  searcher.SetReturnFiles(false);
  int count = 0;
  // Goes one level deep: the folders directly inside the root are visited, theirs are not.
  for (const char16_t* found = searcher.FindFirst((root + u"*").c_str()); found != nullptr;
       found = searcher.FindNext()) {
    const std::u16string name(found);
    if (name == u"." || name == u"..") continue;
    std::u16string sub = root + name;
    AppendBackslash(sub);
    LogMessage("Folder: %s", N(sub).c_str());
    Ptr<DeviceFolder> subFolder = manager->FindFolderForPath(sub.c_str());
    const uint32_t attributes = searcher.GetFindData().attributes;
    // Hidden and system folders may fail to be added without a word; for others the user is told,
    // and the walk goes on.
    if (!subFolder && (attributes & (kAttributeHidden | kAttributeSystem)) == 0) {
      UserWarning(u"Error adding folder %s", sub.c_str());
    }
    if (scan && subFolder) subFolder->ScanFolder(true, true, collectNames);
    if (progress) {
      progress->SetProgressText(sub.c_str());
      // The number of folders is not known beforehand, so the bar runs round: folder 999 stands at
      // the end and folder 1000 at 0 again.
      progress->SetProgressPosition(count % 1000);
      // Cancelling leaves the folders entered so far in place, and the answer is still true.
      if (progress->IsCancelRequested()) break;
    }
    ++count;
  }
  return true;
}

// Record data sinks -----------------------------------------------------------------------

Ptr<VDatasink> DataSourceManager::GetAudioDataSink(int32_t mode, const Ptr<VContext>& context,
                                                   int32_t minimumBytes) {
  const Ptr<VContext> ctx = context ? context : GetContext();
  // In mode 1 the project's own media folder is preferred, and `minimumBytes` is not checked for
  // it. If it is unset, on no media device or of another class, the search goes on to the devices
  // below.
  if (mode == 1 && ctx) {
    const std::u16string folderPath = ctx->GetMediaFolder();
    if (!folderPath.empty()) {
      std::u16string directory = Cut(folderPath.c_str());
      ForwardToBackSlashes(directory);
      AppendBackslash(directory);
      Ptr<WindowsDevice> device = FindDeviceForPath(directory.c_str());
      // The device is asked for first, as the listener needs it. `found` also keeps the folder
      // alive while the raw pointer taken from it is in use.
      const Ptr<DeviceFolder> found = device ? FindFolderForPath(directory.c_str()) : Ptr<DeviceFolder>();
      if (WindowsDeviceFolder* folder = AsDFolder(found)) {
        const std::u16string full = folder->GetRootPath() + folder->GetPath();
        Ptr<SimpleDataSink> sink(new SimpleDataSink(full.c_str()));
        sink->SetListener(MakeDeviceSinkListener(Ptr<VDataSourceDevice>(device)));
        return Ptr<VDatasink>(sink);
      }
    }
  }
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (!devices) return Ptr<VDatasink>();
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    // Kind 0 is audio and -1 both, so a device for video alone gets no audio recording.
    if (!device->IsOnline() || (device->GetMediaKind() != 0 && device->GetMediaKind() != -1)) continue;
    Ptr<VDatasink> sink = device->GetAudioDataSink();
    // The first device with more than the wanted space is used; one with exactly `minimumBytes`
    // free is passed over. Its sink is released and the next device tried.
    if (sink && sink->SpaceAvailable() > static_cast<int64_t>(minimumBytes)) return sink;
  }
  return Ptr<VDatasink>();
}

Ptr<VVideoDatasink> DataSourceManager::GetVideoDataSink(const Ptr<VContext>& context, int32_t minimumBytes) {
  const Ptr<VContext> ctx = context ? context : GetContext();
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (!devices) return Ptr<VVideoDatasink>();
  // Format and quality are read once, so every device in this search is asked for the same
  // recording even if the settings change meanwhile.
  const int32_t format = m_videoRecordFormat.load();
  const int32_t quality = m_videoRecordJpegQuality.load();
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    // The counterpart of the audio test: kind 1 is video, and -1 devices serve for both.
    if (!device->IsOnline() || (device->GetMediaKind() != 1 && device->GetMediaKind() != -1)) continue;
    Ptr<VVideoDatasink> sink = device->GetVideoDataSink(ctx, format, quality);
    if (sink && sink->SpaceAvailable() > static_cast<int64_t>(minimumBytes)) return sink;
  }
  return Ptr<VVideoDatasink>();
}

// The scan thread's pass -----------------------------------------------------------------

namespace {
/// Loads a folder's database for the scan thread (no retry). A load that leaves the
/// folder unloaded (its lock file cannot be made: a read-only or protected folder)
/// is not tried again by the thread, as one whose lock file is held: else every sweep
/// would stop at it, the folders after it would never load and an urgent pass would
/// load it over and over until its time ran out.
void LoadFolderDatabase(WindowsDeviceFolder& folder) {
  folder.LoadDatabase(false);
  // Any other state is the folder's own result, loaded or refused, and is left as it is.
  if (folder.GetLoadState() != WindowsDeviceFolder::kNotLoaded) return;
  LogMessage("DataSourceManager::ScanPass: the database of %s cannot be loaded; the scan thread leaves it",
             N(folder.GetFullPath()).c_str());
  // ScanPass loads only folders in state kNotLoaded, so this state takes the folder out of its
  // later rounds.
  folder.SetLoadState(WindowsDeviceFolder::kLockRefused);
}
}  // namespace

void DataSourceManager::ScanPass() {
  // The budget counts from here over all rounds of the pass, not for each folder.
  const int64_t start = CurrentClock().TickCount();
  m_scanFolderCount = 0;
  m_scanVisitedCount = 0;
  bool loadedOne = true;
  bool interrupted = false;
  // Each round walks the list from the start and the pass goes on as long as a round loaded
  // something. The last round therefore finds nothing left to load, and its counts decide whether
  // the pass is complete.
  while (loadedOne) {
    // Read anew in each round, so a request from WaitForUrgentScan is taken up in the middle of an
    // ordinary pass.
    const bool urgent = m_urgentScan.load();
    const int64_t budget = urgent ? 600000 : 100;
    // An ordinary pass stops here once 100 ticks are used. An urgent one is only checked after a
    // round, so it does at least one round even if the pass had already run long before the
    // request.
    if (CurrentClock().TickCount() - start >= budget && !urgent) break;
    // Raised to 0 while somebody waits for the result, and back to the thread's starting level of
    // -2 as soon as nobody does.
    m_thread.SetSweepPriority(urgent ? 0 : -2);
    loadedOne = false;
    // An ordinary round picks one folder under m_lock and loads it after the lock is released, so
    // callers that need m_lock do not wait for a database. The handle keeps the folder alive if it
    // is taken off the list meanwhile.
    Ptr<WindowsDeviceFolder> toLoad;
    {
      AutoLockCS lock(m_lock);
      Ptr<MediaFolderList> folders = GetMediaFolders();
      // Both counts start again in each round, because the list may have changed since the last
      // one.
      m_scanFolderCount = folders ? folders->GetCount() : 0;
      m_scanVisitedCount = 0;
      if (folders) {
        MediaFolderList::Position position;
        for (Ptr<DeviceFolder> entry = folders->GetFirst(position); position; entry = folders->GetNext(position)) {
          // A pause is honoured between folders, so whoever asks for it waits for one database
          // load at most in an urgent round.
          if (m_thread.IsPauseRequested()) {
            interrupted = true;
            break;
          }
          WindowsDeviceFolder* folder = AsDFolder(entry);
          if (folder != nullptr) {
            if (!DFile::FolderExists(FolderDirectory(folder).c_str())) {
              if (folder->GetLoadState() != WindowsDeviceFolder::kIllegal) {
                LogMessage("Illegal folder in folder list: %s%s", N(folder->GetRootPath()).c_str(),
                           N(folder->GetPath()).c_str());
                // The state also serves as a mark: the folder is logged on the first pass that
                // misses it and then passed over quietly.
                folder->SetLoadState(WindowsDeviceFolder::kIllegal);
              }
              // A missing folder has nothing to load: it counts as visited, so the pass
              // can complete and an urgent wait ends.
              ++m_scanVisitedCount;
              continue;
            }
            if (folder->GetLoadState() == WindowsDeviceFolder::kNotLoaded) {
              if (!urgent) {
                toLoad = folder;
                // Leaves the visited count short. Of three folders with the second unloaded, this
                // round ends at 1 of 3; if time runs out after the load, the pass counts as
                // incomplete.
                break;
              }
              // An urgent round loads every folder in one walk with m_lock held, since the user is
              // waiting for just this.
              LoadFolderDatabase(*folder);
              loadedOne = true;
            }
          }
          ++m_scanVisitedCount;
        }
      }
    }
    // An interrupted pass changes neither the completion flag nor the counter, so a waiting thread
    // does not take it for a finished one.
    if (interrupted) return;
    if (toLoad) {
      LoadFolderDatabase(*toLoad);
      loadedOne = true;
    }
    if (CurrentClock().TickCount() - start >= budget) break;
  }
  // Equal when the last round got through the whole list. No folders at all, 0 of 0, is complete
  // as well.
  m_scanPassComplete = m_scanVisitedCount.load() == m_scanFolderCount.load();
  // Counted after the flag is set: WaitForUrgentScan first sees the counter move and then reads
  // the flag, which must already belong to this pass.
  ++m_passesCompleted;
}

void DataSourceManager::WakeScanThread() {
  // Wakes a running loop only. A thread that was kept from starting, as by -NOMEDIATHREAD, is not
  // started by this.
  if (m_thread.IsLoopRunning()) m_thread.Start();
}

bool DataSourceManager::WaitForUrgentScan(const Ptr<VProgressDisplay>& progress) {
  // Without the thread no pass would ever end and the wait below would not either, so the call
  // answers true at once.
  if (!m_thread.IsLoopRunning()) return true;
  // Nothing to wait for once a pass has found no folders; before the thread's first
  // pass the count says nothing yet.
  if (m_scanFolderCount.load() == 0 && m_passesCompleted.load() > 0) return true;
  // Taken before the request is made, so a pass that ends between the two statements is counted
  // and not missed.
  const uint64_t before = m_passesCompleted.load();
  m_urgentScan = true;
  m_thread.Start();  // wakes the loop (and clears a pause)
  if (progress) progress->SetProgressText(u"Scanning");
  bool completed = false;
  for (;;) {
    // Both are needed: the counter shows that a pass ended after the call began, the flag that it
    // reached every folder. An urgent pass that ran out of time leaves the flag false and the wait
    // goes on.
    if (m_passesCompleted.load() > before && m_scanPassComplete.load()) {
      completed = true;
      break;
    }
    if (progress) {
      progress->SetProgressRange(m_scanFolderCount.load());
      progress->SetProgressPosition(m_scanVisitedCount.load());
      // Cancelling ends the wait, not the loading: the thread goes on at its ordinary pace and
      // this call answers false.
      if (progress->IsCancelRequested()) break;
    }
    // The caller may be the GUI thread: questions the scan asks meanwhile are answered.
    WaitServingUser([this, before] { return m_passesCompleted.load() > before && m_scanPassComplete.load(); }, 200);
  }
  // Cleared on both ways out; left set, every later pass would run at the higher priority and load
  // under m_lock.
  m_urgentScan = false;
  return completed;
}

// Trees ----------------------------------------------------------------------------------

Ptr<VMedia> DataSourceManager::FindIn(const MediaGuidIndex& index, const MediaGuid& guid) {
  // A search by the identity alone: cached lookups allocate nothing.
  VMedia* media = nullptr;
  // The index holds plain pointers, while the tree's entries keep the media alive. The caller must
  // therefore hold m_treeLock, shared or exclusive, until the handle is made; after that the media
  // outlives its removal from the tree.
  return index.FindAndFetch(guid, &media) ? Ptr<VMedia>(media) : Ptr<VMedia>();
}

void DataSourceManager::EnterInto(MediaGuidTree& tree, MediaGuidIndex& index, const MediaGuid& guid,
                                  const Ptr<VMedia>& media) {
  // Room in the index first: the tree refuses an identity it holds, and then neither
  // changes.
  if (!index.Reserve(index.GetCount() + 1)) throw std::bad_alloc();
  // The tree goes before the index. If this throws, the index has not been touched, and once it
  // succeeds the room reserved above is there for the second entry. The caller holds m_treeLock
  // exclusively.
  tree.Insert(Ptr<MediaGuidContainer>(new MediaGuidContainer(guid, media)));
  index.Insert(guid, media.get(), media ? static_cast<const void*>(media->GetPointerCount()) : nullptr);
}

Ptr<VMedia> DataSourceManager::EnterIntoMediaTree(const MediaGuid& guid, const Ptr<VMedia>& media) {
  std::unique_lock<std::shared_mutex> lock(m_treeLock);
  if (!m_mediaTree) m_mediaTree = new MediaGuidTree();
  // Two threads may load the same media from a folder at the same time. Check and entry are one
  // step under the exclusive lock, so the later thread gets the object already entered and its own
  // is dropped.
  if (Ptr<VMedia> present = FindIn(m_mediaIndex, guid)) return present;
  EnterInto(*m_mediaTree, m_mediaIndex, guid, media);
  return media;
}

namespace {

/// Takes an identity out of one of the media trees; the entry is handed back so that
/// it is released after the tree lock.
Ptr<MediaGuidContainer> TakeFromTree(MediaGuidTree* tree, const MediaGuid& guid) {
  // The caller holds m_treeLock exclusively and has to take the identity out of the matching index
  // too; this changes the tree alone.
  if (tree == nullptr || tree->IsEmpty()) return Ptr<MediaGuidContainer>();
  Ptr<MediaGuidContainer> probe(new MediaGuidContainer(guid));
  MediaGuidTree::Position position;
  if (!tree->Find(probe, position)) return Ptr<MediaGuidContainer>();
  // The entry is fetched before the removal, after which the position is no longer usable.
  Ptr<MediaGuidContainer> removed = MediaGuidTree::GetAt(position);
  tree->Remove(position);
  return removed;
}

}  // namespace

void DataSourceManager::RemoveFromMediaTree(const MediaGuid& guid) {
  Ptr<MediaGuidContainer> removed;  // released after the tree lock
  std::unique_lock<std::shared_mutex> lock(m_treeLock);
  removed = TakeFromTree(m_mediaTree.get(), guid);
  // Tree and index must hold the same identities. A pointer left in the index would outlive the
  // media it points to.
  if (removed) m_mediaIndex.Remove(guid);
}

void DataSourceManager::ClearMediaTree() {
  Ptr<MediaGuidTree> old;
  {
    std::unique_lock<std::shared_mutex> lock(m_treeLock);
    if (!m_mediaTree) return;
    // The full tree is swapped for an empty one, so the lock is held for a moment only, whatever
    // the number of media.
    old = m_mediaTree;
    m_mediaTree = new MediaGuidTree();
    m_mediaIndex.Clear();
  }
  // The media objects are released here, outside the tree lock.
}

int32_t DataSourceManager::CountMediaOfType(int32_t type) const {
  std::shared_lock<std::shared_mutex> lock(m_treeLock);
  if (!m_mediaTree) return 0;
  // -1 counts every entry, including one without a media object; a given type counts only entries
  // whose media has it.
  if (type == -1) return m_mediaTree->GetCount();
  int32_t count = 0;
  MediaGuidTree::Position position;
  for (Ptr<MediaGuidContainer> entry = m_mediaTree->GetFirst(position); position;
       entry = m_mediaTree->GetNext(position)) {
    if (entry->GetMedia() && entry->GetMedia()->GetMediaType() == type) ++count;
  }
  return count;
}

// Lookups --------------------------------------------------------------------------------

Ptr<VMedia> DataSourceManager::GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* hint, bool search) {
  try {
    // A null identity names nothing and is answered before any lock is taken.
    if (guid.IsNull()) return Ptr<VMedia>();
    // Spares ordinary identities the look into the temporary index. Identities that pass the test
    // but are not there go on to the media tree.
    if (HeldAsTemporary(guid)) {
      std::shared_lock<std::shared_mutex> lock(m_treeLock);
      if (Ptr<VMedia> media = FindIn(m_temporaryIndex, guid)) return media;
    }
    {
      std::shared_lock<std::shared_mutex> lock(m_treeLock);
      if (Ptr<VMedia> media = FindIn(m_mediaIndex, guid)) return media;
    }
    // An impersonated media has no file in a folder; AddImpersonatedMedia enters it in the media
    // tree, so a miss there is final.
    if (!search || guid.IsImpersonator()) return Ptr<VMedia>();

    // The project's own media folder first.
    if (Ptr<VContext> context = GetContext()) {
      const std::u16string folderPath = context->GetMediaFolder();
      if (!folderPath.empty()) {
        std::u16string directory = folderPath;
        ForwardToBackSlashes(directory);
        AppendBackslash(directory);
        if (Ptr<DeviceFolder> folder = FindFolderForPath(directory.c_str())) {
          // The folder's media is entered under the identity asked for, so the next lookup ends in
          // the index. The handle returned may be another object than `media` if a second thread
          // was quicker.
          if (Ptr<VMedia> media = folder->GetMediaFromGuid(guid, hint)) return EnterIntoMediaTree(guid, media);
        }
      }
    }
    // Every media folder, in order. The walk uses a snapshot of the list and takes no
    // manager lock, so a folder that calls back into the store never waits for it.
    Ptr<MediaFolderList> folders = GetMediaFolders();
    // No lock is held while the folders are asked, which may mean reading from disk.
    if (folders) {
      MediaFolderList::Position position;
      for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
        if (Ptr<VMedia> media = folder->GetMediaFromGuid(guid, hint)) return EnterIntoMediaTree(guid, media);
      }
    }
  } catch (const VException& e) {
    LogMessage("DataSourceManager::GetMediaFromGuid: %s failed: %s", N(guid.ToString()).c_str(),
               N(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::GetMediaFromGuid: %s failed: %s", N(guid.ToString()).c_str(), e.what());
  }
  return Ptr<VMedia>();
}

Ptr<VMedia> DataSourceManager::GetMediaFromEitherGuid(const MediaGuid& first, bool searchFirst,
                                                       const MediaGuid& second, bool searchSecond) {
  // A first identity the folders are not searched for: both are looked for among the
  // media held, in that order, under one lock; then the folders for the second.
  if (!searchFirst || first.IsImpersonator()) {
    bool failed = false;
    try {
      std::shared_lock<std::shared_mutex> lock(m_treeLock);
      // The order matters when both are held: the first identity wins, and for each one the
      // temporary index comes before the media tree, as in GetMediaFromGuid.
      for (const MediaGuid* guid : {&first, &second}) {
        if (guid->IsNull()) continue;
        if (HeldAsTemporary(*guid)) {
          if (Ptr<VMedia> media = FindIn(m_temporaryIndex, *guid)) return media;
        }
        if (Ptr<VMedia> media = FindIn(m_mediaIndex, *guid)) return media;
      }
    } catch (const VException&) {
      failed = true;
    } catch (const std::exception&) {
      failed = true;
    }
    // A failed look-up fares as two look-ups would.
    if (!failed) return searchSecond ? GetMediaFromGuid(second, nullptr, true) : Ptr<VMedia>();
  }
  // The first identity is searched in the folders here, so its whole search comes before any look
  // for the second.
  if (Ptr<VMedia> media = GetMediaFromGuid(first, nullptr, searchFirst)) return media;
  return GetMediaFromGuid(second, nullptr, searchSecond);
}

bool DataSourceManager::CollectFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t* generation) {
  // A folder whose database is read for the list changes the generation: the list
  // stands once a reading of every folder leaves it as it found it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Read before the folders are. A change during the reading then shows as a different number
    // below, even if the folder concerned had already been read.
    const uint64_t before = WindowsDeviceFolder::ForeignFilesGeneration();
    if (!ListFolderForeignFiles(files)) return false;
    if (WindowsDeviceFolder::ForeignFilesGeneration() == before) {
      if (generation != nullptr) *generation = before;
      return true;
    }
  }
  // After three readings with changes in each, the caller gets an empty list and false rather than
  // one that may be out of date.
  files.clear();
  return false;
}

bool DataSourceManager::ListFolderForeignFiles(std::vector<MediaGuid>& files) {
  files.clear();
  try {
    // The folders that GetMediaFromGuid searches: the project's media folder, then
    // every media folder.
    std::vector<Ptr<DeviceFolder>> searched;
    if (Ptr<VContext> context = GetContext()) {
      const std::u16string folderPath = context->GetMediaFolder();
      if (!folderPath.empty()) {
        std::u16string directory = folderPath;
        ForwardToBackSlashes(directory);
        AppendBackslash(directory);
        if (Ptr<DeviceFolder> folder = FindFolderForPath(directory.c_str())) searched.push_back(folder);
      }
    }
    if (Ptr<MediaFolderList> folders = GetMediaFolders()) {
      MediaFolderList::Position position;
      for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
        searched.push_back(folder);
      }
    }
    for (const Ptr<DeviceFolder>& folder : searched) {
      WindowsDeviceFolder* windowsFolder = AsDFolder(folder);
      // A folder of another class cannot tell its foreign files. The whole call fails then, since
      // a list with gaps would look like a complete one.
      if (windowsFolder == nullptr) return false;
      windowsFolder->CollectForeignFiles(files);
    }
  } catch (const VException& e) {
    LogMessage("DataSourceManager::CollectFolderForeignFiles failed: %s", N(e.GetMessage()).c_str());
    return false;
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::CollectFolderForeignFiles failed: %s", e.what());
    return false;
  }
  // The project's media folder is often in the media list as well, so its files can come up twice.
  // std::unique drops only neighbours that are equal, hence the sort before it.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return true;
}

Ptr<VMedia> DataSourceManager::GetMediaForFile(const char16_t* path, const MediaFileIdentity& identity,
                                               const MediaGuid* guidHint, uint32_t count, bool saveNow) {
  try {
    std::u16string full = Cut(path);
    std::u16string directory;
    std::u16string name;
    SplitPath(full, directory, name);
    // A bare name has no drive to find a device by. It goes to GetMediaForFileName, which looks
    // through the media folders and comes back here with a full path.
    if (directory.empty()) return GetMediaForFileName(full.c_str(), identity, guidHint);

    Ptr<WindowsDevice> device = FindDeviceForPath(full.c_str());
    if (!device) {
      // The user is told which file and what to do, not only the rule.
      UserWarning(u"File can only be imported from a %s Device: %s is on none.\nMake its drive a media device "
                  u"(File > Media and Project Management, Convert to Media device), or copy the file onto a media "
                  u"device, then import it again.",
                  GetCompanyName(), full.c_str());
      return Ptr<VMedia>();
    }
    MediaGuid nameGuid;
    // Files written under their own identity carry it in the name, so they may be found without
    // reading the file.
    const bool mediaName = MediaGuid::IsMediaGuidFileName(name.c_str());
    if (mediaName) {
      nameGuid = MediaGuid::FromFileName(name.c_str());
      const MediaGuid channel0 = nameGuid.FileIdentity();
      // Answers false for a media without a file name. If the media is known under another file,
      // the user is told that the two are identical, and the media is still accepted.
      auto checkName = [&](const Ptr<VMedia>& media) {
        char16_t mediaPath[kPathLength] = {};
        if (!media->GetFilename(mediaPath) || mediaPath[0] == 0) return false;
        std::u16string mediaDir;
        std::u16string mediaName;
        SplitPath(mediaPath, mediaDir, mediaName);
        if (!mediaName.empty() && mediaName != name) {
          UserWarning(u"Media '%s' identical to '%s'", name.c_str(), mediaName.c_str());
        }
        return true;
      };
      Ptr<VMedia> known;
      {
        std::shared_lock<std::shared_mutex> lock(m_treeLock);
        known = FindIn(m_mediaIndex, channel0);
      }
      if (known) {
        // Called for its warning alone: a media already in the tree is returned whatever the check
        // says.
        checkName(known);
        return known;
      }
      // FindFolder takes the path within the drive without outer backslashes:
      // "M:\Quorrel\Media\1\" becomes "Quorrel\Media\1". Unlike FindFolderForPath it is used here
      // to look only.
      std::u16string folderPath = directory;
      if (folderPath.size() >= 2 && folderPath[1] == u':') folderPath.erase(0, 2);
      while (!folderPath.empty() && folderPath.front() == u'\\') folderPath.erase(0, 1);
      while (!folderPath.empty() && folderPath.back() == u'\\') folderPath.pop_back();
      if (Ptr<DeviceFolder> folder = device->FindFolder(folderPath.c_str())) {
        Ptr<VMedia> media = folder->GetMediaFromGuid(channel0, nullptr);
        // A media without a file name is not accepted at this point; the file then goes the long
        // way through the device below.
        if (media && checkName(media)) return EnterIntoMediaTree(channel0, media);
      }
    }
    MediaGuid hintGuid;
    MediaGuid* hintPointer = nullptr;
    if (guidHint != nullptr && !guidHint->IsNull()) {
      // A copy, because the device takes the expected identity through a pointer to non-const; the
      // caller's own stays unchanged. The caller's hint goes before the identity in the file name.
      hintGuid = *guidHint;
      hintPointer = &hintGuid;
    } else if (mediaName) {
      hintGuid = nameGuid;
      hintPointer = &hintGuid;
    }
    // The layout AssociateFileToGuid expects: kind, the four words, then the parent name, which is
    // passed as 0.
    const uint32_t fields[6] = {identity.kind, identity.words[0], identity.words[1], identity.words[2],
                                identity.words[3], 0};
    MediaGuid answer = device->AssociateFileToGuid(full.c_str(), fields, hintPointer, count, saveNow);
    if (answer.IsNull()) return Ptr<VMedia>();
    // A foreign identity stays as the folder bound it: its bits 6-21 are part of the
    // interchange file's id, not a channel.
    const bool foreign = answer.GetKind() == MediaGuid::kKindForeign;
    // The lookup starts from channel 0 of the file unless the caller asked for a particular stream
    // and channel.
    if (!foreign) answer.SetChannel(0);
    if (identity.kind == MediaFileIdentity::kStreamChannel && !foreign) {
      const int32_t stream = static_cast<int32_t>(identity.words[0]) % 16;
      const int32_t channel = static_cast<int32_t>(identity.words[1]) % 16;
      // Sixteen channels to a stream: stream 1, channel 2 gives 1 * 16 + 2 = 18. The remainders
      // above wrap a word of 16 to 0.
      answer.SetChannel(static_cast<uint32_t>(stream * 16 + channel));
    }
    return GetMediaFromGuid(answer, nullptr, true);
  } catch (const VException& e) {
    LogMessage("DataSourceManager::GetMediaForFile: %s failed: %s", N(Cut(path)).c_str(), N(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::GetMediaForFile: %s failed: %s", N(Cut(path)).c_str(), e.what());
  }
  return Ptr<VMedia>();
}

Ptr<VMedia> DataSourceManager::GetMediaForFileName(const char16_t* name, const MediaFileIdentity& identity,
                                                   const MediaGuid* guidHint) {
  if (name == nullptr) return Ptr<VMedia>();
  if (MediaGuid::IsMediaGuidFileName(name)) {
    // The name is the identity, so no search by file name is needed.
    return GetMediaFromGuid(MediaGuid::FromFileName(name).FileIdentity(), nullptr, true);
  }
  MediaFileIdentity wanted = identity;
  wanted.name = Cut(name);
  // The path found contains a directory, so GetMediaForFile does not come back here and the two
  // cannot call each other without end. The search works on a copy; the caller's identity is
  // passed on unchanged.
  if (FindFileInMediaFolders(wanted)) return GetMediaForFile(wanted.foundPath.c_str(), identity, guidHint, 1, true);
  return Ptr<VMedia>();
}

MediaGuid DataSourceManager::GetGuidForFile(const char16_t* path, const MediaFileIdentity& identity,
                                            std::u16string* outPath, bool saveNow) {
  try {
    std::u16string full = Cut(path);
    ForwardToBackSlashes(full);
    // Devices are found by drive letter, so a network path is first turned into the drive it is
    // mapped to. Without a mapping it stays as it is and finds no device further down.
    if (full.size() > 2 && full[0] == u'\\' && full[1] == u'\\') {
      char16_t mapped[kPathLength] = {};
      if (DFile::MapNetworkPath(full.c_str(), mapped)) full = mapped;
    }
    std::u16string directory;
    std::u16string name;
    SplitPath(full, directory, name);
    if (directory.empty()) {
      MediaFileIdentity wanted = identity;
      wanted.name = full;
      if (!FindFileInMediaFolders(wanted)) {
        LogMessage("Err - couldnt find %s", N(full).c_str());
        if (outPath != nullptr) outPath->clear();
        return MediaGuid();
      }
      full = wanted.foundPath;
      SplitPath(full, directory, name);
    }
    // Set before the identity is known, so the caller has the full path even when a later step
    // answers a null identity.
    if (outPath != nullptr) *outPath = full;
    // The channel in the file name is kept here, while GetMediaForFile looks up the identity of
    // the file.
    if (MediaGuid::IsMediaGuidFileName(name.c_str())) return MediaGuid::FromFileName(name.c_str());

    std::u16string extension;
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) extension = name.substr(dot);
    MakeLowerCaseW(extension);
    if (extension == u".zab" || extension == u".s24" || extension == u".omf") {
      MediaGuid header;
      int entries = 0;
      if (GetMediaStoreServices().ReadNativeContainer(full.c_str(), false, header, entries)) {
        // A cookie is compared only when the caller gave one; 0 means none was given.
        const bool cookieDiffers = identity.kind == MediaFileIdentity::kCookie && identity.words[0] != 0 &&
                                   identity.words[0] != header.GetCookie();
        if (!cookieDiffers) return header;
        // For ".zab" and ".s24" the container header has the last word: a wrong cookie or an
        // unreadable header ends in a null identity. An ".omf" file goes on to the device, which
        // can still bind an identity to it.
        if (extension != u".omf") return MediaGuid();
      } else if (extension != u".omf") {
        return MediaGuid();
      }
    }
    Ptr<WindowsDevice> device = FindDeviceForPath(full.c_str());
    if (!device) {
      UserWarning(u"Error: %s cannot be found on any %s Device", Cut(path).c_str(), GetCompanyName());
      return MediaGuid();
    }
    const uint32_t fields[6] = {identity.kind, identity.words[0], identity.words[1], identity.words[2],
                                identity.words[3], 0};
    // No expected identity is passed, so the device decides which one the file gets.
    return device->AssociateFileToGuid(full.c_str(), fields, nullptr, 1, saveNow);
  } catch (const VException& e) {
    LogMessage("DataSourceManager::GetGuidForFile: %s failed: %s", N(Cut(path)).c_str(), N(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::GetGuidForFile: %s failed: %s", N(Cut(path)).c_str(), e.what());
  }
  return MediaGuid();
}

namespace {
/// The file checks of the file searches; true when `candidate` qualifies.
bool CandidateQualifies(const std::u16string& candidate, const MediaFileIdentity& identity) {
  if (!DFile::Exists(candidate.c_str())) return false;
  // This test is on a bit and the ones below on the whole kind. An identity that asks for the
  // parent folder together with something else is therefore checked for the folder here and not
  // for the rest.
  if ((identity.kind & MediaFileIdentity::kParentFolder) != 0 && !identity.parentName.empty()) {
    char16_t last[DataSourceManager::kPathLength] = {};
    DFile::GetLastFolderName(candidate.c_str(), last);
    if (Cut(last) != Cut(identity.parentName.c_str())) return false;
  }
  if (identity.kind == MediaFileIdentity::kSizeAndTime) {
    // The low half comes first: words 0 and 1 make the size, words 2 and 3 the time. Words 5 and 1
    // mean 0x100000005 bytes.
    const uint64_t size = (static_cast<uint64_t>(identity.words[1]) << 32) | identity.words[0];
    const uint64_t time = (static_cast<uint64_t>(identity.words[3]) << 32) | identity.words[2];
    // A size or time of 0 means it is not known and is not compared. Both known values must match
    // exactly.
    if (size != 0 && static_cast<uint64_t>(DFile::GetFileLength(candidate.c_str())) != size) return false;
    if (time != 0) {
      FILETIME written;
      if (!DFile::GetLastWriteTime(candidate.c_str(), &written)) return false;
      const uint64_t fileTime = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
      if (fileTime != time) return false;
    }
  }
  if (identity.kind == MediaFileIdentity::kCookie && identity.words[0] != 0) {
    uint32_t cookie = 0;
    // A file whose cookie cannot be read does not qualify, even if its name fits, and the search
    // goes on with the next folder.
    if (!ReadFileCookie(candidate.c_str(), cookie)) {
      LogMessage("Error getting cookie for %s", N(candidate).c_str());
      return false;
    }
    if (cookie != identity.words[0]) return false;
  }
  return true;
}
}  // namespace

bool DataSourceManager::FindFileInMediaFolders(MediaFileIdentity& identity) {
  // A snapshot of the folder list: the walk only looks at files, so it needs no
  // manager lock and never waits behind a rescan.
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return false;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> entry = folders->GetFirst(position); position; entry = folders->GetNext(position)) {
    WindowsDeviceFolder* folder = AsDFolder(entry);
    if (folder == nullptr) continue;
    const std::u16string candidate = PathInFolder(folder, identity.name);
    if (!CandidateQualifies(candidate, identity)) continue;
    identity.foundPath = Cut(candidate.c_str());
    // The first folder in list order wins when several hold a file of this name. Without a match
    // `identity` is left unchanged.
    return true;
  }
  return false;
}

bool DataSourceManager::FindAllFilesInMediaFolders(const char16_t* name, uint32_t kind, uint32_t cookie,
                                                   std::vector<std::u16string>* paths) {
  AutoLockCS lock(m_lock);
  MediaFileIdentity identity;
  identity.name = Cut(name);
  identity.kind = kind;
  identity.words[0] = cookie;
  bool found = false;
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return false;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> entry = folders->GetFirst(position); position; entry = folders->GetNext(position)) {
    WindowsDeviceFolder* folder = AsDFolder(entry);
    if (folder == nullptr) continue;
    const std::u16string candidate = PathInFolder(folder, identity.name);
    MediaFileIdentity check = identity;
    // The one word given is a cookie. Under another kind it would be read as something else, such
    // as the low half of a file size, so the search then goes by name alone.
    if (kind != MediaFileIdentity::kCookie) check.kind = MediaFileIdentity::kAny;
    if (!CandidateQualifies(candidate, check)) continue;
    // Found paths are added behind what the list already holds. A null list makes the call a plain
    // test for existence.
    if (paths != nullptr) paths->push_back(candidate);
    found = true;
  }
  return found;
}

Ptr<DeviceFolder> DataSourceManager::FindFileByRelativePath(const char16_t* relativePath,
                                                            std::u16string* outFullPath) {
  std::u16string relative = Cut(relativePath);
  ForwardToBackSlashes(relative);
  // The path may start with a backslash; root paths end in one, so it must not be there twice.
  if (!relative.empty() && relative.front() == u'\\') relative.erase(0, 1);
  std::u16string directory;
  std::u16string name;
  SplitPath(relative, directory, name);
  StripTrailingBackslash(directory);
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return Ptr<DeviceFolder>();
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> entry = folders->GetFirst(position); position; entry = folders->GetNext(position)) {
    WindowsDeviceFolder* folder = AsDFolder(entry);
    // "Quorrel\Media\1\a.wav" needs a folder whose path is exactly "Quorrel\Media\1"; case counts.
    // The same folder path may exist on several drives, so a drive without the file does not end
    // the search.
    if (folder == nullptr || folder->GetPath() != directory) continue;
    LogMessage("Hi: %s", N(folder->GetRootPath()).c_str());
    const std::u16string full = folder->GetRootPath() + relative;
    if (DFile::Exists(full.c_str())) {
      if (outFullPath != nullptr) *outFullPath = Cut(full.c_str());
      LogMessage("Found file");
      return entry;
    }
  }
  return Ptr<DeviceFolder>();
}

OmfImportResult DataSourceManager::ImportOmfFile(const char16_t* path, bool saveNow,
                                                const MediaFileIdentity& identity) {
  try {
    std::u16string full = Cut(path);
    std::u16string directory;
    std::u16string name;
    SplitPath(full, directory, name);
    if (directory.empty()) {
      MediaFileIdentity wanted = identity;
      wanted.name = full;
      // An unknown file gives the default result, as does a folder of another class or an
      // exception.
      if (!FindFileInMediaFolders(wanted)) return OmfImportResult();
      full = wanted.foundPath;
    }
    const Ptr<DeviceFolder> folder = FindFolderForPath(full.c_str());
    if (WindowsDeviceFolder* windowsFolder = AsDFolder(folder)) {
      return windowsFolder->ImportOmfFile(full.c_str(), saveNow);
    }
  } catch (const VException& e) {
    LogMessage("DataSourceManager::ImportOmfFile: %s failed: %s", N(Cut(path)).c_str(), N(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::ImportOmfFile: %s failed: %s", N(Cut(path)).c_str(), e.what());
  }
  return OmfImportResult();
}

bool DataSourceManager::RecordForeignMediaFile(const char16_t* path, const MediaGuid& guid) {
  try {
    // Only foreign identities are recorded this way, and the path must have both a folder and a
    // file name, since a bare name would not say which folder to record it in.
    if (path == nullptr || guid.GetKind() != MediaGuid::kKindForeign) return false;
    std::u16string full = Cut(path);
    std::u16string directory;
    std::u16string name;
    SplitPath(full, directory, name);
    if (directory.empty() || name.empty()) return false;
    if (WindowsDeviceFolder* folder = AsDFolder(FindFolderForPath(full.c_str()))) {
      return folder->AddForeignMediaFile(guid, name);
    }
  } catch (const VException& e) {
    LogMessage("DataSourceManager::RecordForeignMediaFile: %s failed: %s", N(Cut(path)).c_str(),
               N(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    LogMessage("DataSourceManager::RecordForeignMediaFile: %s failed: %s", N(Cut(path)).c_str(), e.what());
  }
  return false;
}

bool DataSourceManager::GetSampleRateOfAudioMediaFromGuid(const MediaGuid& guid, int32_t& numerator,
                                                          int32_t& denominator) {
  Ptr<VMedia> media = GetMediaFromGuid(guid, nullptr, true);
  if (!media) {
    LogMessage("DataSourceManager::GetSampleRateOfAudioMediaFromGuid: media not found");
    return false;
  }
  // Type 0 is audio. For any other media the two rate values stay as the caller set them.
  if (media->GetMediaType() != 0) return false;
  media->GetRate(numerator, denominator);
  return true;
}

MediaGuid DataSourceManager::MakeCompatibleGuid(const MediaGuid& guid, int32_t format) {
  const MediaGuid variant = MediaGuid::MakeFormatVariant(guid, format);
  // The lookup searches the folders too, so a variant that exists only on disk also counts as
  // taken. In that case a newly allocated identity is answered, which no longer shows its relation
  // to `guid`.
  if (GetMediaFromGuid(variant, nullptr, true)) {
    LogMessage("Error - compatible guid already exists - making a new guid");
    return AllocMediaGuid(0);
  }
  return variant;
}

Ptr<VMedia> DataSourceManager::FindMediaByCompatibleGuid(uint32_t w0, uint32_t w1, uint32_t w2,
                                                         uint16_t channel) const {
  std::shared_lock<std::shared_mutex> lock(m_treeLock);
  // Temporary media come first. The indexes know media by identity only, so this walks both trees
  // entry by entry under the shared lock.
  for (const MediaGuidTree* tree : {m_temporaryMediaTree.get(), m_mediaTree.get()}) {
    if (tree == nullptr) continue;
    MediaGuidTree::Position position;
    for (Ptr<MediaGuidContainer> entry = tree->GetFirst(position); position; entry = tree->GetNext(position)) {
      const Ptr<VMedia>& media = entry->GetMedia();
      // A major or minor part of 0 means the media carries no such source id, so it must not match
      // a request made of zeros.
      if (!media || media->mobMajor == 0 || media->mobMinor == 0) continue;
      if (static_cast<uint32_t>(media->mobPrefix) != w0 || media->mobMajor != w1 || media->mobMinor != w2) continue;
      // 0xFFFF stands for any track, on the side of the media as well as of the caller.
      if (media->track == channel || media->track == 0xFFFF || channel == 0xFFFF) return media;
    }
  }
  return Ptr<VMedia>();
}

void DataSourceManager::RemoveFromTemporaryMediaTree(const MediaGuid& guid) {
  Ptr<MediaGuidContainer> removed;  // released after the tree lock
  std::unique_lock<std::shared_mutex> treeLock(m_treeLock);
  removed = TakeFromTree(m_temporaryMediaTree.get(), guid);
  // Kept in step with the tree for the same reason as in RemoveFromMediaTree.
  if (removed) m_temporaryIndex.Remove(guid);
}

void DataSourceManager::ForgetMedia(const MediaGuid& guid) {
  // m_lock comes first and the tree lock is taken inside the two calls. The reverse order
  // elsewhere could leave two threads waiting for each other.
  AutoLockCS lock(m_lock);
  RemoveFromMediaTree(guid);
  RemoveFromTemporaryMediaTree(guid);
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    // Every folder is asked to take the identity out, as more than one may know it. Without this a
    // later lookup would find it in a folder and enter it in the tree again.
    folder->RemoveMediaGuid(guid);
  }
}

void DataSourceManager::ReleaseMedia(const MediaGuid& guid) {
  AutoLockCS lock(m_lock);
  RemoveFromMediaTree(guid);
  RemoveFromTemporaryMediaTree(guid);
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    // The folders are asked to release the media object, where ForgetMedia has them remove the
    // identity. Handles still held by callers keep the object alive.
    folder->ReleaseMedia(guid);
  }
}

void DataSourceManager::CloseAllMedia() {
  AutoLockCS lock(m_lock);
  // Trees first, then folders: each holds handles of its own, and a media goes when the last one
  // does.
  ClearMediaTree();
  ClearTemporaryMedia();
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    folder->ReleaseAllMedia();
  }
}

void DataSourceManager::ResetMediaDatabases() {
  AutoLockCS lock(m_lock);
  ClearMediaTree();
  ClearTemporaryMedia();
  Ptr<MediaFolderList> folders = GetMediaFolders();
  if (!folders) return;
  MediaFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    // Differs from CloseAllMedia in this call: the folders are cleared altogether, not just asked
    // to release their media.
    folder->ClearAll();
  }
}

// Temporary and impersonated media -------------------------------------------------------

bool DataSourceManager::HeldAsTemporary(const MediaGuid& guid) {
  const uint32_t kind = guid.GetKind();
  // Lookups try the temporary index only for identities that pass here, so media entered through
  // AddTemporaryMedia under an identity of another kind would not be found by GetMediaFromGuid.
  return IsTemporaryGuid(guid) || kind == 3 || kind == 4 || kind == 6 || kind == 7;
}

bool DataSourceManager::IsTemporaryGuid(const MediaGuid& guid) {
  // Both parts must fit: the first half 0 and the marker word above the number. The number itself
  // can be anything.
  return guid.GetFirst() == 0 && static_cast<uint32_t>(guid.GetSecond() >> 32) == kTemporaryWord;
}

bool DataSourceManager::IsMediaTemporary(const Ptr<VMedia>& media) {
  // A missing media is an error of the caller and raises; an answer of false would pass for a
  // media that is not temporary.
  if (!media) {
    throw NonFatalException(__LINE__, "DataSourceManager", GetVersionString(), u"Null media used in IsMediaTemporary");
  }
  return IsTemporaryGuid(media->GetGuid());
}

bool DataSourceManager::AddTemporaryMedia(const Ptr<VMedia>& media, const MediaGuid* guid) {
  if (!media) {
    throw NonFatalException(__LINE__, "DataSourceManager", GetVersionString(),
                            u"Null media passed into AddTemporaryMedia");
  }
  // Held exclusively to the end, so that the number chosen below cannot be taken by another thread
  // before it is entered.
  std::unique_lock<std::shared_mutex> lock(m_treeLock);
  if (!m_temporaryMediaTree) m_temporaryMediaTree = new MediaGuidTree();
  MediaGuid identity;
  if (guid != nullptr) {
    identity = *guid;
  } else {
    // The next free number from the count: after one was forgotten the count can name
    // an identity still in use, so look on until a free one. A number handed out
    // before is never reused, even when its media has been forgotten: its waveform
    // profile is still on disk and would be drawn for a new media of the same length.
    uint32_t n = std::max(static_cast<uint32_t>(m_temporaryMediaTree->GetCount()), m_nextTemporaryNumber);
    // With 3 media in the tree and 5 as next number the search starts at 5. If that identity was
    // entered by a caller, it moves on to 6.
    for (;; ++n) {
      identity = MediaGuid(0, (static_cast<uint64_t>(kTemporaryWord) << 32) | n);
      if (!m_temporaryIndex.Find(identity, nullptr)) break;
    }
  }
  // Can only be true for an identity given by the caller, since the loop above ends on a free one.
  // The refusal comes before SetGuid, so the media keeps the identity it had.
  if (m_temporaryIndex.Find(identity, nullptr)) {
    uint32_t id32 = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    int channel = 0;
    identity.GetForeignParts(id32, high, low, channel);
    LogMessage("Error inserting media with guid %s. MNT = %u.%u.%u #%d", N(identity.ToString()).c_str(), id32, high,
               low, channel);
    return false;
  }
  media->SetGuid(identity);
  EnterInto(*m_temporaryMediaTree, m_temporaryIndex, identity, media);
  if (IsTemporaryGuid(identity)) {
    const uint32_t number = static_cast<uint32_t>(identity.GetSecond());
    // An identity given by the caller moves the next number on too: after number 9 the next one is
    // 10. The highest number is left out because adding 1 would wrap to 0.
    if (number != UINT32_MAX) m_nextTemporaryNumber = std::max(m_nextTemporaryNumber, number + 1);
  }
  return true;
}

int32_t DataSourceManager::GetTemporaryMediaCount() const {
  std::shared_lock<std::shared_mutex> lock(m_treeLock);
  return m_temporaryMediaTree ? m_temporaryMediaTree->GetCount() : 0;
}

bool DataSourceManager::ClearTemporaryMedia() {
  // The waveform profiles of temporary identities, those of earlier runs included:
  // the numbers start again from 0, and a profile left behind would be drawn for the
  // next temporary media of its number.
  Profiler::DeleteProfileFilesOf([](const MediaGuid& guid) { return IsTemporaryGuid(guid); });
  // Takes the media out from under the tree lock; they are released when this method returns.
  Ptr<MediaGuidTree> old;
  {
    std::unique_lock<std::shared_mutex> lock(m_treeLock);
    old = m_temporaryMediaTree;
    m_temporaryMediaTree = new MediaGuidTree();
    m_temporaryIndex.Clear();
    m_nextTemporaryNumber = 0;  // their profiles are gone: the numbers start again
  }
  return true;
}

Ptr<VMedia> DataSourceManager::AddImpersonatedMedia(const MediaGuid& guid, int32_t tag, const char16_t* name,
                                                    const SoundFileInfo* soundFileInfo) {
  // Lookups skip the folders for this kind only. An identity of another kind entered here could
  // hide a real media in a folder.
  if (guid.GetKind() != MediaGuid::kKindImpersonator) {
    LogMessage("ERROR - DataSourceManager::AddImpersonatedMedia called with a non impersonator guid %s",
               N(guid.ToString()).c_str());
    return Ptr<VMedia>();
  }
  Ptr<ImpersonatorSound> sound(new ImpersonatorSound());
  sound->Setup(Cut(name).c_str(), soundFileInfo, tag, guid);
  // If the identity is already in the tree, the media held there is returned and the new sound is
  // dropped.
  return EnterIntoMediaTree(guid, Ptr<VMedia>(sound));
}

bool DataSourceManager::GetVideoImportedAudioMediaFileName(const char16_t* videoPath, std::u16string& outName) {
  const std::u16string video = Cut(videoPath);
  if (!DFile::Exists(video.c_str())) {
    LogMessage("DataSourceManager::GetVideoImportedAudioMediaFileName - Video file %s does not exist",
               N(video).c_str());
    outName.clear();
    return false;
  }
  std::u16string directory;
  std::u16string name;
  SplitPath(video, directory, name);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  // Length and last write time become part of the name, so a video that has been changed leads to
  // a new audio file and not to the one made from its earlier content.
  const int64_t length = DFile::GetFileLength(video.c_str());
  SYSTEMTIME written;
  DFile::GetLastWriteTime(video.c_str(), &written);

  std::u16string folder;
  if (Ptr<VContext> context = GetContext()) folder = context->GetMediaFolder();
  // A project without a media folder uses a sub folder of the first media device, or of the backup
  // directory when there is none.
  if (folder.empty()) folder = GetMediaDir(u"videoImportedAudioMedia\\");
  if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolder(folder.c_str());
  AppendBackslash(folder);
  char text[600];
  // The numbers are written without leading zeros: a time of 14:07:09 appears as "14.7.9". The
  // text is put together in UTF-8 and turned back to UTF-16 below.
  std::snprintf(text, sizeof text, "%s%s_%d%d%d_%d.%d.%d_%lld.wav", N(folder).c_str(), N(name).c_str(),
                written.wDay, written.wMonth, written.wYear, written.wHour, written.wMinute, written.wSecond,
                static_cast<long long>(length));
  outName = plat::Utf8ToUtf16(text);
  return true;
}

// Reusable native audio containers --------------------------------------------------------

bool DataSourceManager::AddReusableDataFile(const char16_t* path) {
  std::u16string full = Cut(path);
  std::u16string directory;
  std::u16string name;
  SplitPath(full, directory, name);
  // As in the other calls, a bare name is looked up in the media folders, here without any check
  // of size, time or cookie.
  if (directory.empty()) {
    MediaFileIdentity identity;
    identity.name = full;
    if (!FindFileInMediaFolders(identity)) {
      LogMessage("Err - couldnt find %s", N(full).c_str());
      return false;
    }
    full = identity.foundPath;
  }
  MediaFileIdentity any;
  GetGuidForFile(full.c_str(), any, nullptr, true);
  Ptr<ZabFileVObject> file(new ZabFileVObject());
  // Only a container that opens is listed, because FindReusableZabFile passes over closed ones.
  if (!file->OpenExisting(full.c_str())) {
    LogMessage("%s : %s cannot be opened", "DataSourceManager::AddReusableDataFile", N(full).c_str());
    return false;
  }
  AppendReusableFile(file);
  return true;
}

void DataSourceManager::AppendReusableFile(const Ptr<ZabFileVObject>& file, bool reserve) {
  if (!file) return;
  std::lock_guard<std::mutex> lock(m_reusableLock);
  m_reusableFiles.AddTail(file);
  // Listing and reserving happen under one lock. A container listed first and reserved later could
  // be handed to another recording in between.
  if (reserve) m_reservedFiles.push_back(file);
}

bool DataSourceManager::IsReservedLocked(const ZabFileVObject* file) const {
  // The caller must hold m_reusableLock, which is not recursive. Containers are compared by
  // object, so two objects for the same file are two entries here.
  for (const Ptr<ZabFileVObject>& reserved : m_reservedFiles) {
    if (reserved.get() == file) return true;
  }
  return false;
}

Ptr<ZabFileVObject> DataSourceManager::FindReusableZabFile(int64_t minimumBytes) {
  std::lock_guard<std::mutex> lock(m_reusableLock);
  Ptr<ZabFileVObject> best;
  uint64_t bestSpace = 0;
  VList<Ptr<ZabFileVObject>>::Position position;
  for (Ptr<ZabFileVObject> file = m_reusableFiles.GetFirst(position); position;
       file = m_reusableFiles.GetNext(position)) {
    // A reserved container is being written by its user: not even its state is read.
    if (IsReservedLocked(file.get())) continue;
    // A container with an open entry is still being recorded to and cannot take a second one.
    if (!file->IsOpen() || file->GetOpenEntry() != nullptr) continue;
    // A new recording needs a free place in the table of contents, however much room there is for
    // data.
    if (file->GetFreeTocEntries() < 1) continue;
    const uint64_t space = file->GetRecordingSpace();
    // With a minimum of 0 or less any space will do. The cast follows the test for a positive
    // value, so a negative number cannot turn into a huge one.
    if (minimumBytes > 0 && space < static_cast<uint64_t>(minimumBytes)) continue;
    // Picks the tightest fit and so keeps large containers for long recordings: of 50, 20 and 80
    // MB free, a need of 10 MB takes the one with 20. On a tie the earlier one stays.
    if (!best || space < bestSpace) {
      best = file;
      bestSpace = space;
    }
  }
  // Reserved before the lock is released, so two recordings cannot get the same container. The
  // user has to give it back through ReleaseReusableZabFile, or it stays out of every later
  // search.
  if (best) m_reservedFiles.push_back(best);
  return best;
}

void DataSourceManager::ReleaseReusableZabFile(const Ptr<ZabFileVObject>& file) {
  if (!file) return;
  bool listed = false;
  {
    std::lock_guard<std::mutex> lock(m_reusableLock);
    const auto reserved = std::find_if(m_reservedFiles.begin(), m_reservedFiles.end(),
                                       [&](const Ptr<ZabFileVObject>& r) { return r.get() == file.get(); });
    // A container that is not reserved is left alone, so releasing it a second time changes
    // nothing and does not close it.
    if (reserved == m_reservedFiles.end()) return;
    m_reservedFiles.erase(reserved);
    VList<Ptr<ZabFileVObject>>::Position position;
    // Looks whether the container is still on offer. The answer is kept in `listed`, so that a
    // close, which may write to disk, can run after the lock is released.
    for (Ptr<ZabFileVObject> f = m_reusableFiles.GetFirst(position); position; f = m_reusableFiles.GetNext(position)) {
      if (f.get() == file.get()) listed = true;
    }
  }
  // Cleared from the list while it was written: closed now that its user is done.
  if (!listed && file->IsOpen()) file->Close();
}

bool DataSourceManager::IsGuidInReusableFiles(const MediaGuid& guid) {
  std::lock_guard<std::mutex> lock(m_reusableLock);
  VList<Ptr<ZabFileVObject>>::Position position;
  for (Ptr<ZabFileVObject> file = m_reusableFiles.GetFirst(position); position;
       file = m_reusableFiles.GetNext(position)) {
    // Compares files and not whole identities, so any channel of a media in the container counts
    // as being in it.
    if (file->IsOpen() && file->GetGuid().SameFileAs(guid)) return true;
  }
  return false;
}

int32_t DataSourceManager::GetReusableFileCount() const {
  std::lock_guard<std::mutex> lock(m_reusableLock);
  return m_reusableFiles.GetCount();
}

// Diagnostics ----------------------------------------------------------------------------

void DataSourceManager::DumpState() {
  AutoLockCS lock(m_lock);
  Ptr<MediaFolderList> folders = GetMediaFolders();
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  const int32_t folderCount = folders ? folders->GetCount() : 0;
  const int32_t deviceCount = devices ? devices->GetCount() : 0;
  // Counted before the shared lock is taken further down: CountMediaOfType locks m_treeLock
  // itself, and a thread must not lock a std::shared_mutex it already holds.
  const int32_t treeCount = CountMediaOfType(-1);
  LogMessage("DSM: ");
  LogMessage("\t%d active mediaptrs in mediaTree", treeCount);
  LogMessage("\t%d folders in mediaFolders", folderCount);
  LogMessage("\t%d devices in deviceList", deviceCount);
  LogMessage("---------------------------------------------");
  if (devices && devices->GetCount() > 0) {
    DataSourceDeviceList::Position position;
    Ptr<VDataSourceDevice> first = devices->GetFirst(position);
    LogMessage("First device is %s", N(first->GetDeviceName()).c_str());
    LogMessage("\t%d active mediaptrs in mediaTree", treeCount);
  }
  auto sourceText = [](VMedia& media) {
    uint32_t id32 = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    int channel = 0;
    media.GetGuid().GetForeignParts(id32, high, low, channel);
    // A media with neither a source id nor foreign parts in its identity adds nothing to its log
    // line.
    if (media.mobPrefix == 0 && id32 == 0) return std::string();
    MobNTrackSource foreign;
    foreign.mobPrefix = static_cast<int32_t>(id32);
    foreign.mobMajor = high;
    foreign.mobMinor = low;
    foreign.track = static_cast<uint16_t>(channel);
    // The qualified call gives the text of the source id alone, whatever ToString the media's own
    // class may have. The identity's foreign parts follow in the same form, so the two can be
    // compared by eye.
    std::string text = "  >>>" + media.MobNTrackSource::ToString() + "  :  " + foreign.ToString();
    if (text.size() > 99) text.resize(99);
    return text;
  };
  auto channels = [](VMedia& media) {
    // The channel count is asked of these two sound classes only; other media show 0.
    return media.HasClassName("WaveSound") || media.HasClassName("SegmentedFileSound") ? media.GetNumChannels() : 0;
  };
  // Held through both listings, so the trees stay unchanged while they are written out; threads
  // that want to enter or remove media wait for the log.
  std::shared_lock<std::shared_mutex> treeLock(m_treeLock);
  if (m_mediaTree) {
    int index = 0;
    MediaGuidTree::Position position;
    for (Ptr<MediaGuidContainer> entry = m_mediaTree->GetFirst(position); position;
         entry = m_mediaTree->GetNext(position), ++index) {
      const Ptr<VMedia>& media = entry->GetMedia();
      if (!media) continue;
      char16_t path[kPathLength] = {};
      const bool named = media->GetFilename(path) && path[0] != 0;
      LogMessage("    %d\t%s %s: %s%s, ch %d", index, N(entry->GetGuid().ToString()).c_str(), media->GetClassName(),
                 named ? N(path).c_str() : "no name", sourceText(*media).c_str(), channels(*media));
    }
  }
  const int32_t temporaryCount = m_temporaryMediaTree ? m_temporaryMediaTree->GetCount() : 0;
  LogMessage("\t%d active mediaptrs in temporaryMediaTree", temporaryCount);
  if (m_temporaryMediaTree) {
    int index = 0;
    MediaGuidTree::Position position;
    for (Ptr<MediaGuidContainer> entry = m_temporaryMediaTree->GetFirst(position); position;
         entry = m_temporaryMediaTree->GetNext(position), ++index) {
      const Ptr<VMedia>& media = entry->GetMedia();
      if (!media) continue;
      LogMessage("    %d\t%s %s%s: Channels %d", index, N(entry->GetGuid().ToString()).c_str(), media->GetClassName(),
                 sourceText(*media).c_str(), channels(*media));
    }
  }
  LogMessage("\t%d folders in mediaFolders", folderCount);
  LogMessage("\t%d devices in deviceList", deviceCount);
}
