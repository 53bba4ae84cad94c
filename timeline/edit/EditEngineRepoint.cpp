// Clips and the files behind their media: pointing clips at the media of another file,
// the mapping of every media identity of the project to its file, and the media files
// that share a name in different folders.
//
// A clip is pointed at new media only when that media plays it as before: the same
// kind of media, the channel the clip plays, and the whole stretch from the clip's
// offset to its end. A clip the media cannot play so keeps its own, and the user is
// told how many did.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

constexpr int32_t kChangeMediaAction = 258;
constexpr int32_t kCacheResetView = 1;
constexpr int kPathLength = 260;
constexpr std::size_t kMappingPathLength = 512;

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

/// The lower-case extension of the file's name, with its dot; empty when none.
std::u16string LowerExtension(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return std::u16string();
  return Lower(path.substr(dot));
}

/// Whether `media` plays `clip` as its own media does: the channel it plays is there,
/// and so is the whole stretch from its offset to its end (measured on a copy that
/// plays the new media).
bool MediaHoldsClip(const Ptr<VClip>& clip, const Ptr<VMedia>& media) {
  Ptr<VClip> trial = clip->Clone();
  if (SimpleClip* audio = dynamic_cast<SimpleClip*>(trial.get())) {
    const Ptr<VSound> sound = AsSound(media);
    if (!sound || clip->GetChannel() < 0 || clip->GetChannel() >= sound->GetNumChannels()) return false;
    audio->SetSound(sound);
  } else if (VideoClip* video = dynamic_cast<VideoClip*>(trial.get())) {
    const Ptr<VVideoSource> source = AsVideoSource(media);
    if (!source) return false;
    video->SetVideoSource(source);
  } else {
    return false;
  }
  const int64_t offset = trial->GetStoredSourceOffset().GetPtu();
  return offset >= 0 && offset + trial->GetDuration().GetPtu() <= trial->OriginalDuration().GetPtu();
}

struct ChangeMediaRecord {
  Ptr<VMedia> media;
  bool match = false;
  std::set<MediaGuid> guids;
  int32_t refused = 0;
};

bool ChangeMediaOfClip(const Ptr<VClip>& clip, ChangeMediaRecord& record) {
  if (!record.media) return false;
  if (clip->GetMediaType() != record.media->GetMediaType()) return false;
  if (record.match && record.guids.count(clip->GetMediaGuid()) == 0) return false;
  SimpleClip* audio = dynamic_cast<SimpleClip*>(clip.get());
  VideoClip* video = dynamic_cast<VideoClip*>(clip.get());
  if (audio == nullptr && video == nullptr) return true;  // not a clip on media of its own
  if (!MediaHoldsClip(clip, record.media)) {
    ++record.refused;
    return false;
  }
  if (audio != nullptr) {
    audio->SetSound(AsSound(record.media));
    audio->SetComponent(Ptr<VObject>());  // the new sound's channel profile comes with it
  } else {
    video->SetVideoSource(AsVideoSource(record.media));
    SetDefaultColour(*clip);
  }
  return true;
}

thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
bool GatherClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_clips != nullptr && clip) t_clips->push_back(clip);
  return false;
}

}  // namespace

bool EditEngine::ChangeMediaOfClips(bool allMatching) {
  if (!CheckSelectedTracksEditable()) return true;
  char16_t chosen[kPathLength] = {};
  if (!UserFileDialog(chosen, u"Choose new media file")) return false;
  chosen[kPathLength - 1] = 0;
  const std::u16string path(chosen);
  const std::u16string extension = LowerExtension(path);
  Ptr<VMedia> media;
  if (extension == u".wav" || extension == u".aiff" || extension == u".aif" || extension == u".bwf") {
    media = ImportExternalAudioFileUsingContext(path.c_str(), nullptr, nullptr, false, true);
  } else if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
    MediaFileIdentity identity;
    media = store->GetMediaForFile(path.c_str(), identity, nullptr, 1, false);
  }
  if (!media) {
    UserWarning(u"Could not create media for %s", path.c_str());
    return false;
  }
  return ChangeMediaOfClips(allMatching, media, false);
}

