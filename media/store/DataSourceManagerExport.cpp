// DataSourceManager: the export of projects and media onto other media devices, the
// writing of video sources into video sinks and the count of what a copy would take.
//
// These run on the caller's thread (the GUI thread for the dialogs and the back-up)
// and take no manager lock of their own; the lookups they make lock as they need.
//
// A file copy never replaces a file that differs from the source. A file with the
// source's length and last-write time is taken as an earlier copy and left alone; one
// holding the same bytes is copied over (which only renews its times). When the
// target's folder already holds a different file for the media's identity, that
// version may be newer: the copy is refused with a warning. Any other file that has
// the source's name stays: a file that names no identity is copied beside it under a
// free name ("Take 1 (2).wav"), which is entered in the folder database; an
// identity-named file is refused with a warning, since its name is its identity.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "base/AlignedDynamicBuffer.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/VDatasink.h"
#include "media/audio/ZabFile.h"
#include "media/store/CopyFileWithProgress.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/DeviceFolder.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

/// Samples per channel written through the audio sink at a time.
constexpr int32_t kAudioChunkSamples = 50000;
/// How long a write waits for room in the sink's queue.
constexpr int32_t kAudioWriteTimeoutMs = 20000;
/// The audio buffer starts on this boundary.
constexpr uint32_t kAudioBufferAlignment = 512;
/// Largest width or height of a video source that is written.
constexpr int32_t kMaxVideoSide = 10000;
/// How many free names " (2)" .. " (999)" are tried beside a different file.
constexpr int kMaxUniqueNames = 999;

const char16_t* const kNotEnoughSpace = u"Not enough space left on device to import all media... operation aborted";
const char16_t* const kCannotCreate = u"Unable to create file on destination device";

void ClearOut(char16_t* outPath) {
  if (outPath != nullptr) outPath[0] = 0;
}

/// Copies `text` into the caller's buffer of kPathLength characters.
void SetOut(char16_t* outPath, const std::u16string& text) {
  if (outPath == nullptr) return;
  const std::size_t n = std::min<std::size_t>(text.size(), DataSourceManager::kPathLength - 1);
  std::copy_n(text.data(), n, outPath);
  outPath[n] = 0;
}

std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// The media's file path; empty (false) when it cannot be read.
bool MediaFileName(VMedia& media, std::u16string& name) {
  char16_t path[DataSourceManager::kPathLength + 1] = {};
  const bool ok = media.GetFilename(path);
  path[DataSourceManager::kPathLength] = 0;
  name = ok ? std::u16string(path) : std::u16string();
  return ok;
}

int64_t LastWriteTime(const std::u16string& path) {
  FILETIME time{};
  return DFile::GetLastWriteTime(path.c_str(), &time) ? plat::FileTimeToInt64(time) : 0;
}

/// The file's last-write time in local time, as the replace question shows it.
std::u16string LocalTimeText(const std::u16string& path) {
  FILETIME time{};
  if (!DFile::GetLastWriteTime(path.c_str(), &time)) return u"?";
  const timespec ts = plat::FileTimeToTimespec(time);
  std::tm local{};
  if (localtime_r(&ts.tv_sec, &local) == nullptr) return u"?";
  char text[64] = {};
  std::strftime(text, sizeof text, "%d %b, %Y  %H:%M:%S", &local);
  return plat::Utf8ToUtf16(text);
}

bool EqualsNoCase(const std::u16string& a, const char16_t* b) { return plat::WideCompareNoCase(a.c_str(), b) == 0; }

