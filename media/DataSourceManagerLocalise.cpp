// DataSourceManager: moving media within the media store. Localising copies media that
// are not yet on a permanent device onto one; relinking binds an offline identity to a
// file the user picks; importing rewrites a media into the media drives under a new
// identity; purging deletes the media files that no project uses.
#include <algorithm>
#include <string>
#include <vector>

#include "base/FileSearcher.h"
#include "base/Log.h"
#include "media/DataSourceDevices.h"
#include "media/DataSourceManager.h"
#include "media/DeviceFolder.h"
#include "platform/WinFile.h"
#include "runtime/VUI.h"

namespace {

constexpr int kMaxProjectFolderDepth = 32;

/// Appends to `folders` every folder below `folder` (ending in "\"), depth first.
void CollectSubFolders(const std::u16string& folder, int depth, std::vector<std::u16string>& folders) {
  if (depth >= kMaxProjectFolderDepth) {
    LogMessage("DataSourceManager::PurgeDevices - %ls is nested too deep, not entered", folder.c_str());
    return;
  }
  std::vector<std::u16string> found;
  {
    FileSearcher searcher;
    searcher.SetReturnFolders(true);
    searcher.SetReturnFiles(false);
    const std::u16string search = folder + u"*";
    for (const char16_t* name = searcher.FindFirst(search.c_str()); name != nullptr; name = searcher.FindNext()) {
      const std::u16string entry(name);
      if (entry == u"." || entry == u"..") continue;
      found.push_back(folder + entry + u"\\");
    }
  }
  std::sort(found.begin(), found.end());
  for (const std::u16string& sub : found) {
    folders.push_back(sub);
    CollectSubFolders(sub, depth + 1, folders);
  }
}

/// Every project of `device`: those of its projects folder and of the folders below it,
/// listed afresh (a list the device kept may predate projects saved since).
std::vector<Ptr<DeviceProjectInfo>> ListEveryProject(const Ptr<VDataSourceDevice>& device) {
  std::vector<Ptr<DeviceProjectInfo>> projects;
  auto append = [&](const char16_t* folder) {
    if (Ptr<DeviceProjectList> list = device->ListProjects(folder)) {
      DeviceProjectList::Position position;
      for (Ptr<DeviceProjectInfo> p = list->GetFirst(position); position; p = list->GetNext(position)) {
        projects.push_back(p);
      }
    }
  };
  device->ReleaseProjectList();
  append(nullptr);
  std::u16string root;
  if (device->GetProjectsFolder(root) && !root.empty()) {
    if (root.back() != u'\\') root += u'\\';
    std::vector<std::u16string> folders;
    CollectSubFolders(root, 0, folders);
    for (const std::u16string& folder : folders) append(folder.c_str());
  }
  // Leave no list of a sub-folder behind for the dialogs.
  device->ReleaseProjectList();
  return projects;
}

}  // namespace

bool DataSourceManager::RelinkOfflineMedia(const MediaGuid& guid, uint32_t kind, uint32_t w0, uint32_t w1,
                                           uint32_t w2, uint32_t w3, const char16_t* parentName) {
  if (GetMediaFromGuid(guid, nullptr, true)) {
    UserMessage(u"Media is already online.");
    return false;
  }
  char16_t path[kPathLength] = {};
  if (!UserFileDialog(path, u"Select the file for the guid")) return false;
  path[kPathLength - 1] = 0;
  if (path[0] == 0) return false;
  MediaFileIdentity identity;
  identity.kind = kind;
  identity.words[0] = w0;
  identity.words[1] = w1;
  identity.words[2] = w2;
  identity.words[3] = w3;
  if (parentName != nullptr) identity.parentName = parentName;
  return bool(GetMediaForFile(path, identity, &guid, 1, true));
}

bool DataSourceManager::PurgeDevices() {
  LogMessage("-------------------------------");
  LogMessage("DataSourceManager::PurgeDevices");
  LogMessage("-------------------------------");
  AutoLockCS lock(m_lock);
  if (m_purgeDisabled.load()) {
    UserWarning(u"Not all drives are online.  Purging is disabled");
    return false;
  }
  const Ptr<DataSourceDeviceList> devices = GetDeviceList();
  const Ptr<MediaFolderList> folders = GetMediaFolders();

  // A project on a drive that cannot be read would go unseen: its media must not go.
  struct DeviceProjects {
    Ptr<VDataSourceDevice> device;
    std::vector<Ptr<DeviceProjectInfo>> projects;
  };
  std::vector<DeviceProjects> scan;
  int64_t projectCount = 0;
  if (devices) {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position;
         device = devices->GetNext(position)) {
      if (!device->IsOnline()) {
        UserWarning(u"Not all drives are online.  Purging is disabled");
        return false;
      }
      scan.push_back(DeviceProjects{device, ListEveryProject(device)});
      projectCount += int64_t(scan.back().projects.size());
    }
  }

  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  Ptr<MediaGuidTree> used(new MediaGuidTree());
  if (progress) {
    progress->SetProgressRange(projectCount);
    progress->SetProgressText(u"Scanning Projects for used media.");
  }
  int64_t count = 0;
  for (const DeviceProjects& entry : scan) {
    if (progress) {
      std::u16string text = u"Scanning Device: ";
      text += entry.device->GetDeviceName();
      if (text.size() > 255) text.resize(255);
      progress->SetProgressText(text.c_str());
    }
    for (const Ptr<DeviceProjectInfo>& project : entry.projects) {
      if (!project->CollectMediaGuids(used)) {
        UserWarning(u"The project %s could not be read. Purging is stopped and no media was deleted",
                    project->GetFullPath().c_str());
        return false;
      }
      ++count;
      if (progress) {
        progress->SetProgressPosition(count);
        if (progress->IsCancelRequested()) {
          UserWarning(u"Purging canceled");
          return false;
        }
      }
    }
  }

  if (progress) {
    progress->SetProgressRange(folders ? folders->GetCount() : 0);
    progress->SetProgressText(u"Removing unused media from devices.");
  }
  count = 0;
  if (folders) {
    MediaFolderList::Position position;
    for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
      folder->Purge(used.get(), false);
      ++count;
      if (progress) {
        progress->SetProgressPosition(count);
        if (progress->IsCancelRequested()) {
          UserWarning(u"Purging canceled");
          return false;
        }
      }
    }
  }
  return true;
}
