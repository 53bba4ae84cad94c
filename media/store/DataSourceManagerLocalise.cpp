// DataSourceManager: moving media within the media store. Localising copies media that
// are not yet on a permanent device onto one; relinking binds an offline identity to a
// file the user picks; importing rewrites a media into the media drives under a new
// identity; purging deletes the media files that no project uses.
#include <algorithm>
#include <climits>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/AlignedDynamicBuffer.h"
#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/FileSearcher.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/DeviceFolder.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoSource.h"
#include "platform/WinText.h"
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
      // The projects of a drive that cannot be read would go unseen: their media must stay.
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
  // The media open in the program stay too: the open project's recordings may not be
  // in any saved project file yet.
  Ptr<MediaGuidTree> used(new MediaGuidTree());
  {
    std::shared_lock<std::shared_mutex> treeLock(m_treeLock);
    for (const Ptr<MediaGuidTree>& tree : {m_mediaTree, m_temporaryMediaTree}) {
      if (!tree) continue;
      MediaGuidTree::Position position;
      for (Ptr<MediaGuidContainer> entry = tree->GetFirst(position); position; entry = tree->GetNext(position)) {
        const Ptr<MediaGuidContainer> open(new MediaGuidContainer(entry->GetGuid()));
        MediaGuidTree::Position found;
        if (!used->Find(open, found)) used->Insert(open);
      }
    }
  }
  if (progress) {
    progress->Start(projectCount, u"Scanning Projects for used media.");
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
    progress->Start(folders ? folders->GetCount() : 0, u"Removing unused media from devices.");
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

namespace {

constexpr int64_t kSpaceMargin = 67108864;  // 64 MiB left free beyond a copy
constexpr int32_t kImportChunkSamples = 50000;

/// The bytes a copy of `media` takes: every channel of audio, every frame of video, in
/// 64 bits; 0 for any other type.
int64_t MediaBytes(VMedia& media) {
  if (media.GetMediaType() == 0) {
    if (auto* sound = dynamic_cast<VSound*>(&media)) {
      const int64_t samples = int64_t(sound->GetLengthInSampleTime().GetSamples());
      return std::max<int64_t>(samples, 0) * sound->BytesPerSample() * std::max(sound->GetNumChannels(), 1);
    }
  } else if (media.GetMediaType() == 1) {
    if (auto* video = dynamic_cast<VVideoSource*>(&media)) {
      return std::max<int64_t>(int64_t(video->GetNumFrames().GetValue()), 0) *
             std::max<int64_t>(video->GetFrameSizeBytes(), 0);
    }
  }
  return 0;
}

/// The first online permanent device of `devices` whose audio sink has more than
/// `bytes` and the margin free; `sink` receives that sink.
Ptr<VDataSourceDevice> FindLocalDeviceWithRoom(const Ptr<DataSourceDeviceList>& devices, int64_t bytes,
                                               Ptr<VDatasink>* sink) {
  if (!devices) return Ptr<VDataSourceDevice>();
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    if (!device->IsOnline() || !device->IsPermanent()) continue;
    Ptr<VDatasink> candidate = device->GetAudioDataSink();
    if (!candidate || candidate->SpaceAvailable() <= bytes + kSpaceMargin) continue;
    if (sink != nullptr) *sink = candidate;
    return device;
  }
  return Ptr<VDataSourceDevice>();
}

}  // namespace

bool DataSourceManager::LocaliseMedia(const Ptr<VProgressDisplay>& progress, const MediaGuid& guid,
                                      const MediaGuid& copyGuid) {
  Ptr<VMedia> media = GetMediaFromGuid(guid, nullptr, true);
  // An offline media reads as silence: a copy of it must not replace the real one.
  if (!media || !media->IsOnline()) {
    UserWarning(u"Media is offline");
    return false;
  }
  if (!IsTemporaryGuid(guid)) {
    bool local = false;
    if (!FindDeviceHoldingMedia(guid, local)) {
      UserWarning(u"Media is offline");
      return false;
    }
    if (local) {
      UserMessage(u"Media is already local");
      return true;
    }
  }
  const int64_t bytes = MediaBytes(*media);
  Ptr<VDataSourceDevice> target = FindLocalDeviceWithRoom(GetDeviceList(), bytes, nullptr);
  if (!target) {
    UserWarning(u"Not enough local drive space to localize");
    return false;
  }
  if (!ExportMediaToDevice(media, target, progress, true, false, false, nullptr, copyGuid)) return false;
  RemoveFromMediaTree(guid);
  return true;
}