bool EditEngine::ChangeMediaOfClips(bool allMatching, const Ptr<VMedia>& media, bool guard) {
  if (!media) return false;
  ChangeMediaRecord record;
  record.media = media;
  record.match = allMatching;
  {
    AutoLockCS lock(m_lock);
    if (guard && !CheckSelectedTracksEditable()) return true;
    CreateUndo(kChangeMediaAction);
    const auto change = [&record](const Ptr<VClip>& clip) { return ChangeMediaOfClip(clip, record); };
    if (allMatching) {
      ForEachSelectedClip(
          true, true,
          [&record](const Ptr<VClip>& clip) {
            record.guids.insert(clip->GetMediaGuid());
            return false;
          },
          true, false, false, 0);
      // Every clip on those media, selected or not, on the tracks that are not safe.
      const Ptr<TrackList> tracks = GetTracks();
      TrackList::Position position;
      for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position;
           track = tracks->GetNext(position)) {
        if (!track || track->IsSafe()) continue;
        std::vector<Ptr<VClip>> clips;
        t_clips = &clips;
        track->ForEachClip(&GatherClip, 0, 0);
        t_clips = nullptr;
        bool changed = false;
        for (const Ptr<VClip>& clip : clips) changed = change(clip) || changed;
        if (!changed) continue;
        track->CalculatePlaylist();
        track->ResetCache(kCacheResetView, 0, 0, 0);
      }
    } else {
      const int32_t type = media->GetMediaType();
      ForEachSelectedClip(type == 1, type == 0, change, true, true, false, kCacheResetView);
    }
  }
  if (record.refused > 0) {
    UserWarning(u"%d clips kept their media: the new media lacks the channel they play or is shorter than they need",
                record.refused);
  }
  RequestDisplayUpdate(kAllDisplay, allMatching);
  return true;
}

bool EditEngine::HasProjectInfo() { return static_cast<bool>(GetProjectInfo()); }

bool EditEngine::BuildImportFilesMapping(int32_t filter, const Ptr<ImportFileTree>& mapping,
                                         const Ptr<ImportFileTree>& known) {
  if (!mapping) return false;
  AutoLockCS lock(m_lock);
  // Only read: no clip changes, so no track's cache is disturbed.
  ForEachClip(
      [&](const Ptr<VClip>& clip) {
        if (filter != -1 && clip->GetMediaType() != filter) return false;
        const Ptr<VMedia> clipMedia = clip->GetMedia();
        const MediaGuid guid = clip->GetMediaGuid();
        Ptr<ImportFilesMapping> key(new ImportFilesMapping());
        key->SetGuid(guid);
        ImportFileTree::Position at;
        if (clipMedia) {
          char16_t path[kPathLength] = {};
          if (!clipMedia->GetFilename(path)) return false;
          path[kPathLength - 1] = 0;
          if (path[0] == 0 || MediaGuid::IsMediaGuidFileName(path)) return false;
          if (mapping->Find(key, at)) return false;
          std::u16string text(path);
          if (text.size() > kMappingPathLength) text.resize(kMappingPathLength);
          Ptr<ImportFilesMapping> entry(new ImportFilesMapping(guid, text, std::string()));
          entry->SetFileSizeAndTime(clipMedia->GetFileLength(), static_cast<int64_t>(clipMedia->GetLastWriteTime()));
          mapping->Insert(entry);
        } else if (guid.IsValid() && known && !mapping->Find(key, at)) {
          ImportFileTree::Position there;
          if (known->Find(key, there)) mapping->Insert(ImportFileTree::GetAt(there));
        }
        return false;
      },
      false, false, false, 0);
  return true;
}

int32_t EditEngine::CountDuplicateFileNames(std::map<std::u16string, std::set<std::u16string>>& names) {
  Ptr<ImportFileTree> mapping(new ImportFileTree());
  BuildImportFilesMapping(-1, mapping, Ptr<ImportFileTree>());
  ImportFileTree::Position position;
  for (Ptr<ImportFilesMapping> entry = mapping->GetFirst(position); position; entry = mapping->GetNext(position)) {
    const std::u16string path = Lower(entry->GetFileName());
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    auto it = names.find(name);
    if (it == names.end()) {
      names[name].insert(path);
    } else if (it->second.insert(path).second) {
      LogMessageW(u"Duplicate found!: %s", path.c_str());
    }
  }
  return static_cast<int32_t>(
      std::count_if(names.begin(), names.end(), [](const auto& entry) { return entry.second.size() > 1; }));
}
