/*
 * Presents one directory tree as a media device made of two folders, the given folder itself and a
 * "media" folder beneath it. The constructor splits the path, builds both folder objects and
 * creates missing directories; the other methods work on that pair. Project files are copied to
 * and looked up in the main folder, while audio is written to the media folder. Video goes there
 * too unless the caller's context names another place.
 */
#include "media/store/WindowsSingleFolderDevice.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "media/audio/SimpleDataSink.h"
#include "media/store/VContext.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/NativePath.h"
#include "platform/WinFile.h"

WindowsSingleFolderDevice::WindowsSingleFolderDevice(const char16_t* folderPath) {
  // A null path is treated as empty. Trailing separators go first, then the drive is split off, so
  // "D:\Shows\Ep1\" gives root "D:\", main folder "Shows\Ep1" and media folder "Shows\Ep1\media".
  // Without a drive letter the root stays empty.
  std::u16string path = folderPath != nullptr ? folderPath : u"";
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  std::u16string drive;
  if (path.size() >= 2 && path[1] == u':') {
    drive = path.substr(0, 2) + u"\\";
    path.erase(0, 2);
  }
  if (!path.empty() && (path.front() == u'\\' || path.front() == u'/')) path.erase(0, 1);
  m_main = new WindowsDeviceFolder(path.c_str());
  m_main->SetRootPath(drive.c_str());
  m_media = new WindowsDeviceFolder((path + u"\\media").c_str());
  m_media->SetRootPath(drive.c_str());
  for (const auto* folder : {m_main.get(), m_media.get()}) {
    const std::u16string full = folder->GetFullPath();
    if (!DFile::FolderExists(full.c_str())) DFile::CreateFolderTree(full.c_str());
  }
  m_permanent = false;
}

WindowsSingleFolderDevice::~WindowsSingleFolderDevice() = default;

bool WindowsSingleFolderDevice::ProbeDevice() {
  m_main->ScanFolder(true, true, false);
  m_media->ScanFolder(true, true, false);
  return true;
}

int64_t WindowsSingleFolderDevice::GetFreeDeviceSpace() const {
  FunctionTimer timer("Disk Space Available");
  const std::string native = plat::ToNativePath(m_main->GetFullPath());
  struct statvfs info {};
  // The empty test comes first, so errno is read only when statvfs itself has failed.
  if (native.empty() || statvfs(native.c_str(), &info) != 0) {
    LogMessage("WindowsDevice::GetFreeDeviceSpace - Could not retrieve free drive space. Error = %d",
               native.empty() ? plat::kErrorPathNotFound : plat::WinErrorFromErrno(errno));
    return -1;
  }
  // Counts the blocks open to unprivileged users, in fragment-size units: 1000 blocks of 4096 give
  // 4096000 bytes. Both factors are widened before multiplying, and callers must tell the -1
  // failure result from a real size.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

Ptr<DeviceFolderList> WindowsSingleFolderDevice::GetFolders() {
  Ptr<DeviceFolderList> list(new DeviceFolderList());
  list->AddTail(Ptr<DeviceFolder>(m_main));
  list->AddTail(Ptr<DeviceFolder>(m_media));
  return list;
}

bool WindowsSingleFolderDevice::GetMediaFolderPath(std::u16string& path, int which) const {
  // Only 1 selects the main folder; any other value selects the media folder. GetFolder follows
  // the same rule.
  path = (which == 1 ? m_main : m_media)->GetFullPath();
  return true;
}

Ptr<DeviceFolder> WindowsSingleFolderDevice::GetFolder(int which) {
  return Ptr<DeviceFolder>(which == 1 ? m_main : m_media);
}

Ptr<VDatasink> WindowsSingleFolderDevice::GetAudioDataSink() {
  Ptr<SimpleDataSink> sink(new SimpleDataSink(m_media->GetFullPath().c_str()));
  sink->SetListener(MakeDeviceSinkListener(Ptr<VDataSourceDevice>(this)));
  return Ptr<VDatasink>(sink);
}

Ptr<VVideoDatasink> WindowsSingleFolderDevice::GetVideoDataSink(const Ptr<VContext>& context, int32_t format,
                                                                int32_t quality) {
  std::u16string folder;
  if (context) folder = context->GetVideoMediaFolderPath(m_main->GetRootPath().c_str());
  if (!folder.empty()) {
    // Only a folder named by the context is created here; the fallback was handled in the
    // constructor. The length limit below keeps a root such as "D:\" whole, while "D:\Video\"
    // becomes "D:\Video".
    if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolder(folder.c_str());
    while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  } else {
    folder = m_media->GetFullPath();
  }
  return MakeDeviceVideoDataSink(Ptr<VDataSourceDevice>(this), folder, format, quality,
                                 "WindowsSingleFolderDevice::GetVideoDataSink - Failed to get datasink");
}

namespace {
std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool WindowsSingleFolderDevice::CopyProjectToDevice(const DeviceProjectInfo* project) {
  if (project == nullptr) return false;
  if (!project->HasClassName("QuillonProject")) {
    LogMessage("WindowsSingleFolderDevice device does not know how to copy a project of type %s",
               project->GetClassName());
    return false;
  }
  // Source directories are dropped, so projects with equal file names share one target path.
  // FindProjectOnDevice builds its candidate the same way and must stay in step.
  const std::u16string to = m_main->GetFullPath() + u"\\" + FileNameOf(project->GetFullPath());
  return CopyFileKeepingTimes(project->GetFullPath().c_str(), to.c_str());
}

bool WindowsSingleFolderDevice::FindProjectOnDevice(const DeviceProjectInfo* project, std::u16string* path) {
  if (project == nullptr) return false;
  const std::u16string candidate = m_main->GetFullPath() + u"\\" + FileNameOf(project->GetFullPath());
  // A match means that a file of this name exists; contents are not compared. On failure the
  // caller's path is left untouched.
  if (!DFile::Exists(candidate.c_str())) return false;
  if (path != nullptr) *path = candidate;
  return true;
}
