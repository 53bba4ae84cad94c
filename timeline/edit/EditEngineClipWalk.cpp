// The clip walk of the engine's edits (ClipWalk): the clips of the selection or at a
// time, their linked partners and the members of their master groups.
#include <cstring>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "base/VException.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/VClip.h"

namespace {

const SDebug& GroupEditingFlag() {
  static SDebug flag("Groupediting", "editing");
  return flag;
}

// Layer counter value for a track whose top clip has not been looked up yet. It has to differ from
// negative values, which mean that the layers are used up.
constexpr int32_t kNotStarted = 999999;

}  // namespace

// Holds the engine's lock from construction to destruction, so a caller can edit clips between
// First and Next without another holder of the lock changing the tracks. First has to run before
// Next, because it takes the track list and decides how clips are looked up.
ClipWalk::ClipWalk(EditEngine& engine, const ClipWalkOptions& options) : m_engine(engine), m_options(options) {
  m_engine.GetLock().Lock();
}

ClipWalk::~ClipWalk() { m_engine.GetLock().Unlock(); }

Ptr<VClip> ClipWalk::First() { return m_engine.GetFirstClip(*this); }
Ptr<VClip> ClipWalk::Next() { return m_engine.GetNextClip(*this); }

// Decides between the clips at a time and the selected clips. Without a defined time the selection
// is walked; forceTime puts the time above everything else; otherwise the time counts only while
// no range is on and no track has selected clips.
bool EditEngine::UseTimeLookup(const ClipWalk& walk) {
  if (walk.m_options.time.IsUndefined()) return false;
  if (walk.m_options.forceTime) return true;
  return !IsRangeOn() && !AnyTrackHasSelectedClips();
}

// Keeps the walk's track and clipboard list in step: both are found by the same position. A
// position past the end gives a null pointer, so users of the clipboard list have to test it, as
// there may be fewer lists than tracks.
void EditEngine::PointWalkAt(ClipWalk& walk, std::size_t index) {
  walk.m_track = index < walk.m_tracks.size() ? walk.m_tracks[index] : Ptr<VTrack>();
  if (walk.m_options.wantClipboard) {
    walk.m_clipboardList = index < walk.m_clipboard.size() ? walk.m_clipboard[index] : Ptr<EditList>();
  }
}

void EditEngine::LeaveWalkTrack(ClipWalk& walk) {
  // Has to come before the cursor moves, while m_track still points at the track being left.
  if (walk.m_options.deselectAfterTrack && walk.m_track) walk.m_track->ClearSelectedClips();
  ++walk.m_trackCursor;
  PointWalkAt(walk, walk.m_trackCursor);
  walk.m_selected.clear();
  walk.m_selectedCursor = -1;
  walk.m_layerCounter = kNotStarted;
}

