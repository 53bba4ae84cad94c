// Reattaching offline media after a project has been opened, and the selection of the
// clips of a rectangle of tracks and time.
#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/ImportFilesMapping.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VClip.h"

namespace {

std::atomic<FolderChooser*> g_folderChooser{nullptr};

constexpr std::size_t kPathLength = 260;

/// The folder part of `path` (up to and with its last separator).
std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string NameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool EndsWithOmf(const std::u16string& path) {
  if (path.size() < 4) return false;
  std::u16string tail = path.substr(path.size() - 4);
  for (char16_t& c : tail) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return tail == u".omf";
}

/// The recorded size and last-write time a mapping carries (0: not recorded).
void RecordedSizeAndTime(const ImportFilesMapping& mapping, int64_t& size, int64_t& time) {
  const int32_t* v = mapping.GetCarriedValues();
  size = static_cast<int64_t>((uint64_t(uint32_t(v[1])) << 32) | uint32_t(v[0]));
  time = static_cast<int64_t>((uint64_t(uint32_t(v[3])) << 32) | uint32_t(v[2]));
}

thread_local std::set<MediaGuid>* t_offline = nullptr;
bool CollectOffline(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_offline != nullptr && clip->IsMediaOffline()) t_offline->insert(clip->GetMediaGuid());
  return false;
}

}  // namespace

FolderChooser* FolderChooser::Get() { return g_folderChooser.load(); }
void FolderChooser::Install(FolderChooser* chooser) { g_folderChooser.store(chooser); }

// Relinking -------------------------------------------------------------------------------

bool EditEngine::MatchMediaFile(const char16_t* path, bool checkSize, bool checkTime, bool checkFolder, int64_t size,
                                int64_t time, const char16_t* folderName) {
  if (path == nullptr) return false;
  if (checkSize && size != 0) {
    DFile file;
    if (!file.Open(path, 1, true) || file.GetLength() != size) return false;
  }
  if (checkTime && time != 0) {
    FILETIME written;
    if (!DFile::GetLastWriteTime(path, &written)) return false;
    const int64_t fileTime = static_cast<int64_t>((uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    if (fileTime != time) return false;
  }
  if (checkFolder && folderName != nullptr && folderName[0] != 0) {
    char16_t last[kPathLength] = {};
    if (!DFile::GetLastFolderName(path, last)) return false;
    if (std::u16string(last).substr(0, kPathLength) != std::u16string(folderName).substr(0, kPathLength)) return false;
  }
  return true;
}

int32_t EditEngine::BuildGuidSetWhichAreOffline(std::set<MediaGuid>& guids) {
  AutoLockCS lock(m_lock);
  t_offline = &guids;
  ForEachClip(&CollectOffline, 0, 0, false, false);
  t_offline = nullptr;
  LogMessageW(u"Unique Media Guids for mediaType %s = %d are offline", u"all", static_cast<int>(guids.size()));
  return static_cast<int32_t>(guids.size());
}

int32_t EditEngine::FindAndRelinkMissingGuidsUsingDataBaseGuid(RelinkArguments arguments) {
  AutoLockCS lock(m_lock);
  if (!arguments.database) return 0;
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  std::set<MediaGuid> offline;
  BuildGuidSetWhichAreOffline(offline);
  Ptr<VProgressDisplay> progress;
  ::CreateProgressDisplay(progress, false);
  if (progress) {
    progress->SetProgressRange(static_cast<int64_t>(offline.size()));
    progress->SetProgressText(u"Finding missing files");
  }
  std::set<std::u16string> relinked;
  std::vector<std::u16string> chosenFolders;
  int32_t count = 0;
  int64_t done = 0;
  for (const MediaGuid& guid : offline) {
    if (guid == MediaGuid()) continue;
    Ptr<ImportFilesMapping> mapping;
    {
      Ptr<ImportFilesMapping> key(new ImportFilesMapping());
      key->SetGuid(guid);
      SortedTree<Ptr<ImportFilesMapping>>::Position position;
      if (arguments.database->Find(key, position)) mapping = SortedTree<Ptr<ImportFilesMapping>>::GetAt(position);
    }
    if (!mapping) {
      LogMessageW(u"EditEngine::FindAndRelinkMissingGuidsUsingDataBaseGuid: %s not found", guid.ToString());
    } else {
      const std::u16string recorded = mapping->GetFileName().substr(0, kPathLength - 1);
      char16_t folderName[kPathLength] = {};
      DFile::GetLastFolderName(recorded.c_str(), folderName);
      int64_t size = 0, time = 0;
      RecordedSizeAndTime(*mapping, size, time);
      if (relinked.count(recorded) != 0) {
        LogMessageW(u"%s already found", recorded.c_str());
      } else if (recorded.find(u"Omf Master-Mob multiple") == std::u16string::npos) {
        const std::u16string name = NameOf(recorded);
        std::u16string found;
        if (DFile::Exists(recorded.c_str()) && MatchMediaFile(recorded.c_str(), arguments.checkSize,
                                                              arguments.checkTime, arguments.checkFolder, size, time,
                                                              folderName)) {
          found = recorded;
        }
        // The media folders: with size, time and folder; without the folder; then only
        // what the caller asks to be checked.
        for (int pass = 0; found.empty() && manager && pass < 3; ++pass) {
          MediaFileIdentity identity;
          identity.name = name;
          const bool withSize = pass < 2 || arguments.checkSize;
          const bool withTime = pass < 2 || arguments.checkTime;
          const bool withFolder = folderName[0] != 0 && (pass == 0 || (pass == 2 && arguments.checkFolder));
          if ((withSize && size != 0) || (withTime && time != 0)) {
            identity.kind = MediaFileIdentity::kSizeAndTime;
            if (withSize) {
              identity.words[0] = static_cast<uint32_t>(uint64_t(size));
              identity.words[1] = static_cast<uint32_t>(uint64_t(size) >> 32);
            }
            if (withTime) {
              identity.words[2] = static_cast<uint32_t>(uint64_t(time));
              identity.words[3] = static_cast<uint32_t>(uint64_t(time) >> 32);
            }
          }
          if (withFolder) {
            identity.kind |= MediaFileIdentity::kParentFolder;
            identity.parentName = folderName;
          }
          if (manager->FindFileInMediaFolders(identity)) found = identity.foundPath;
        }
        for (const std::u16string& folder : chosenFolders) {
          if (!found.empty()) break;
          const std::u16string candidate = folder + name;
          if (DFile::Exists(candidate.c_str()) &&
              MatchMediaFile(candidate.c_str(), arguments.checkSize, arguments.checkTime, arguments.checkFolder, size,
                             time, folderName)) {
            found = candidate;
          }
        }
        if (found.empty() && arguments.allowPrompt != nullptr && *arguments.allowPrompt != 0) {
          const std::u16string title = plat::FormatWString(u"Please locate: %s", name.c_str());
          std::u16string chosen;
          FolderChooser* chooser = FolderChooser::Get();
          if (chooser != nullptr &&
              chooser->ChooseFolder(title.c_str(), FolderOf(recorded).c_str(), arguments.parentWindow, chosen)) {
            AddTrailingBackslash(chosen);
            chosenFolders.push_back(chosen);
            const std::u16string candidate = chosen + name;
            if (DFile::Exists(candidate.c_str())) found = candidate;
          } else {
            *arguments.allowPrompt = 0;
          }
        }
        if (!found.empty() && manager) {
          MediaFileIdentity identity;
          identity.name = NameOf(found);
          bool attached = false;
          if (guid.GetKind() == MediaGuid::kKindForeign && EndsWithOmf(found)) {
            attached = manager->ImportOmfFile(found.c_str(), true, identity).tookMasterMob;
          } else {
            attached = static_cast<bool>(manager->GetMediaForFile(found.c_str(), identity, &guid, 1, true));
          }
          if (attached) {
            ++count;
            relinked.insert(recorded);
          }
        }
      }
    }
    if (progress) {
      progress->SetProgressPosition(++done);
      if (progress->IsCancelRequested() && UserYesNo(u"Cancel Media Relink ?")) break;
    }
  }
  return count;
}

// Selection by region -----------------------------------------------------------------------

void EditEngine::DeselectAllClips() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    track->ClearSelectedClips();
  }
}

