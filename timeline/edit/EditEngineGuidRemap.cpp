// New media identities for the clips of the project and of the clipboard.
#include <cstring>
#include <map>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VSound.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"

namespace {

/// Gives the clip the replacement of its identity when the map names it.
bool RemapClip(const Ptr<VClip>& clip, const std::map<MediaGuid, MediaGuid>& map) {
  const auto it = map.find(clip->GetMediaGuid());
  if (it == map.end()) return false;
  if (SimpleClip* simple = dynamic_cast<SimpleClip*>(clip.get())) {
    Ptr<VSound> sound;
    if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
      const Ptr<VMedia> media = store->GetMediaFromGuid(it->second, nullptr, false);
      if (dynamic_cast<VSound*>(media.get()) != nullptr) sound = PtrCast<VSound>(media);
    }
    // Without the new medium at hand the clip waits offline under its new identity.
    simple->SetSound(sound);
    if (!sound) simple->SetStoredMediaGuid(it->second);
    return true;
  }
  if (VideoClip* video = dynamic_cast<VideoClip*>(clip.get())) {
    video->SetMediaGuid(it->second);
    return true;
  }
  return false;
}

}  // namespace

bool EditEngine::UpdateMediaGuidsInProject(const std::map<MediaGuid, MediaGuid>& map) {
  FunctionTimer timer("UMediaGuids");
  AutoLockCS lock(m_lock);
  if (map.empty()) return false;
  ForEachClip([&map](const Ptr<VClip>& clip) { return RemapClip(clip, map); }, false, true, false, 0);
  // Positions taken in any edit list before now are stale.
  ForEachTrack([](const Ptr<VTrack>& track) {
    if (const Ptr<EditList> list = track->GetEditList()) list->RaiseChangeCount();
  });
  Current().modified = 1;
  return true;
}

bool EditEngine::UpdateMediaGuidsInClipboard(const std::map<MediaGuid, MediaGuid>& map) {
  FunctionTimer timer("EditEngine::UpdateMediaGuidsInClipboard");
  AutoLockCS lock(m_lock);
  if (map.empty()) return false;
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
    for (const Ptr<VClip>& clip : clips) changed = RemapClip(clip, map) || changed;
    if (changed) list->SettleLayers(0);
  }
  FreeClipboardGhostBuffers();
  return true;
}