std::u16string ExtensionOf(const std::u16string& name) {
  const std::size_t dot = name.find_last_of(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

/// Where a copy goes, or why it does not.
enum class Placement { kCopy, kAlreadyThere, kRefused };

/// The state of `destination` against `source`.
enum class Occupant { kFree, kEarlierCopy, kSameBytes, kDifferent };

Occupant Examine(const std::u16string& source, const std::u16string& destination) {
  if (!DFile::Exists(destination.c_str())) return Occupant::kFree;
  const int64_t length = DFile::GetFileLength(source.c_str());
  if (DFile::GetFileLength(destination.c_str()) != length) return Occupant::kDifferent;
  if (LastWriteTime(destination) == LastWriteTime(source)) return Occupant::kEarlierCopy;
  return DFile::CompareFiles(source.c_str(), destination.c_str()) ? Occupant::kSameBytes : Occupant::kDifferent;
}

/// Chooses the destination of `source` in `folder` (ending in '\'): its own name
/// unless a different file holds that name (see the top of this file).
Placement ChooseDestination(const std::u16string& source, const std::u16string& folder, std::u16string& destination,
                            const char* logName) {
  const std::u16string name = FileNameOf(source);
  destination = folder + name;
  switch (Examine(source, destination)) {
    case Occupant::kFree:
    case Occupant::kSameBytes: return Placement::kCopy;
    case Occupant::kEarlierCopy: return Placement::kAlreadyThere;
    case Occupant::kDifferent: break;
  }
  if (MediaGuid::IsMediaGuidFileName(name.c_str())) {
    LogMessage("%s - %ls already exists on the target and differs from %ls", logName, destination.c_str(),
               source.c_str());
    UserWarning(u"File %s already exists on the target and differs from %s. It was not replaced.",
                destination.c_str(), source.c_str());
    return Placement::kRefused;
  }
  const std::u16string extension = ExtensionOf(name);
  const std::u16string stem = name.substr(0, name.size() - extension.size());
  for (int i = 2; i <= kMaxUniqueNames; ++i) {
    const std::u16string candidate = folder + stem + plat::FormatWString(u" (%d)", i) + extension;
    if (candidate.size() >= std::size_t(DataSourceManager::kPathLength)) break;
    const Occupant occupant = Examine(source, candidate);
    if (occupant == Occupant::kDifferent) continue;
    destination = candidate;
    if (occupant == Occupant::kEarlierCopy) return Placement::kAlreadyThere;
    LogMessage("%s - a different file is named %ls%ls; copying as %ls", logName, folder.c_str(), name.c_str(),
               destination.c_str());
    return Placement::kCopy;
  }
  LogMessage("%s - no free name for %ls in %ls", logName, name.c_str(), folder.c_str());
  UserWarning(u"File %s already exists on the target and differs from %s. It was not replaced.",
              (folder + name).c_str(), source.c_str());
  return Placement::kRefused;
}

/// Whether a folder of the target already holds a file for `guid` (under any name),
/// and what that file is to `source`. An earlier copy is left alone; a file of the
/// same bytes is copied over (`destination`), which renews its times; a different
/// version of the media is refused, since it may be newer than the source.
Placement CheckHeldCopy(const Ptr<DeviceFolder>& folder, const MediaGuid& guid, const std::u16string& source,
                        std::u16string& destination, bool& held, const char* logName) {
  held = false;
  Ptr<VMedia> media = folder ? folder->GetMediaFromGuid(guid, nullptr) : Ptr<VMedia>();
  std::u16string path;
  if (!media || !MediaFileName(*media, path) || path.empty() || !DFile::Exists(path.c_str())) {
    return Placement::kCopy;
  }
  held = true;
  destination = path;
  switch (Examine(source, path)) {
    case Occupant::kEarlierCopy: return Placement::kAlreadyThere;
    case Occupant::kFree:
    case Occupant::kSameBytes: return Placement::kCopy;
    case Occupant::kDifferent: break;
  }
  LogMessage("%s - %ls holds another version of %ls", logName, path.c_str(), source.c_str());
  UserWarning(u"File %s on the target holds a different version of %s. It was not replaced.", path.c_str(),
              source.c_str());
  return Placement::kRefused;
}

/// Where the copy of `source` goes in `folder` (path `folderPath`, ending in ''):
/// the file the folder already holds for `guid`, else a name of its own.
Placement PlaceCopy(const Ptr<DeviceFolder>& folder, const std::u16string& folderPath, const MediaGuid& guid,
                    const std::u16string& source, std::u16string& destination, const char* logName) {
  bool held = false;
  const Placement placement = CheckHeldCopy(folder, guid, source, destination, held, logName);
  if (held) return placement;
  return ChooseDestination(source, folderPath, destination, logName);
}

/// After a copy: reports the new file and, for a file whose identity is not in its
/// name or header, binds its name to `guid` in the folder database.
void RegisterCopy(const std::u16string& destination, const Ptr<DeviceFolder>& folder, const MediaGuid& guid,
                  char16_t* outPath) {
  SetOut(outPath, destination);
  if (ZabFile::IsAZabFile(destination.c_str(), false, nullptr, nullptr)) return;
  if (MediaGuid::IsMediaGuidFileName(destination.c_str())) {
    // Its name is its identity: the folder's identity set takes it at once, so that
    // the next count or export finds it there.
    if (folder) folder->AddMediaGuid(MediaGuid::FromFileName(FileNameOf(destination).c_str()));
    return;
  }
  LogMessage("%ls : %ls should be added to database", destination.c_str(), guid.ToString());
  if (folder && folder->HasClassName("DFolder")) {
    MediaGuid expected = guid;
    static_cast<WindowsDeviceFolder*>(folder.get())
        ->AssociateFileToGuid(FileNameOf(destination).c_str(), 1, false, nullptr, &expected);
  }
}

/// The native video format of a source's class; -1 for any other class.
int32_t NativeVideoFormatOf(const VVideoSource& source) {
  static const char* const kClasses[4] = {"ConstantSizeVideoSource", "DifVideoSource", "JPEGVideoSource",
                                          "HuffmanVideoSource"};
  for (int32_t format = 0; format < 4; ++format) {
    if (std::strcmp(source.GetClassName(), kClasses[format]) == 0) return format;
  }
  return -1;
}

/// The truncated bytes of every channel of a sound, in 64 bits.
int64_t SoundBytes(VSound& sound) {
  const int64_t channels = std::max<int32_t>(sound.GetNumChannels(), 1);
  const double samples = sound.GetLengthInSampleTime().GetSamples();
  return int64_t(samples * double(sound.BytesPerSample()) * double(channels));
}

/// The first folder of `device`, in order, that answers a media for `guid`.
Ptr<DeviceFolder> FolderHolding(const Ptr<VDataSourceDevice>& device, const MediaGuid& guid) {
  Ptr<DeviceFolderList> folders = device ? device->GetFolders() : Ptr<DeviceFolderList>();
  if (!folders) return {};
  DeviceFolderList::Position position;
  for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
    if (folder && folder->GetMediaFromGuid(guid, nullptr)) return folder;
  }
  return {};
}

}  // namespace