bool EditEngine::SelectRegion(const SAMPLE64& start, const SAMPLE64& end, int32_t belowLayer, int32_t aboveLayer,
                              bool inside, bool topLayerOnly) {
  const uint8_t insideFlag = inside ? 1 : 0;
  ClipRegion region;
  region.start = start;
  region.end = end;
  region.firstRow = 0;
  region.firstRowLayer = belowLayer;
  region.lastRow = 10000;
  region.lastRowLayer = aboveLayer;
  region.inside = &insideFlag;
  region.byEditList = topLayerOnly ? 1 : 0;
  return SelectRegion(region);
}

bool EditEngine::SelectRegion(const ClipRegion& region) {
  LogMessage("EditEngine::SelectRegion %s %s", plat::Utf16ToUtf8(region.start.ToString()).c_str(),
             plat::Utf16ToUtf8(region.end.ToString()).c_str());
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> rows = region.displayedOnly ? Current().displayedTracks : Current().tracks;
  if (region.setRange) {
    if (region.start == region.end) {
      EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn, 0);
      DeselectAllClips();
      return true;
    }
    AutoLockCS range(m_rangeLock);
    const bool ordered = region.start <= region.end;
    EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeFrom,
                               (ordered ? region.start : region.end).GetPtu());
    EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeTo,
                               (ordered ? region.end : region.start).GetPtu());
    EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn, 2);
  }
  const bool inside = region.inside == nullptr || *region.inside != 0;
  int32_t row = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = rows->GetFirst(position); position; track = rows->GetNext(position), ++row) {
    if (row < region.firstRow || row > region.lastRow) {
      track->ClearSelectedClips();
      continue;
    }
    const int32_t below = row == region.firstRow ? region.firstRowLayer : -1;
    const int32_t above = row == region.lastRow ? region.lastRowLayer : -1;
    track->SelectTracksRegion(region.start, region.end, below, above, inside, region.byEditList != 0, false);
  }
  return true;
}