// Gives the next clip that can be handed out directly, or null once the cursor is past the last
// track. Linked clips are only noted here, in m_seenLinks, and are handed out later by
// NextPendingLinkedClip. The cursors in the walk let each call resume where the last one stopped.
Ptr<VClip> EditEngine::VisitWalkTracks(ClipWalk& walk) {
  const ClipWalkOptions& o = walk.m_options;
  while (walk.m_trackCursor < walk.m_tracks.size()) {
    const Ptr<VTrack>& track = walk.m_tracks[walk.m_trackCursor];
    if ((!o.includeSafe && track->IsSafe()) || (o.selectedTracksOnly && !track->IsSelected())) {
      LeaveWalkTrack(walk);
      continue;
    }
    Ptr<VClip> candidate;
    bool finished = false;
    if (walk.m_byTime) {
      if (m_editAllLayers == 0) {
        // In this mode a track yields at most its top clip, so it is finished in the same pass
        // that finds the candidate.
        candidate = track->GetTopLayeredClip(o.time);
        finished = true;
      } else if (m_editAllLayers == 1) {
        if (walk.m_layerCounter < 0) {
          finished = true;
        } else if (walk.m_layerCounter == kNotStarted) {
          candidate = track->GetTopLayeredClip(o.time);
          if (!candidate) {
            finished = true;
          } else {
            // The search goes on below the top clip. A top clip on layer 3 sets the counter to 2;
            // later calls try layers 2, 1 and 0, and the counter then stands at -1, which ends the
            // track.
            walk.m_layerCounter = candidate->GetLayer() - 1;
          }
        } else {
          while (walk.m_layerCounter >= 0 && !candidate) {
            // The counter drops even when the layer has no clip at the time, so gaps between
            // layers are stepped over and the loop ends.
            candidate = track->GetClipAtTime(o.time, walk.m_layerCounter--);
          }
          finished = !candidate;
        }
      } else {
        // For other values of m_editAllLayers a walk by time finds no clips.
        finished = true;
      }
    } else {
      if (walk.m_selectedCursor == -1 && walk.m_selected.empty()) {
        // The selection as the walk arrives on the track: an edit that changes the
        // selection while it walks still visits every clip that was selected.
        const Ptr<ClipList> selected = track->GetSelectedClips();
        ClipList::Position position;
        for (Ptr<VClip> c = selected->GetFirst(position); position; c = selected->GetNext(position)) {
          walk.m_selected.push_back(c);
        }
      }
      if (walk.m_selected.empty()) {
        finished = true;
      } else if (++walk.m_selectedCursor >= static_cast<int32_t>(walk.m_selected.size())) {
        walk.m_selectedCursor = -1;
        walk.m_selected.clear();
        finished = true;
      } else {
        candidate = walk.m_selected[walk.m_selectedCursor];
      }
    }
    if (!candidate) {
      if (finished) LeaveWalkTrack(walk);
      continue;
    }
    if (o.followLinks) {
      const int32_t link = candidate->GetLinkGroup();
      if (std::strcmp(candidate->GetClassName(), "GroupClip") == 0) {
        if (const Ptr<MasterGroup> master = static_cast<GroupClip*>(candidate.get())->GetMasterGroup()) {
          // Marks the clip as handed out, so that NextUnvisited does not return it again when the
          // master groups are gone through at the end.
          master->MarkVisited(static_cast<GroupClip*>(candidate.get()));
        }
      } else if (link != 0) {
        walk.m_currentLink = link;
        walk.m_seenLinks.insert(link);
      }
      // An ordinary linked clip has just been noted above and is held back every time. A group
      // clip does not note its own link, so it is held back only if another clip has already
      // brought that link up.
      if (link != 0 && walk.m_seenLinks.count(link) != 0) {
        // A linked clip comes back with its partners, after the tracks.
        if (finished) LeaveWalkTrack(walk);
        continue;
      }
    }
    if (finished) {
      // The track is done: the next call moves on (without deselecting it).
      walk.m_selected.clear();
      walk.m_selectedCursor = -1;
      walk.m_layerCounter = kNotStarted;
    }
    return candidate;
  }
  return Ptr<VClip>();
}

// Resets the walk and returns its first clip. The range is applied before UseTimeLookup is asked,
// because that decision depends on the range and on which clips are selected.
Ptr<VClip> EditEngine::GetFirstClip(ClipWalk& walk) {
  AutoLockCS lock(m_lock);
  EditRange range;
  bool haveRange = false;
  if (walk.m_options.range != nullptr) {
    range = *walk.m_options.range;
    haveRange = true;
  } else {
    haveRange = GetRange(range, GetCurrentTime());
  }
  if (haveRange && range.on == 1) {
    ApplyOpenRange(&range, walk.m_options.inside);
  } else if (haveRange && range.on == 2) {
    RestrictSelectionToRange(walk.m_options.inside, &range);
  }
  walk.m_currentLink = 0;
  walk.m_seenLinks.clear();
  walk.m_pending.clear();
  walk.m_selected.clear();
  walk.m_selectedCursor = -1;
  walk.m_layerCounter = kNotStarted;
  walk.m_byTime = UseTimeLookup(walk);
  walk.m_tracks.clear();
  walk.m_clipboard.clear();
  // The tracks are copied, so the cursor and the index checks refer to one fixed list for the
  // whole walk, even if an edit changes the project's tracks.
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    walk.m_tracks.push_back(track);
  }
  if (walk.m_options.wantClipboard) {
    VList<Ptr<EditList>>::Position at;
    for (Ptr<EditList> list = m_clipboard.GetFirst(at); at; list = m_clipboard.GetNext(at)) {
      walk.m_clipboard.push_back(list);
    }
  }
  walk.m_trackCursor = 0;
  PointWalkAt(walk, 0);
  if (const Ptr<VClip> clip = VisitWalkTracks(walk)) {
    GroupEditingFlag().Debug("Get First %s on track %d. link = %d", clip->GetClassName(),
                             walk.m_track->GetTrackNumber(), walk.m_currentLink);
    return clip;
  }
  // Reached when the tracks gave no clip directly, for example because all the clips found were
  // linked and held back.
  return NextPendingLinkedClip(walk);
}