// Counting ------------------------------------------------------------------------------

Ptr<VDataSourceDevice> DataSourceManager::FindDeviceHoldingMedia(const MediaGuid& guid, bool& local) {
  local = false;
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  if (!devices) return {};
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(position); position; device = devices->GetNext(position)) {
    if (Ptr<DeviceFolder> folder = FolderHolding(device, guid)) {
      local = folder->GetPermanentFlag();
      return device;
    }
  }
  return {};
}

bool DataSourceManager::GetMediaCopyTotals(const Ptr<MediaGuidTree>& identities, MediaCopyTotals* totals,
                                           const Ptr<VDataSourceDevice>& target, bool local) {
  if (!identities || totals == nullptr) ORVIX_THROW_NONFATAL(u"Illegal parameters.. coding error");
  *totals = MediaCopyTotals();
  MediaGuidTree::Position position;
  for (Ptr<MediaGuidContainer> entry = identities->GetFirst(position); position;
       entry = identities->GetNext(position)) {
    if (!entry) continue;
    Ptr<VMedia> media = GetMediaFromGuid(entry->GetGuid(), nullptr, true);
    if (!media || !media->IsOnline()) {
      ++totals->offlineMedia;
      continue;
    }
    bool present = false;
    if (local) {
      if (!FindDeviceHoldingMedia(entry->GetGuid(), present)) {
        UserWarning(u"Media is offline");
        return false;
      }
    } else {
      present = bool(FolderHolding(target, media->GetGuid()));
    }
    const int32_t type = media->GetMediaType();
    if (type == 0) {
      ++totals->audioMedia;
      VSound* sound = dynamic_cast<VSound*>(media.get());
      if (!present) {
        ++totals->audioMediaToCopy;
        if (sound != nullptr) totals->audioBytesToCopy += SoundBytes(*sound);
      }
    } else if (type == 1) {
      ++totals->videoMedia;
      VVideoSource* video = dynamic_cast<VVideoSource*>(media.get());
      if (!present) {
        ++totals->videoMediaToCopy;
        if (video != nullptr) {
          totals->videoBytesToCopy += int64_t(video->GetNumFrames().GetValue()) * int64_t(video->GetFrameSizeBytes());
        }
      }
    }
  }
  totals->totalMedia = totals->audioMedia + totals->videoMedia + totals->offlineMedia;
  totals->mediaToCopy = totals->audioMediaToCopy + totals->videoMediaToCopy;
  totals->bytesToCopy = totals->audioBytesToCopy + totals->videoBytesToCopy;
  return true;
}