bool DataSourceManager::LocaliseProject(const Ptr<DeviceProjectInfo>& project) {
  if (!project) return false;
  Ptr<VDataSourceDevice> target;
  if (Ptr<DataSourceDeviceList> devices = GetDeviceList()) {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> d = devices->GetFirst(position); position; d = devices->GetNext(position)) {
      if (d->IsOnline() && d->IsPermanent()) {
        target = d;
        break;
      }
    }
  }
  if (!target) return false;
  const std::u16string name = project->GetProjectName();
  std::u16string existing;
  if (target->FindProjectOnDevice(project.get(), &existing) &&
      !UserYesNo(u"A project with the name '%s' already exists on this device, would you like to overwrite it?",
                 name.c_str())) {
    return true;
  }
  Ptr<MediaGuidTree> identities = project->CollectMediaGuids(Ptr<MediaGuidTree>());
  if (!identities) {
    UserWarning(u"The project %s could not be read. Its media were not localised", project->GetFullPath().c_str());
    return false;
  }
  MediaCopyTotals totals;
  GetMediaCopyTotals(identities, &totals, Ptr<VDataSourceDevice>(), true);
  if (totals.offlineMedia > 0 &&
      !UserYesNo(u"%d Media are currently OFFLINE and cannot be localised.\nContinue ?", int(totals.offlineMedia))) {
    return false;
  }
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) {
    progress->Start(totals.bytesToCopy, nullptr);
    std::u16string step = u"Localising media for project " + name;
    if (step.size() > 511) step.resize(511);
    progress->BeginStep(step.c_str(), 0);
  }
  int32_t failed = 0;
  MediaGuidTree::Position position;
  for (Ptr<MediaGuidContainer> entry = identities->GetFirst(position); position;
       entry = identities->GetNext(position)) {
    // Each failure has shown its own message; the others are still localised.
    if (!LocaliseMedia(progress, entry->GetGuid(), entry->GetGuid())) ++failed;
  }
  if (!target->CopyProjectToDevice(project.get())) {
    LogMessage("Failed copying project file");
    return false;
  }
  if (failed > 0) {
    LogMessage("DataSourceManager::LocaliseProject - %d media of %ls were not localised", failed, name.c_str());
    return false;
  }
  return true;
}