// Continues in a fixed order: the remaining clips of the tracks, then the linked clips held back,
// then the group clips not visited yet. Null marks the end of the walk.
Ptr<VClip> EditEngine::GetNextClip(ClipWalk& walk) {
  // The lookup rule stays as First decided it: an edit that selects clips while it
  // walks does not turn a walk by time into a walk over the selection half-way.
  AutoLockCS lock(m_lock);
  if (walk.m_trackCursor < walk.m_tracks.size()) {
    if (walk.m_selectedCursor == -1 && walk.m_layerCounter == kNotStarted) {
      ++walk.m_trackCursor;
      walk.m_selected.clear();
    }
    PointWalkAt(walk, walk.m_trackCursor);
    if (const Ptr<VClip> clip = VisitWalkTracks(walk)) {
      GroupEditingFlag().Debug("Get Next %s on track %d", clip->GetClassName(), walk.m_track->GetTrackNumber());
      return clip;
    }
  }
  if (const Ptr<VClip> clip = NextPendingLinkedClip(walk)) return clip;
  // Master groups belong to following links, so a walk without that option ends here and leaves
  // the groups untouched.
  if (!walk.m_options.followLinks) return Ptr<VClip>();
  const Ptr<VList<Ptr<MasterGroup>>> masters = m_masterGroups;
  const int32_t count = masters ? masters->GetCount() : 0;
  if (!walk.m_currentMaster) {
    // A negative cursor means that no master group was started, so the search begins at group 0.
    walk.m_masterCursor = walk.m_masterCursor < 0 ? 0 : walk.m_masterCursor + 1;
    walk.m_currentMaster = walk.m_masterCursor < count ? (*masters)[walk.m_masterCursor] : Ptr<MasterGroup>();
  }
  while (walk.m_currentMaster) {
    Ptr<GroupClip> clip;
    // The group stays current between calls, so its remaining members are handed out one per call
    // before the next group is tried.
    const int32_t index = walk.m_currentMaster->NextUnvisited(clip);
    if (index == -1 || !clip) {
      ++walk.m_masterCursor;
      walk.m_currentMaster = walk.m_masterCursor < count ? (*masters)[walk.m_masterCursor] : Ptr<MasterGroup>();
      continue;
    }
    // PointWalkAt would answer a position past the end with a null track; here it is raised as an
    // error instead.
    if (index < 0 || index >= static_cast<int32_t>(walk.m_tracks.size())) {
      ORVIX_THROW_NONFATAL(u"Index out of range in VList::operator[]");
    }
    PointWalkAt(walk, static_cast<std::size_t>(index));
    GroupEditingFlag().Debug("Get Next %s from a mastergroup on track %d", clip->GetClassName(), index);
    return Ptr<VClip>(clip);
  }
  // Done only after the last group has run out, since tidying rebuilds the very list that
  // m_masterCursor counts through.
  TidyMasterGroups();
  walk.m_seenLinks.clear();
  walk.m_pending.clear();
  return Ptr<VClip>();
}