// Projects ------------------------------------------------------------------------------

bool DataSourceManager::ExportProjectToDevice(const Ptr<DeviceProjectInfo>& project,
                                              const Ptr<VDataSourceDevice>& target,
                                              const Ptr<MediaGuidTree>& identities) {
  if (!project || !target) return false;
  std::u16string existing;
  if (target->FindProjectOnDevice(project.get(), &existing)) {
    DFile file;
    if (!file.Open(existing.c_str(), 4, true)) {
      UserWarning(u"The project file is locked");
      return false;
    }
    file.Close();
    const std::u16string existingTime = LocalTimeText(existing);
    const std::u16string projectTime = LocalTimeText(project->GetFullPath());
    const char16_t* question =
        target->HasClassName("WindowsSingleFolderDevice")
            ? u"Project File: '%s'  Already exists in this folder.\nReplace:\n%s\t%s\t\t\t\twith\n%s\t%s\n\n\t\t\t?"
            : u"Project File: '%s'  Already exists on this device.\nReplace:\n%s\t%s\t\t\t\twith\n%s\t%s\n\n\t\t\t?";
    if (!UserYesNo(question, project->GetProjectName().c_str(), existingTime.c_str(), existing.c_str(),
                   projectTime.c_str(), project->GetFullPath().c_str())) {
      return true;
    }
  }

  Ptr<MediaGuidTree> list = identities;
  if (!list) {
    list = project->CollectMediaGuids(Ptr<MediaGuidTree>());
    if (!list) {
      // Backing up without knowing the media would give a project without them.
      UserWarning(u"Could not read the media list of project %s", project->GetFullPath().c_str());
      return false;
    }
  }

  MediaCopyTotals totals;
  GetMediaCopyTotals(list, &totals, target, false);
  if (totals.offlineMedia > 0 &&
      !UserYesNo(u"%d Media are currently OFFLINE and cannot be copied to target device.\nContinue ?",
                 int(totals.offlineMedia))) {
    return false;
  }

  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) {
    progress->Start(totals.bytesToCopy, nullptr);
    std::u16string name = target->GetDeviceName() ? target->GetDeviceName() : u"";
    if (name.size() > 512) name.resize(512);
    progress->BeginStep(plat::FormatWString(u"Exporting media to %s", name.c_str()).c_str(), 0);
  }

  int offline = 0;
  char16_t outPath[kPathLength] = {};
  MediaGuidTree::Position position;
  for (Ptr<MediaGuidContainer> entry = list->GetFirst(position); position; entry = list->GetNext(position)) {
    if (!entry) continue;
    Ptr<VMedia> media = GetMediaFromGuid(entry->GetGuid(), nullptr, true);
    if (!media || !media->IsOnline()) {
      LogMessage("Media guid %ls is currently OFFLINE and cannot be copied", entry->GetGuid().ToString());
      ++offline;
      continue;
    }
    if (!ExportMediaToDevice(media, target, progress, false, true, true, outPath, media->GetGuid())) {
      LogMessage("ExportMediaToDevice returned false");
      return false;
    }
    if (outPath[0] != 0) LogMessage("Media guid %ls exported to %ls", media->GetGuid().ToString(), outPath);
  }
  if (offline >= 1) UserWarning(u"%d media files were not online and could not be backed up", offline);

  if (!target->CopyProjectToDevice(project.get())) {
    LogMessage("Failed copying project file");
    return false;
  }
  return true;
}

