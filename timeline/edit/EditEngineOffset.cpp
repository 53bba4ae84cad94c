// Moving the material of tracks in time: opening and closing gaps from a point on,
// splitting at the edges of the range and inserting space of the range's length.
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/store/VContext.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {


// Pairs a clip with the zero-based layer it was found on, which is still needed once the clip has
// been taken off its track.
struct LayeredClip {
  Ptr<VClip> clip;
  int32_t layer = 0;
};

/// Whether `clip` fits among `staying` (the clips left on its layer, in start order)
/// without overlapping one: only the last one starting before it and the first one
/// starting at or after it can.
bool LayerFree(const std::vector<Ptr<VClip>>& staying, const Ptr<VClip>& clip) {
  const SAMPLE64 start = clip->GetStart();
  // The binary search relies on the start order of `staying`. With clips starting at 0, 100 and
  // 200 and a new start of 150, it finds 200, so 200 and 100 are the two tested.
  const auto after = std::lower_bound(staying.begin(), staying.end(), start,
                                      [](const Ptr<VClip>& c, const SAMPLE64& t) { return c->GetStart() < t; });
  if (after != staying.end() && EditList::Overlaps(*after, clip)) return false;
  if (after != staying.begin() && EditList::Overlaps(*(after - 1), clip)) return false;
  return true;
}

}  // namespace

// Works on a local copy, so a range passed in is not altered. Without one, the engine's range at
// the current time is used, and a range whose `on` is not 2 is refused before the selection is
// touched.
bool EditEngine::DeselectClipsOutsideRange(bool inside, const EditRange* given) {
  AutoLockCS lock(m_lock);
  EditRange range;
  if (given != nullptr) {
    range = *given;
  } else if (!GetRange(range, GetCurrentTime())) {
    return false;
  }
  if (range.on != 2) return false;
  return RestrictSelectionToRange(inside, &range);
}

// Moves the clips that start at or after `from` on the selected tracks that are not safe. It makes
// no undo step itself and stops at the first track that refuses.
bool EditEngine::OffsetTracks(const SAMPLE64& from, const SAMPLE64& amount) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return false;
  if (from.IsUndefined() || amount.IsUndefined()) return false;
  // One map serves all the tracks, so a set unlinked while one track is handled is gone for the
  // tracks after it.
  std::map<int32_t, std::vector<Ptr<VClip>>> links;
  CollectLinkGroups(links);
  const Ptr<TrackList> tracks = Current().tracks;
  std::vector<Ptr<VTrack>> targets;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track->IsSelected() && !track->IsSafe()) targets.push_back(track);
  }
  for (const Ptr<VTrack>& track : targets) {
    if (!OffsetRegionOfTrack(track, links, from, amount)) {
      LogMessage("EditEngine::OffsetTracks - OffsetRegionOfTrack returned false");
      return false;
    }
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

// Sorts the clips into moving and staying, settles the links, then takes the moving clips off,
// shifts them and puts them back. A track without an edit list counts as done; a null track
// throws.
bool EditEngine::OffsetRegionOfTrack(const Ptr<VTrack>& track, std::map<int32_t, std::vector<Ptr<VClip>>>& links,
                                     const SAMPLE64& point, const SAMPLE64& delta) {
  AutoLockCS lock(m_lock);
  if (!track) ORVIX_THROW_NONFATAL(u"NULL track was used in Drag Mode");
  const Ptr<EditList> list = track->GetEditList();
  if (!list) return true;
  std::vector<LayeredClip> moving;
  std::vector<std::vector<Ptr<VClip>>> staying;  // per layer, in start order
  {
    // The list's own lock covers only this scan; the later steps work from the two collections.
    AutoLockCS listLock(list->GetLock());
    staying.resize(static_cast<std::size_t>(list->GetLayerCount()));
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      const Ptr<EditList::Layer> row = list->GetLayer(layer);
      if (!row) continue;
      EditList::Layer::Position at;
      for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) {
        // The start alone decides. With `point` at 100, a clip from 80 to 150 stays whole and one
        // starting at 100 moves, so material crossing the point has to be split beforehand, as
        // InsertSpace does.
        if (clip->GetStart() >= point) {
          moving.push_back({clip, layer});
        } else {
          staying[static_cast<std::size_t>(layer)].push_back(clip);
        }
      }
    }
  }
  if (moving.empty() || delta == int64_t(0)) {
    // Nothing moves; the track is still settled and its playlist rebuilt.
    track->SettleLayers(0);
    return true;
  }

  // A linked set whose members do not all move together cannot stay linked. A project
  // whose format cannot keep such clips apart refuses the move before anything changed.
  const Ptr<VContext> context = GetContext();
  const bool canUnlink = !context || context->CanUnlinkClips();
  auto straddles = [&](const std::vector<Ptr<VClip>>& members) {
    for (const Ptr<VClip>& member : members) {
      // This is the test by which the callers choose their tracks, turned round: a missing,
      // unselected or safe home track means the member is left behind.
      const Ptr<VTrack> home = GetTrack(member->GetTrackIndex());
      if (!home || !home->IsSelected() || home->IsSafe()) return true;
    }
    return false;
  };
  // Checked for all moving clips before the first one is altered, so a refusal leaves this track
  // as it was.
  if (!canUnlink) {
    for (const LayeredClip& entry : moving) {
      const int32_t link = entry.clip->GetLinkGroup();
      if (link == 0) continue;
      auto found = links.find(link);
      if (found == links.end() || !straddles(found->second)) continue;
      const char16_t* name = entry.clip->GetName();
      LogMessageW(u"EditEngine::OffsetRegionOfTrack - Found linked clip %s, that straddles selected and unselected "
                  u"tracks, aborting offset as context does not support unlinking",
                  name == nullptr ? u"" : name);
      UserWarning(u"Operation aborted as multi-channel linked clip straddles selected and unselected tracks");
      return false;
    }
  }
  bool unlinked = false;
  for (const LayeredClip& entry : moving) {
    const int32_t link = entry.clip->GetLinkGroup();
    if (link == 0) continue;
    auto found = links.find(link);
    if (found == links.end()) continue;
    if (!straddles(found->second)) continue;
    // The whole set is unlinked, including members on tracks that do not move, so no clip keeps a
    // link number its partners have lost.
    for (const Ptr<VClip>& member : found->second) {
      const char16_t* name = member->GetName();
      LogMessage("EditEngine::OffsetRegionOfTrack - Unlinking clip %s, as clip straddles selected and unselected tracks",
                 plat::Utf16ToUtf8(name == nullptr ? u"" : name).c_str());
      member->SetLinkGroup(0);
      member->SetChannel(int16_t(-1), 1);
    }
    links.erase(found);
    unlinked = true;
  }
  if (unlinked) UserWarning(u"Multi-channel clips straddling selected and unselected tracks have been unlinked");

  // All moving clips come off before any goes back. With a shift of 50, a clip moved from 100 to
  // 150 would otherwise meet the neighbour still waiting at 150.
  for (const LayeredClip& entry : moving) track->RemoveClip(entry.clip, false);
  // The moved clips keep their layers unless a clip that stays is in the way there.
  std::vector<LayeredClip> blocked;
  for (const LayeredClip& entry : moving) {
    entry.clip->SetStart(entry.clip->GetStart() + delta);
    // Moving clips keep their distances to one another, so only staying clips can be in the way.
    // With one staying from 0 to 80, a clip shifted by -40 from 100 starts at 60 and is blocked.
    if (LayerFree(staying[static_cast<std::size_t>(entry.layer)], entry.clip)) {
      list->InsertClipAtLayer(entry.clip, entry.layer, false, true);
      entry.clip->SetTrackIndex(track->GetTrackNumber());
    } else {
      blocked.push_back(entry);
    }
  }
  // Done last, so the clips that kept their layers are already in place when these look for room.
  for (const LayeredClip& entry : blocked) track->InsertClip(entry.clip, entry.layer + 1, true, false);
  track->SettleLayers(0);
  return true;
}

