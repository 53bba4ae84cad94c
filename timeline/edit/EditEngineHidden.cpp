// Hidden clips: the clips a track's playlist never plays, because clips on higher
// layers cover them completely, go. A clip that a cross-fade or dissolve in the
// playlist still reads (through nested fades too) stays, and so does a transparent
// clip, which no playlist ever shows.
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/EditList.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VClipFade.h"

namespace {

constexpr int32_t kRemoveHiddenAction = 257;
constexpr uint32_t kRedraw = 1;
constexpr int32_t kCacheResetView = 1;

bool IsFadeClip(VClip& clip) {
  const int32_t type = clip.GetClipType();
  return type == kClipTypeDissolve || type == kClipTypeAudioCrossfade;
}

/// Tags the clips a dissolve or cross-fade reads, and theirs when they are fades
/// themselves; false (logged) for any other clip.
bool TagAllSourceClipsOfDissolve(const Ptr<VClip>& clip) {
  if (!clip || !IsFadeClip(*clip)) {
    LogMessage("TagAllSourceClipsOfDissolve: Not a dissolve clip");
    return false;
  }
  // Nested fades are followed with a list of their own rather than by recursion.
  std::vector<Ptr<VClip>> pending{clip};
  while (!pending.empty()) {
    const Ptr<VClip> fade = pending.back();
    pending.pop_back();
    VClipFade* sources = dynamic_cast<VClipFade*>(fade.get());
    if (sources == nullptr) continue;
    for (const Ptr<VClip>& source : {sources->GetFromClip(), sources->GetToClip()}) {
      if (!source || source->IsTagged()) continue;
      source->SetTagged(true);
      if (IsFadeClip(*source)) pending.push_back(source);
    }
  }
  return true;
}

void TagVisibleClip(const Ptr<PlaylistClip>& entry, intptr_t, intptr_t) {
  const Ptr<VClip>& clip = entry ? entry->GetClip() : Ptr<VClip>();
  if (!clip) return;
  clip->SetTagged(true);
  if (IsFadeClip(*clip)) TagAllSourceClipsOfDissolve(clip);
}

/// A transparent clip is never in a playlist (the clips beneath play through it), so
/// the playlist cannot tell whether it is covered; it stays.
bool TagTransparentClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (!clip || !clip->IsTransparent()) return false;
  clip->SetTagged(true);
  return true;
}

}  // namespace

bool EditEngine::RemoveHiddenClips() {
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return true;
    CreateUndo(kRemoveHiddenAction);
    const auto clearTags = [this] {
      ForEachClip([](const Ptr<VClip>& clip) { return ClearTagVisitor(clip); }, false, false, false, kCacheResetView);
    };
    clearTags();
    const Ptr<TrackList> tracks = GetTracks();
    TrackList::Position position;
    for (Ptr<VTrack> track = tracks ? tracks->GetFirst(position) : Ptr<VTrack>(); position;
         track = tracks->GetNext(position)) {
      if (!track || track->IsSafe()) continue;
      const Ptr<EditList> list = track->GetEditList();
      if (!list) continue;
      AutoLockCS listLock(list->GetLock());
      // The playlist is made from the clips as they are now: one left stale by an
      // earlier edit would not show every clip that plays, and those would go.
      track->CalculatePlaylist();
      const Ptr<SimplePlaylist> playlist = track->GetPlaylist();
      if (!playlist) continue;
      playlist->ForEachEntry(&TagVisibleClip, 0, 0);
      list->ForEachClip(&TagTransparentClip, 0, 0);
      list->RemoveUntaggedClips();
      list->SettleLayers(0);
      track->CalculatePlaylist();
      // The selection keeps only clips that are still on the track.
      const Ptr<ClipList> selected = track->GetSelectedClips();
      std::vector<Ptr<VClip>> kept;
      ClipList::Position at;
      for (Ptr<VClip> clip = selected->GetFirst(at); at; clip = selected->GetNext(at)) {
        if (clip && clip->IsTagged()) kept.push_back(clip);
      }
      if (static_cast<int32_t>(kept.size()) != selected->GetCount()) {
        selected->RemoveAll();
        for (const Ptr<VClip>& clip : kept) selected->AddTail(clip);
      }
    }
    clearTags();
  }
  RequestDisplayUpdate(kRedraw, false);
  return true;
}