// One media -----------------------------------------------------------------------------

bool DataSourceManager::ExportMediaToDevice(const Ptr<VMedia>& media, const Ptr<VDataSourceDevice>& target,
                                            const Ptr<VProgressDisplay>& progress, bool onlyPermanentFolders,
                                            bool videoKeepsFormat, bool audioCopiesFile, char16_t* outPath,
                                            const MediaGuid& guid) {
  ClearOut(outPath);
  if (!media || !target) return false;
  const uint64_t mine = media->GetLastWriteTime();
  if (mine != 0) {
    Ptr<DeviceFolderList> folders = target->GetFolders();
    DeviceFolderList::Position fp;
    for (Ptr<DeviceFolder> folder = folders ? folders->GetFirst(fp) : Ptr<DeviceFolder>(); fp;
         folder = folders->GetNext(fp)) {
      if (!folder || (onlyPermanentFolders && !folder->GetPermanentFlag())) continue;
      Ptr<VMedia> copy = folder->GetMediaFromGuid(media->GetGuid(), nullptr);
      if (!copy) continue;
      const uint64_t theirs = copy->GetLastWriteTime();
      if (theirs == 0) {
        LogMessage(">          %ls cant get modify time of new file", media->GetGuid().ToString());
      } else if (theirs == mine) {
        LogMessage(">          %ls already exists on target. The file will not be copied", media->GetGuid().ToString());
        return true;
      } else {
        LogMessage(">          %ls modify time of existing file does not match", media->GetGuid().ToString());
      }
    }
  }

  bool done = false;
  const int32_t type = media->GetMediaType();
  if (type == 0 && dynamic_cast<VSound*>(media.get()) != nullptr) {
    done = ExportAudioToDevice(PtrCast<VSound>(media), target, progress, audioCopiesFile, outPath, guid);
  } else if (type == 1 && dynamic_cast<VVideoSource*>(media.get()) != nullptr) {
    done = ExportVideoToDevice(PtrCast<VVideoSource>(media), target, progress, videoKeepsFormat, outPath, guid);
  } else {
    UserWarning(u"Only Video And Audio Media types are supported for export.");
    return false;
  }
  if (done && progress) progress->EndStep();
  return done;
}

// Audio ---------------------------------------------------------------------------------