// Splits the selected clips at both edges of the range. Each split can hand back an adjusted
// point, which becomes the new edge and is returned through `given`.
bool EditEngine::SplitRange(EditRange* given, bool withUndo, bool selectAfter) {
  AutoLockCS lock(m_lock);
  EditRange range;
  bool have = false;
  if (given != nullptr) {
    range = *given;
    have = range.on != 0;
  } else {
    have = GetRange(range, GetCurrentTime());
  }
  if (!have) {
    UserWarning(u"Split needs a range");
    return false;
  }
  if (withUndo) CreateUndo(10018);
  SAMPLE64 point = range.start;
  SplitSelectedClips(range.start, 0, false, &point, &range, false);
  // Stored before the second split, because that call receives the range too.
  range.start = point;
  point = range.end;
  SplitSelectedClips(range.end, 0, false, &point, &range, false);
  range.end = point;
  if (given != nullptr) *given = range;
  // Narrows the selection only if `on` is 2; with another non-zero value the clips are still split
  // and the result here is ignored.
  if (selectAfter) DeselectClipsOutsideRange(true, &range);
  return true;
}

// Splits at the start of the range, then moves everything from there on later by the range's
// length. With no usable track selection it does nothing and reports success.
bool EditEngine::InsertSpace(const SAMPLE64& time, bool withUndo) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracks()) return true;
  EditRange range;
  if (!GetRange(range, time) || GetEditDepth() != 2) {
    LogMessage("EditEngine::InsertSpace - Not in range/razor mode");
    return false;
  }
  // Taken before the split, so one step back covers both the split and the move.
  if (withUndo) CreateUndo(77);
  SAMPLE64 start = range.start;
  SplitSelectedClips(range.start, 0, false, &start, nullptr, false);
  // Measured from the start the split handed back. If 100 became 102 and the range ends at 150,
  // the length is 48 and a clip at 102 lands exactly on 150.
  const SAMPLE64 length = range.end - start;
  std::map<int32_t, std::vector<Ptr<VClip>>> links;
  // Collected after the split, so that clips created by it are in the groups.
  CollectLinkGroups(links);
  const Ptr<TrackList> tracks = Current().tracks;
  std::vector<Ptr<VTrack>> targets;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track->IsSelected() && !track->IsSafe()) targets.push_back(track);
  }
  for (const Ptr<VTrack>& track : targets) {
    if (!OffsetRegionOfTrack(track, links, start, length)) {
      LogMessage("EditEngine::InsertSpace - OffsetRegionOfTrack returned false, loading last undo");
      Undo(1);
      return false;
    }
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}