// Turns the noted link groups into a queue on the first call after the tracks are done, then hands
// out one clip per call, with the walk pointed at that clip's own track.
Ptr<VClip> EditEngine::NextPendingLinkedClip(ClipWalk& walk) {
  if (!walk.m_seenLinks.empty()) {
    walk.m_pending.clear();
    CollectLinkedClips(walk);
    // An empty set keeps later calls from collecting again and queuing the same clips twice.
    walk.m_seenLinks.clear();
  }
  if (walk.m_pending.empty()) return Ptr<VClip>();
  const Ptr<VClip> clip = walk.m_pending.front();
  walk.m_pending.pop_front();
  const int32_t index = clip->GetTrackIndex();
  if (index < 0 || index >= static_cast<int32_t>(walk.m_tracks.size())) {
    ORVIX_THROW_NONFATAL(u"Index out of range in VList::operator[]");
  }
  PointWalkAt(walk, static_cast<std::size_t>(index));
  return clip;
}

// Queues the clips whose link was noted, track by track and layer by layer. The search covers all
// tracks of the walk, including those skipped as safe or not selected, so a partner there is
// handed out too. If link 7 was noted on track 0 and has a partner on track 1, both are queued,
// track 0 first.
void EditEngine::CollectLinkedClips(ClipWalk& walk) {
  for (const Ptr<VTrack>& track : walk.m_tracks) {
    const Ptr<EditList> list = track->GetEditList();
    if (!list) continue;
    const int32_t layers = list->GetLayerCount();
    for (int32_t layer = 0; layer < layers; ++layer) {
      // The row is copied under the list's lock and sorted out after its release, which keeps the
      // logging outside that lock.
      std::vector<Ptr<VClip>> clips;
      {
        AutoLockCS listLock(list->GetLock());
        const Ptr<EditList::Layer> row = list->GetLayer(layer);
        if (!row) continue;
        EditList::Layer::Position position;
        for (Ptr<VClip> clip = row->GetFirst(position); position; clip = row->GetNext(position)) clips.push_back(clip);
      }
      for (const Ptr<VClip>& clip : clips) {
        const int32_t link = clip->GetLinkGroup();
        const char16_t* name = clip->GetName();
        if (link == 0 || walk.m_seenLinks.count(link) == 0) {
          GroupEditingFlag().DebugW(u"SKIP %d[%s] :layer %d id %d rem %d", track->GetTrackNumber(),
                                    name == nullptr ? u"" : name, layer, link, 0);
          continue;
        }
        GroupEditingFlag().DebugW(u"GetNextLinked %d[%s] :layer %d id %d rem %d", track->GetTrackNumber(),
                                  name == nullptr ? u"" : name, layer, link, 0);
        walk.m_pending.push_back(clip);
      }
    }
  }
  walk.m_currentLink = 0;
}

// Rebuilds the list of master groups: groups split off from existing ones are added and groups
// without clips are dropped.
void EditEngine::TidyMasterGroups() {
  AutoLockCS lock(m_lock);
  const Ptr<VList<Ptr<MasterGroup>>> masters = m_masterGroups;
  if (!masters) return;
  std::vector<Ptr<MasterGroup>> kept;
  std::vector<Ptr<MasterGroup>> queue;
  VList<Ptr<MasterGroup>>::Position position;
  for (Ptr<MasterGroup> g = masters->GetFirst(position); position; g = masters->GetNext(position)) queue.push_back(g);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    // Held by a copied pointer, not a reference, because push_back in the next step can move the
    // queue's storage. Counting by index also lets the loop reach the groups added on the way,
    // which are then asked for split groups of their own.
    const Ptr<MasterGroup> group = queue[i];
    if (const Ptr<MasterGroup> split = group->TakeCloneGroup()) queue.push_back(split);
    if (group->GetClipCount() > 0) kept.push_back(group);
  }
  // The same list object is refilled, so those who hold a pointer to it see the new contents.
  masters->RemoveAll();
  for (const Ptr<MasterGroup>& g : kept) masters->AddTail(g);
}

// Runs a whole walk before the caller edits anything, and keeps the track and clipboard list that
// belonged to each clip. The walk's own hold on the lock ends on return, so a caller that needs
// the result to stay in step with the tracks has to hold the lock itself.
std::vector<WalkedClip> GatherClipWalk(EditEngine& engine, const ClipWalkOptions& options) {
  std::vector<WalkedClip> clips;
  ClipWalk walk(engine, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    clips.push_back({clip, walk.GetTrack(), walk.GetClipboardList()});
  }
  return clips;
}