bool DataSourceManager::ExportAudioToDevice(const Ptr<VSound>& sound, const Ptr<VDataSourceDevice>& target,
                                            const Ptr<VProgressDisplay>& progress, bool copyFile, char16_t* outPath,
                                            const MediaGuid& guid) {
  static const char* const kName = "DataSourceManager::ExportAudioToDevice";
  ClearOut(outPath);
  if (!sound || !target) return false;
  Ptr<VDatasink> sink = target->GetAudioDataSink();
  if (!sink) return false;

  // Every channel goes to the target (the rewrite writes them all into one file, the
  // copy copies the whole file), so every channel is counted, in 64 bits.
  const int64_t space = sink->SpaceAvailable();
  if (space < SoundBytes(*sound)) {
    UserWarning(kNotEnoughSpace);
    return false;
  }

  if (copyFile) {
    std::u16string name;
    if (!MediaFileName(*sound, name)) LogMessage("%s - Couldnt get filename", kName);
    if (!name.empty() && space < DFile::GetFileLength(name.c_str())) {
      UserWarning(kNotEnoughSpace);
      return false;
    }
    const bool segmented =
        ZabFile::IsAZabFile(name.c_str(), false, nullptr, nullptr) || EqualsNoCase(ExtensionOf(name), u".mt");
    Ptr<DeviceFolder> folder = target->GetFolder(segmented ? 1 : 0);
    std::u16string path;
    if (!target->GetMediaFolderPath(path, segmented ? 1 : 0) || !folder) {
      LogMessage("%s - error couldn't get destination name or folder", kName);
      return false;
    }
    if (path.empty()) {
      LogMessage("destination is invalid");
      return false;
    }
    if (path.back() != u'\\') path.push_back(u'\\');
    if (name.empty()) {
      LogMessage("%s - CopyFile %s", kName, "Failed");
      return false;
    }
    std::u16string destination;
    switch (PlaceCopy(folder, path, guid, name, destination, kName)) {
      case Placement::kAlreadyThere: return true;
      case Placement::kRefused: return false;
      case Placement::kCopy: break;
    }
    uint8_t cancelled = 0;
    if (!CopyFileWithProgress(name.c_str(), destination.c_str(), u"Cancel Export", progress, &cancelled, true)) {
      LogMessage("%s - CopyFile %s", kName, cancelled ? "Cancelled" : "Failed");
      return false;
    }
    RegisterCopy(destination, folder, guid, outPath);
    return true;
  }

  const int32_t channels = std::max<int32_t>(sound->GetNumChannels(), 1);
  if (channels > 1) LogMessage("New feature: ExportAudioToDevice() - exporting more than 1 channel");
  int32_t numerator = 0;
  int32_t denominator = 1;
  sound->GetRate(numerator, denominator);
  const uint32_t rate = denominator == 0 ? 0u : uint32_t(double(numerator) / double(denominator));
  const int32_t bytesPerSample = sound->ReadableBytesPerSample();
  if (!sink->Open(channels, rate, bytesPerSample, &guid, 1, false, -1, nullptr)) {
    LogMessage("Error opening datasink.. ");
    UserWarning(kCannotCreate);
    return false;
  }
  // The sink keeps every channel in one file, whose samples are interleaved: channels
  // read one by one are interleaved before they are queued.
  AlignedDynamicBuffer buffer(kAudioBufferAlignment);
  AlignedDynamicBuffer interleaved(kAudioBufferAlignment);
  uint8_t* data = buffer.GetBuffer(bytesPerSample * kAudioChunkSamples);
  uint8_t* frames = channels > 1 ? interleaved.GetBuffer(bytesPerSample * kAudioChunkSamples * channels) : data;
  if (data == nullptr || frames == nullptr) {
    sink->Abort();
    return false;
  }
  const int64_t length = int64_t(sound->GetLengthInSampleTime().GetSamples());
  for (int64_t position = 0; position < length;) {
    const int32_t n = int32_t(std::min<int64_t>(kAudioChunkSamples, length - position));
    bool ok = true;
    for (int32_t c = 0; ok && c < channels; ++c) {
      ok = sound->FillBufferWithSamples(data, SAMPLE64(position), n, c, bytesPerSample);
      if (ok && channels > 1) InterleaveChannel(bytesPerSample, c, n, data, frames, channels);
    }
    if (ok) ok = channels > 1 ? sink->WriteInterleavedSamples(frames, n, kAudioWriteTimeoutMs)
                              : sink->WriteSamples(0, data, n, -1, kAudioWriteTimeoutMs);
    if (!ok) {
      // A failed read or write would leave a file that is not the media.
      LogMessage("%s - could not write the samples at %lld", kName, static_cast<long long>(position));
      sink->Abort();
      UserWarning(kCannotCreate);
      return false;
    }
    position += n;
    if (progress) {
      progress->AdvanceStepProgress(int64_t(n) * bytesPerSample);
      if (progress->IsCancelRequested() && UserYesNo(u"Cancel Export")) {
        sink->Abort();
        return false;
      }
    }
  }
  if (const char16_t* written = sink->GetChannelFilename(0)) SetOut(outPath, written);
  if (!sink->Close(nullptr, nullptr)) {
    LogMessage("%s - closing the datasink failed", kName);
    ClearOut(outPath);
    return false;
  }
  return true;
}

