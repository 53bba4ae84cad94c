// Walks over the clips of the current project, the tagged-clip selection and the edit
// range as the studio model holds it.
#include <map>
#include <utility>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

// Goes over the clips of every track in the current project while holding the engine's lock.
// Visitors are plain functions run track by track; a track whose visit returns true can have its
// playlist recalculated, and the display is asked to update once at the end. Collecting link
// groups uses the same track visit and passes its result map through a thread-local pointer, while
// selecting tagged clips steps through each edit list by position.
bool EditEngine::ForEachClip(VTrack::ClipFunction visit, int32_t a, int32_t b, bool recalculate, bool notify) {
  if (visit == nullptr) return false;
  AutoLockCS lock(m_lock);
  bool any = false;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (!track->ForEachClip(visit, a, b)) continue;
    any = true;
    if (recalculate) track->CalculatePlaylist();
  }
  if (any && notify) RequestDisplayUpdate(0xFFFFFFFFu, false);
  return any;
}

bool EditEngine::SelectTaggedClips() {
  AutoLockCS lock(m_lock);
  FunctionTimer timer("EditEngine::SelectTaggedClips");
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    const Ptr<ClipList> selected = track->GetSelectedClips();
    selected->RemoveAll();
    const Ptr<EditList> list = track->GetEditList();
    if (!list) continue;
    int32_t changeCount = 0;
    EditList::EventPosition at;
    const Ptr<VClip> first = list->GetFirstClipFrom(SAMPLE64(int64_t(0)), &changeCount, nullptr, &at);
    for (Ptr<VClip> clip = first; clip;) {
      if (clip->IsTagged()) {
        clip->SetSelected(true);
        selected->AddTail(clip);
      }
      // The position is only good for the change count taken with it. If the list has changed, the
      // walk of this track stops and keeps what it has selected so far.
      if (list->GetChangeCount() != changeCount) {
        LogMessage("Error version changed midway");
        break;
      }
      clip = list->GetClipAtPosition(changeCount, &at);
      if (clip.get() == first.get()) break;  // the walk came round to the first clip
    }
  }
  return true;
}

namespace {
// A plain function cannot capture the caller's map, so it is reached through this pointer. Being
// thread-local, it keeps collections on different threads apart.
thread_local std::map<int32_t, std::vector<Ptr<VClip>>>* t_linkGroups = nullptr;
bool CollectLinked(const Ptr<VClip>& clip, int32_t, int32_t) {
  // Link 0 means no link, so such clips join no group.
  if (t_linkGroups != nullptr && clip->GetLinkGroup() != 0) (*t_linkGroups)[clip->GetLinkGroup()].push_back(clip);
  return false;
}
}  // namespace

void EditEngine::CollectLinkGroups(std::map<int32_t, std::vector<Ptr<VClip>>>& groups) {
  groups.clear();
  AutoLockCS lock(m_lock);
  t_linkGroups = &groups;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    track->ForEachClip(&CollectLinked, 0, 0);
  }
  // The map belongs to the caller and may be gone after the return, so the pointer must not
  // outlive this call.
  t_linkGroups = nullptr;
}

bool EditEngine::IsClipPickedUp() { return static_cast<bool>(m_pickedUpClip); }