bool DataSourceManager::ImportMedia(const Ptr<VMedia>& media, MediaGuid& newGuid) {
  if (!media) return false;
  if (media->GetMediaType() == 1) return ImportVideoMedia(media, newGuid);
  auto* sound = media->GetMediaType() == 0 ? dynamic_cast<VSound*>(media.get()) : nullptr;
  if (sound == nullptr) {
    UserWarning(u"Only Video and Audio media can be imported");
    return false;
  }
  const int32_t size = sound->ReadableBytesPerSample();
  const int32_t channels = std::max(sound->GetNumChannels(), 1);
  if (size < 1 || size > 4 || channels > SimpleDataSink::kMaxRecordChannels) {
    LogMessage("DataSourceManager::ImportMedia - %d channels of %d bytes cannot be imported", channels, size);
    return false;
  }
  const int64_t bytes = MediaBytes(*sound);
  Ptr<VDatasink> sink;
  Ptr<VDataSourceDevice> device = FindLocalDeviceWithRoom(GetDeviceList(), bytes, &sink);
  if (!device) {
    UserWarning(u"Not enough local drive space to localize audio");
    return false;
  }
  newGuid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  int32_t numerator = 0;
  int32_t denominator = 0;
  sound->GetRate(numerator, denominator);
  const uint32_t rate = denominator == 0 ? 0u : uint32_t(std::max(numerator / denominator, 0));
  // Every channel goes into the one new file.
  if (!sink->Open(channels, rate, size, &newGuid, 1, false, -1, nullptr)) {
    LogMessage("Error opening datasink.. ");
    return false;
  }
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(bytes, u"Importing Audio");

  AlignedDynamicBuffer readBuffer(512);
  AlignedDynamicBuffer interleavedBuffer(512);
  uint8_t* block = readBuffer.GetBuffer(size * kImportChunkSamples);
  uint8_t* interleaved = channels > 1 ? interleavedBuffer.GetBuffer(channels * size * kImportChunkSamples) : block;
  if (block == nullptr || interleaved == nullptr) {
    LogMessage("DataSourceManager::ImportMedia - no memory for the import");
    sink->Abort();
    return false;
  }
  const double length = sound->GetLengthInSampleTime().GetSamples();
  const int64_t total = std::max<int64_t>(int64_t(length), 0);
  const std::string guidText = plat::Utf16ToUtf8(media->GetGuid().ToString());
  int64_t position = 0;
  while (position < total) {
    const int32_t n = int32_t(std::min<int64_t>(total - position, kImportChunkSamples));
    LogMessage("Importing %f samples, sum %f, total %f...from guid %s", double(n), double(position), length,
               guidText.c_str());
    for (int32_t c = 0; c < channels; ++c) {
      if (!sound->FillBufferWithSamples(block, SAMPLE64(position), n, c, size)) {
        LogMessage("DataSourceManager::ImportMedia - reading channel %d at %I64d failed", c, position);
        sink->Abort();
        return false;
      }
      if (channels > 1) InterleaveChannel(size, c, n, block, interleaved, channels);
    }
    if (!sink->WriteInterleavedSamples(interleaved, n, 20000)) {
      LogMessage("DataSourceManager::ImportMedia - writing at %I64d failed", position);
      sink->Abort();
      return false;
    }
    position += n;
    if (progress) progress->SetProgressPosition(position * size * channels);
  }
  const char16_t* written = sink->GetChannelFilename(0);
  const std::u16string file = written != nullptr ? written : u"";
  if (!sink->Close(nullptr, nullptr)) {
    // A short file must not stand for the media.
    LogMessage("DataSourceManager::ImportMedia - writing %ls failed; the file is deleted", file.c_str());
    if (!file.empty()) DFile::Delete(file.c_str());
    return false;
  }
  try {
    device->AddMediaGuidToFolder(newGuid, file.c_str());
  } catch (const VException& e) {
    LogMessage("DataSourceManager::ImportMedia - %ls", e.GetMessage());
  }
  return true;
}

bool DataSourceManager::ImportVideoMedia(const Ptr<VMedia>& media, MediaGuid& newGuid) {
  auto* video = media && media->GetMediaType() == 1 ? dynamic_cast<VVideoSource*>(media.get()) : nullptr;
  if (video == nullptr) {
    UserWarning(u"Only video media is supported for exporting at this time!!!");
    return false;
  }
  const int64_t bytes = MediaBytes(*video);
  // The sink search takes a 32-bit count; the room is checked again in 64 bits.
  Ptr<VVideoDatasink> sink = GetVideoDataSink(GetContext(), int32_t(std::min<int64_t>(bytes, INT32_MAX)));
  if (!sink || sink->SpaceAvailable() <= bytes) {
    UserWarning(u"Not enough room on Media drives to import media");
    return false;
  }
  newGuid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) {
    progress->Start(bytes, u"Importing Video");
    progress->BeginStep(u"Vid", 0);
  }
  if (!WriteVideoSourceToSink(Ptr<VVideoSource>(video), sink, GetVideoRecordFormat(), progress, nullptr, newGuid)) {
    return false;
  }
  if (Ptr<VDataSourceDevice> device = sink->GetSource()) {
    try {
      device->AddMediaGuidToFolder(newGuid, sink->GetFileName());
    } catch (const VException& e) {
      LogMessage("DataSourceManager::ImportVideoMedia - %ls", e.GetMessage());
    }
  }
  return true;
}