// Video ---------------------------------------------------------------------------------

bool DataSourceManager::ExportVideoToDevice(const Ptr<VVideoSource>& source, const Ptr<VDataSourceDevice>& target,
                                            const Ptr<VProgressDisplay>& progress, bool keepFormat, char16_t* outPath,
                                            const MediaGuid& guid) {
  ClearOut(outPath);
  if (!source || !target) return false;
  int32_t format = GetVideoRecordFormat();
  bool native = false;
  if (keepFormat) {
    const int32_t own = NativeVideoFormatOf(*source);
    if (own >= 0) {
      native = true;
      format = own;
    }
  }
  std::u16string name;
  if (!MediaFileName(*source, name)) LogMessage("ExportVideoToDevice: Couldnt get filename");

  if (native && !name.empty() && MediaGuid::IsMediaGuidFileName(name.c_str()) && guid == source->GetGuid()) {
    if (!DFile::Exists(name.c_str())) {
      LogMessage("Error specified file %ls does not exist", name.c_str());
      return false;
    }
    Ptr<DeviceFolder> folder = target->GetFolder(0);
    std::u16string path;
    if (!target->GetMediaFolderPath(path, 0) || !folder) {
      LogMessage("error couldnt get destination");
      return false;
    }
    if (path.empty()) {
      LogMessage("destination is invalid");
      return false;
    }
    if (path.back() != u'\\') path.push_back(u'\\');
    std::u16string destination;
    switch (PlaceCopy(folder, path, guid, name, destination, "DataSourceManager::ExportVideoToDevice")) {
      case Placement::kAlreadyThere: return true;
      case Placement::kRefused: return false;
      case Placement::kCopy: break;
    }
    uint8_t cancelled = 0;
    if (!CopyFileWithProgress(name.c_str(), destination.c_str(), u"Cancel Export", progress, &cancelled, true)) {
      LogMessage("CopyFile %s", cancelled ? "Cancelled" : "Failed");
      return false;
    }
    RegisterCopy(destination, folder, guid, outPath);
    return true;
  }

  Ptr<VVideoDatasink> sink = target->GetVideoDataSink(Ptr<VContext>(), format, GetVideoRecordJpegQuality());
  if (!sink) {
    LogMessage("ExportVideoToDevice: no video writer for format %d on %ls", format, target->GetDeviceName());
    UserWarning(kCannotCreate);
    return false;
  }
  return WriteVideoSourceToSink(source, sink, format, progress, nullptr, guid);
}


