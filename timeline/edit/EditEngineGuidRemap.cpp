// New media identities for the clips of the project and of the clipboard.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaTransferMap.h"
#include "media/store/VSound.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"

namespace {

/// The replacement of a clip's media: its identity, and the channel it plays there
/// (-1: the channel it played before).
struct Replacement {
  MediaGuid guid;
  int32_t channel = -1;
};
using ReplacementOf = std::function<bool(const Ptr<VClip>& clip, Replacement& replacement)>;

/// Gives the clip its replacement when `find` names one.
bool RemapClip(const Ptr<VClip>& clip, const ReplacementOf& find) {
  Replacement to;
  if (!find(clip, to)) return false;
  if (SimpleClip* simple = dynamic_cast<SimpleClip*>(clip.get())) {
    Ptr<VSound> sound;
    if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
      const Ptr<VMedia> media = store->GetMediaFromGuid(to.guid, nullptr, false);
      if (dynamic_cast<VSound*>(media.get()) != nullptr) sound = PtrCast<VSound>(media);
    }
    if (to.channel >= 0) simple->SetMediaChannel(int16_t(to.channel));
    // Without the new medium at hand the clip waits offline under its new identity.
    simple->SetSound(sound);
    if (!sound) simple->SetStoredMediaGuid(to.guid);
    return true;
  }
  if (VideoClip* video = dynamic_cast<VideoClip*>(clip.get())) {
    video->SetMediaGuid(to.guid);
    return true;
  }
  return false;
}

ReplacementOf ByIdentity(const std::map<MediaGuid, MediaGuid>& map) {
  return [&map](const Ptr<VClip>& clip, Replacement& to) {
    const auto it = map.find(clip->GetMediaGuid());
    if (it == map.end()) return false;
    to.guid = it->second;
    return true;
  };
}

/// An entry of the clip's own channel first, then one for every channel of its media.
ReplacementOf ByChannel(const MediaTransferMap& map) {
  return [&map](const Ptr<VClip>& clip, Replacement& to) {
    const MediaGuid guid = clip->GetMediaGuid();
    if (const MediaTransferValue* v = map.Find(guid, std::max<int32_t>(clip->GetChannel(), 0))) {
      to.guid = v->guid;
      to.channel = v->channel;
      return true;
    }
    if (const MediaTransferValue* v = map.Find(guid, -1)) {
      to.guid = v->guid;
      return true;
    }
    return false;
  };
}

}  // namespace

bool EditEngine::UpdateMediaGuidsInProject(const std::map<MediaGuid, MediaGuid>& map) {
  if (map.empty()) return false;
  const ReplacementOf find = ByIdentity(map);
  return RemapClipsInProject([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::UpdateMediaGuidsInProject(const MediaTransferMap& map) {
  if (map.IsEmpty()) return false;
  const ReplacementOf find = ByChannel(map);
  return RemapClipsInProject([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::UpdateMediaGuidsInClipboard(const std::map<MediaGuid, MediaGuid>& map) {
  if (map.empty()) return false;
  const ReplacementOf find = ByIdentity(map);
  return RemapClipsInClipboard([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::UpdateMediaGuidsInClipboard(const MediaTransferMap& map) {
  if (map.IsEmpty()) return false;
  const ReplacementOf find = ByChannel(map);
  return RemapClipsInClipboard([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::RemapClipsInProject(const ClipVisitor& remap) {
  FunctionTimer timer("UMediaGuids");
  AutoLockCS lock(m_lock);
  ForEachClip(remap, false, true, false, 0);
  // Positions taken in any edit list before now are stale.
  ForEachTrack([](const Ptr<VTrack>& track) {
    if (const Ptr<EditList> list = track->GetEditList()) list->RaiseChangeCount();
  });
  Current().modified = 1;
  return true;
}

bool EditEngine::RemapClipsInClipboard(const ClipVisitor& remap) {
  FunctionTimer timer("EditEngine::UpdateMediaGuidsInClipboard");
  AutoLockCS lock(m_lock);
  VList<Ptr<EditList>>::Position position;
  for (Ptr<EditList> list = m_clipboard.GetFirst(position); position; list = m_clipboard.GetNext(position)) {
    if (!list) continue;
    bool changed = false;
    std::vector<Ptr<VClip>> clips;
    {
      AutoLockCS listLock(list->GetLock());
      for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
        const Ptr<EditList::Layer> row = list->GetLayer(layer);
        if (!row) continue;
        EditList::Layer::Position walk;
        for (Ptr<VClip> clip = row->GetFirst(walk); walk; clip = row->GetNext(walk)) clips.push_back(clip);
      }
    }
    for (const Ptr<VClip>& clip : clips) changed = remap(clip) || changed;
    if (changed) list->SettleLayers(0);
  }
  FreeClipboardGhostBuffers();
  return true;
}