bool DataSourceManager::WriteVideoSourceToSink(const Ptr<VVideoSource>& source, const Ptr<VVideoDatasink>& sink,
                                               int32_t format, const Ptr<VProgressDisplay>& progress,
                                               char16_t* outPath, const MediaGuid& guid) {
  ClearOut(outPath);
  if (!source || !sink) return false;
  const int32_t width = source->GetWidth();
  const int32_t height = source->GetHeight();
  // A side of 0 would make a frame buffer that holds nothing.
  if (width < 1 || height < 1 || width > kMaxVideoSide || height > kMaxVideoSide) {
    LogMessage("Error - video source has bad size %d %d", width, height);
    return false;
  }
  if (!sink->Open(source->GetFrameRate(), width, height, 16, width * 2, 1, format, guid, 0, VideoSinkSectorSize(*sink))) {
    LogMessage("Error opening datasink.. ");
    return false;
  }

  int64_t capacity = int64_t(width) * height * 4;
  int64_t bytesPerFrame = int64_t(height) * (source->GetBitsPerPixel() / 8) * width;
  // DV frames (DV25, DV50, DV100) pass into a DV file as they are stored, each frame
  // whole and labelled with its own flavour.
  const int32_t variant = source->GetFormatVariant();
  const bool passThrough = format == 1 && (variant == 1 || variant == 5 || variant == 6);
  int64_t storedFrameSize = 0;
  if (passThrough) {
    const int64_t dvFrame = source->GetFrameSizeBytes();
    const bool wholeDvFrame = dvFrame > 0 && dvFrame % 12000 == 0 && dvFrame <= 576000;
    storedFrameSize = wholeDvFrame ? dvFrame : (height >= 431 && height <= 499 ? 120000 : 144000);
    bytesPerFrame = storedFrameSize;
    // The stored frame is read whole into the buffer, whatever the picture's size.
    capacity = std::max(capacity, storedFrameSize);
  }
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(capacity, width, height, width * 2));
  frame->bitsPerPixel = 16;
  frame->pixelFormat = 1;
  if (passThrough) {
    frame->bitsPerPixel = 24;
    frame->pixelFormat = 0;
    frame->bufferLineLength = width * 3;
    frame->lineLength = width * 3;
    frame->size = storedFrameSize;
    frame->formatVariant = variant;
    frame->compression = variant;
  }

  const int32_t frames = source->GetNumFrames().GetValue();
  for (int32_t i = 0; i < frames; ++i) {
    frame->frameNumber = i;
    const bool read = passThrough ? source->ReadFrameData(FRAME(i), frame->GetData())
                                  : source->FillVideoFrameBuffer(frame, FRAME(i), false);
    if (!read) {
      // Storing the buffer anyway would put a wrong picture into the new file.
      LogMessage("WriteVideoSourceToSink - frame %d could not be read", i);
      UserWarning(u"Could not read frame %d", i);
      sink->Abort();
      return false;
    }
    if (!sink->StoreVideoFrameBuffer(frame, 1, 300000)) {
      LogMessage("datasink->StoreVideoFrameBuffer failed");
      UserWarning(u"Could not store frame");
      sink->Abort();
      return false;
    }
    if (progress) {
      progress->AdvanceStepProgress(bytesPerFrame);
      if (progress->IsCancelRequested() && UserYesNo(u"Cancel")) {
        sink->Abort();
        return false;
      }
    }
  }
  if (const char16_t* written = sink->GetFileName()) SetOut(outPath, written);
  sink->Close(0);
  return true;
}

bool DataSourceManager::ConvertVideoToFormat(const Ptr<VVideoSource>& source, const Ptr<VProgressDisplay>& progress,
                                             const MediaGuid& guid, int32_t format, int32_t quality) {
  if (format < 0 || format > 3) {
    LogMessage("Error - unsupported destination format %d", format);
    return false;
  }
  if (!source) return false;
  Ptr<DataSourceDeviceList> devices = GetDeviceList();
  DataSourceDeviceList::Position position;
  Ptr<VDataSourceDevice> device = devices ? devices->GetFirst(position) : Ptr<VDataSourceDevice>();
  if (!device) {
    LogMessage("ConvertVideoToFormat - there is no media device");
    return false;
  }
  Ptr<VVideoDatasink> sink = device->GetVideoDataSink(Ptr<VContext>(), format, quality);
  if (!sink) return false;
  return WriteVideoSourceToSink(source, sink, format, progress, nullptr, guid);
}
