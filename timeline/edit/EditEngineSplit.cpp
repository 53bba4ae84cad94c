// Splitting clips at a time, and the head and tail edits that cut a clip's start or end
// to the play head.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

// Cuts clips in two at a time, or moves one edge of a clip, while keeping media position and fades
// in step with the new edges. The edits share one shape: gather the clips into a list, make an
// undo point, take each affected clip off its track, change it, and put it back or send it to the
// clipboard. Head and tail edits over a range first call the splitter at the far edge, so that
// whole clips can then be dropped. At edit depth 2 the tracks are also offset to close the gap,
// and a failed offset is undone. The engine lock is held throughout, and clip tags carry a
// selection across the changes.
bool OwnFadeIn(const Ptr<VClip>& clip) { return clip->GetFadeInState() == 1; }
bool OwnFadeOut(const Ptr<VClip>& clip) { return clip->GetFadeOutState() == 1; }

/// The clip keeps its start and ends at the split point: a fade-in that reaches past
/// the head goes, a fade-out longer than the tail loses the tail's length.
void MakeHead(const Ptr<VClip>& clip, const SAMPLE64& time, const SAMPLE64& head, const SAMPLE64& tail) {
  // With a head of 100, a fade-in of 150 is dropped whole, while one of 80 stays as it is.
  if (OwnFadeIn(clip) && clip->GetFadeInLength() > head) clip->SetFadeInLength(SAMPLE64(int64_t(0)));
  if (OwnFadeOut(clip)) {
    const SAMPLE64 fade = clip->GetFadeOutLength();
    // The fade keeps its starting point: with a tail of 30, a fade-out of 50 becomes 20, and one
    // of 25 lay wholly in the tail and becomes 0.
    clip->SetFadeOutLength(fade > tail ? fade - tail : SAMPLE64(int64_t(0)));
  }
  clip->SetEnd(time);
}

/// The clip starts at the split point, playing what it played there, and keeps its end.
void MakeTail(const Ptr<VClip>& clip, const SAMPLE64& time, const SAMPLE64& head, const SAMPLE64& tail) {
  const SAMPLE64 start = clip->GetStart();
  const SAMPLE64 end = clip->GetEnd();
  const SAMPLE64 offset = clip->GetSourceOffset();
  if (OwnFadeIn(clip)) {
    const SAMPLE64 fade = clip->GetFadeInLength();
    // The rest of a fade-in that crosses the split carries on in the tail: fade 50 and head 30
    // leave 20.
    clip->SetFadeInLength(fade > head ? fade - head : SAMPLE64(int64_t(0)));
  }
  if (OwnFadeOut(clip) && clip->GetFadeOutLength() > tail) clip->SetFadeOutLength(SAMPLE64(int64_t(0)));
  clip->SetStart(time);
  // The start is read back after SetStart, so the source offset moves by the distance the clip
  // really moved. Start 100, split 130 and offset 20 give offset 50.
  clip->SetSourceOffset(offset + (clip->GetStart() - start));
  // The end saved on entry is written back, so it holds whatever SetStart does to it.
  clip->SetEnd(end);
}

}  // namespace

namespace {

/// Clears the tag of every clip of the slot's tracks.
void ClearTags(const Ptr<TrackList>& tracks) {
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    const Ptr<EditList> list = track->GetEditList();
    if (!list) continue;
    // The list's own lock is held while its layers are walked, and it is released before the next
    // track.
    AutoLockCS listLock(list->GetLock());
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      const Ptr<EditList::Layer> row = list->GetLayer(layer);
      if (!row) continue;
      EditList::Layer::Position at;
      for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) clip->SetTagged(false);
    }
  }
}

/// A copy taken with a range keeps only what lies inside it, without the fade that
/// lay outside.
void LimitToRange(const Ptr<VClip>& clip, const EditRange& range) {
  const SAMPLE64 zero(int64_t(0));
  // The end is saved before the start moves. For a clip of 80 to 200 and a range of 100 to 150,
  // this step gives start 100 with 20 more source offset, and the next one pulls the end in to
  // 150.
  if (clip->GetStart() < range.start) {
    const SAMPLE64 end = clip->GetEnd();
    const SAMPLE64 moved = range.start - clip->GetStart();
    clip->SetFadeInLength(zero);
    clip->SetSourceOffset(clip->GetSourceOffset() + moved);
    clip->SetStart(range.start);
    // A clip that ends before the range collapses to zero length here instead of getting an end
    // before its start; ToClipboard then drops it.
    clip->SetEnd(end < range.start ? range.start : end);
  }
  if (clip->GetEnd() > range.end) {
    clip->SetFadeOutLength(zero);
    clip->SetEnd(range.end < clip->GetStart() ? clip->GetStart() : range.end);
  }
}

/// Puts a part into the clipboard edit list at its layer, deselected.
void ToClipboard(const Ptr<EditList>& list, const Ptr<VClip>& part, int32_t layer) {
  // Parts of zero length are left out, so the callers need not test for them.
  if (!list || part->GetDuration() == int64_t(0)) return;
  part->SetSelected(false);
  part->SetTagged(false);
  list->InsertClipAtLayer(part, layer < 0 ? 0 : layer, false, true);
}

}  // namespace

// Modes: 0 splits in place, 1 and 2 cut the head or tail to the clipboard, 3 and 4 copy the head
// or tail there and leave the tracks alone. True can also mean that there was nothing to do. The
// outPoint is not written on the early exits before the clip walk, nor on a false return.
bool EditEngine::SplitSelectedClips(const SAMPLE64& time, int32_t mode, bool withUndo, SAMPLE64* outPoint,
                                    const EditRange* range, bool underTime) {
  AutoLockCS lock(m_lock);
  if (mode < 0 || mode > 4) return false;
  const bool modifying = mode <= 2;
  const bool toClipboard = mode != 0;
  const bool headMode = mode == 1 || mode == 3;
  const bool cutMode = mode == 1 || mode == 2;
  if (modifying && !CheckSelectedTracks()) return true;
  if (GetTrackCount() == 0) return false;
  if (IsClipPickedUp()) return true;
  if (toClipboard) {
    GrowClipboard();
    VList<Ptr<EditList>>::Position at;
    for (Ptr<EditList> list = m_clipboard.GetFirst(at); at; list = m_clipboard.GetNext(at)) {
      if (list) list->RemoveAll();
    }
    m_clipboardRangeOffset = SAMPLE64(int64_t(0));
    m_clipboardLength = SAMPLE64(int64_t(0));
    // The count goes up here for the emptied clipboard and again below once new clips are in it.
    ++m_clipboardChangeCount;
  }

  // This is a local copy because the split at the far edge below may adjust one of its ends. A
  // range passed in wins over the one GetRange supplies, and a plain split does not ask for one.
  EditRange given;
  if (range != nullptr && range->on != 0) {
    given = *range;
  } else if (toClipboard) {
    GetRange(given, time);
  }
  const bool ranged = given.on != 0;
  if (ranged && toClipboard) {
    // The side to be taken must not be empty. In a range of 100 to 200, time 100 suits a tail but
    // not a head, and time 200 suits a head but not a tail.
    const bool inside = headMode ? (given.start < time && time <= given.end) : (given.start <= time && time < given.end);
    if (!inside) {
      UserWarning(u"Not in Range");
      return false;
    }
  }
  bool undone = false;
  if (ranged && cutMode) {
    // The far edge of the part to cut becomes a clip boundary first.
    if (withUndo) {
      // The undo point comes before the nested split, which makes none of its own, so one undo
      // takes back both steps.
      CreateUndo(75);
      undone = true;
    }
    SAMPLE64& edge = mode == 1 ? given.start : given.end;
    // The edge serves as both the time and the result of this call. That works because the result
    // is written as the last act before returning; an earlier write would change the time in the
    // middle of the split.
    SplitSelectedClips(edge, 0, false, &edge, nullptr, false);
    DeselectClipsOutsideRange(false, &given);
  }

  ClipWalkOptions options;
  options.inside = false;
  options.includeSafe = !modifying;
  options.forceTime = underTime;
  options.time = time;
  options.wantClipboard = toClipboard;
  if (ranged) options.range = &given;
  SAMPLE64 splitPoint = time;
  // The clips are collected up front, so the loop below can remove and insert clips without
  // disturbing a walk in progress. After a ranged cut the list already reflects the split at the
  // far edge.
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  // At edit depth 2 a clipboard mode goes on even without clips, because a ranged cut still has a
  // length by which to close the tracks.
  if (clips.empty() && (GetEditDepth() != 2 || !toClipboard)) {
    if (outPoint != nullptr) *outPoint = splitPoint;
    return true;
  }
  // A plain split that crosses no clip changes nothing: no undo point, and no walk of
  // the whole project to keep the selection.
  if (mode == 0 && std::none_of(clips.begin(), clips.end(), [&time](const WalkedClip& walked) {
        return walked.track && walked.clip->GetStart() < time && time < walked.clip->GetEnd();
      })) {
    if (outPoint != nullptr) *outPoint = splitPoint;
    return true;
  }
  const bool restoreSelection = GetSelectedClipCount() > 0;
  // Tags stand in for the selection while clips are removed, copied and reinserted;
  // SelectTaggedClips reads them back after the loop.
  if (restoreSelection) TagClipsBySelection();
  if (withUndo && !undone && modifying) CreateUndo(75);
  // This is the starting value for the running minimum in the loop, which ends at the lowest track
  // number that gave a clip.
  if (toClipboard) m_destinationTrack = 99999;

  // Maps an old link group to the new one for its clones. Two clips of group 7 that are split
  // together get clones sharing one new group, so the copies are linked to each other and not to
  // the originals.
  std::map<int32_t, int32_t> newLinks;
  std::vector<Ptr<VTrack>> touched;
  SAMPLE64 earliest = SAMPLE64::Undefined();
  for (const WalkedClip& walked : clips) {
    const Ptr<VClip>& clip = walked.clip;
    const Ptr<VTrack>& track = walked.track;
    if (!track) continue;
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    const bool inside = start < time && time < end;
    bool taken = inside;
    if (mode != 0) {
      if (ranged) {
        taken = headMode ? clip->IsInTimeRange(given.start, time, false) : clip->IsInTimeRange(time, given.end, false);
      } else {
        // The comparison includes the edge on the side being taken: a clip of 100 to 200 is taken
        // whole as a head at time 200 and as a tail at time 100. A plain split takes neither.
        taken = headMode ? (start < time && time <= end) : (start <= time && time < end);
      }
    }
    if (!taken) continue;
    if (toClipboard) {
      m_destinationTrack = std::min(m_destinationTrack, track->GetTrackNumber());
      if (earliest.IsUndefined() || start < earliest) earliest = start;
    }
    const int32_t layer = clip->GetLayer();
    // The clip is off its track while its edges change. From here the original, the clone or both
    // must go back in, or the material leaves the track.
    if (modifying) track->RemoveClip(clip, false);
    // Cloning comes before MakeHead, so the clone still has the full extent and fades from which
    // MakeTail works out the other part.
    Ptr<VClip> clone = clip->Clone();
    if (const int32_t link = clip->GetLinkGroup(); link != 0) {
      auto found = newLinks.find(link);
      if (found == newLinks.end()) found = newLinks.emplace(link, NewLinkGroupId()).first;
      clone->SetLinkGroup(found->second);
    }
    clone->SetTrackIndex(clip->GetTrackIndex());
    if (modifying) touched.push_back(track);
    if (!inside) {
      // Taken whole: in the cut modes it leaves the track for the clipboard.
      if (mode != 0) {
        // Only the copy modes need limiting here, as a cut has already made the far edge of the
        // range a clip boundary.
        if (ranged && !cutMode) LimitToRange(clone, given);
        ToClipboard(walked.clipboard, clone, layer);
      }
      continue;
    }
    // Both lengths are taken from the old edges: a clip of 100 to 200 split at 130 has a head of
    // 30 and a tail of 70.
    const SAMPLE64 head = time - start;
    const SAMPLE64 tail = end - time;
    // When the tracks change, the original becomes the head and the clone the tail. When copying,
    // the original is left alone and only the clone is shaped.
    if (modifying) MakeHead(clip, time, head, tail);
    if (mode == 3) {
      MakeHead(clone, time, head, tail);
    } else {
      MakeTail(clone, time, head, tail);
      // The start is read back, so the caller learns where the cut really landed; with several
      // clips the last one decides.
      splitPoint = clone->GetStart();
    }
    switch (mode) {
      case 0:
        track->InsertClip(clone, layer, false, false);
        // A head that ended up with no length is not put back, so no empty clip stays on the
        // track.
        if (clip->GetDuration() != int64_t(0)) track->InsertClip(clip, layer, true, false);
        break;
      case 1:
        track->InsertClip(clone, layer, false, false);
        // Here the clone is the tail that stays, and the original, now the head, goes to the
        // clipboard.
        ToClipboard(walked.clipboard, clip, layer);
        break;
      case 2:
        ToClipboard(walked.clipboard, clone, layer);
        if (clip->GetDuration() != int64_t(0)) track->InsertClip(clip, layer, true, false);
        break;
      default:
        if (ranged) LimitToRange(clone, given);
        ToClipboard(walked.clipboard, clone, layer);
        break;
    }
  }

  if (toClipboard) {
    SAMPLE64 base;
    if (ranged) {
      // With a range the length comes from the range and not from the clips, so gaps inside it
      // count too: a range of 100 to 200 at time 130 gives 30 for a head and 70 for a tail.
      m_clipboardLength = headMode ? time - given.start : given.end - time;
      base = headMode ? given.start : time;
    } else {
      m_clipboardLength = ClipboardExtent();
      if (m_clipboardLength.IsUndefined()) {
        LogMessage("EditEngine::SelectedClipsToClipboard - WARNING: Nothing is in the clip board");
        m_clipboardLength = SAMPLE64(int64_t(0));
      }
      base = headMode && earliest.IsDefined() ? earliest : time;
    }
    const SAMPLE64 anchor = AnchorClipboard(base < time ? base : time);
    if (ClipboardHasClips()) {
      // The distance from the clipboard's anchor to the split time is kept; the range offset below
      // is measured from the start of the head part and is zero for a tail.
      m_clipboardOffset = time - anchor;
      if (!headMode) {
        m_clipboardRangeOffset = SAMPLE64(int64_t(0));
      } else {
        m_clipboardRangeOffset = time - (ranged ? given.start : (earliest.IsDefined() ? earliest : time));
      }
      ++m_clipboardChangeCount;
      m_clipboardValid = 1;
      SetClipboardGhost(true);
    }
  }
  // This runs after all insertions. A track is listed once for each clip taken from it, so the
  // same track can come up again.
  for (const Ptr<VTrack>& track : touched) {
    if (track->IsPlaylistStale()) track->SettleLayers(0);
  }
  if (restoreSelection) {
    SelectTaggedClips();
    ClearTags(Current().tracks);  // the marks served the restore only
  }
  if (cutMode) {
    // A ranged head cut closes from the start of the range; the other cuts close from the split
    // time.
    const SAMPLE64 point = mode == 1 && ranged ? given.start : time;
    bool closed = false;
    if (GetEditDepth() == 2 && m_clipboardLength.IsDefined() && m_clipboardLength != int64_t(0)) {
      if (!OffsetTracks(point, -m_clipboardLength)) {
        LogMessage("EditEngine::SplitSelectedClips - OffsetTracks returned false, going back to last Undo");
        // The last undo point is taken back here, so a caller that cuts with withUndo off must
        // have made its own beforehand.
        Undo(1);
        return false;
      }
      closed = true;
    }
    if (closed || ranged) SelectClipsToMatchCurrentRange();
  }
  if (outPoint != nullptr) *outPoint = splitPoint;
  return true;
}

void EditEngine::TagClipsBySelection() {
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    const Ptr<EditList> list = track->GetEditList();
    if (!list) continue;
    AutoLockCS listLock(list->GetLock());
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      const Ptr<EditList::Layer> row = list->GetLayer(layer);
      if (!row) continue;
      EditList::Layer::Position at;
      // Both states are written, so tags left from earlier work are overwritten and need no
      // clearing first.
      for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) clip->SetTagged(clip->IsSelected());
    }
  }
}

// Without slip the start is cut to the time and the media stays where it was. With slip the source
// offset is kept, so the media moves along with the start while the end stays put.
bool EditEngine::HeadSelectedClips(const SAMPLE64& requested, bool slip) {
  if (!CheckSelectedTracksEditable()) return false;
  // The tracks change clip by clip: no other thread may walk or edit them meanwhile.
  AutoLockCS lock(m_lock);
  if (GetTrackCount() == 0) return false;
  SAMPLE64 time = requested;
  EditRange range;
  const bool ranged = GetCurrentRange(time, range) && range.on == 2;
  bool undone = false;
  SAMPLE64 from = range.start;
  if (ranged) {
    if (!(from < time && time <= range.end)) {
      UserWarning(u"Not in Range");
      return false;
    }
    CreateUndo(64);
    undone = true;
    // This split belongs to the undo point just made. It may adjust the starting point, and the
    // walk below has to come after it to see the new clip boundaries.
    SplitSelectedClips(from, 0, false, &from, nullptr, false);
  }
  ClipWalkOptions options;
  options.inside = false;
  options.time = time;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  if (clips.empty() && GetEditDepth() != 2) return true;
  if (!undone) CreateUndo(64);
  for (const WalkedClip& walked : clips) {
    const Ptr<VClip>& clip = walked.clip;
    const Ptr<VTrack>& track = walked.track;
    if (!track) continue;
    const SAMPLE64 s = clip->GetStart();
    const SAMPLE64 e = clip->GetEnd();
    const bool inside = s < time && time < e;
    // A range takes what overlaps the stretch from its start to the time; slip takes clips that
    // end after the time; otherwise only clips crossing the time are taken.
    const bool taken = ranged ? (s < time && e > from) : (slip ? time < e : inside);
    if (!taken) continue;
    const int32_t layer = clip->GetLayer();
    // Only a ranged edit gets here: after the split at the range start, a clip that does not cross
    // the time lies before it and goes whole.
    if (!slip && !inside) {
      track->RemoveClip(clip, true);
      continue;
    }
    track->RemoveClip(clip, false);
    const SAMPLE64 so = clip->GetSourceOffset();
    SAMPLE64 n = time;
    if (slip) {
      // With the offset fixed, the clip can be no longer than the media left after it. Original
      // length 100, offset 20 and end 300 give 220 as the earliest start, so a time of 200 becomes
      // 220.
      const SAMPLE64 earliest = e - clip->OriginalDuration() + so;
      if (n < earliest) n = earliest;
    }
    if (OwnFadeIn(clip) && clip->GetFadeInLength() != int64_t(0)) {
      const SAMPLE64 fade = clip->GetFadeInLength();
      const SAMPLE64 cut = n - s;
      // The fade's end stays in place: fade 40 and cut 15 leave 25. A slip to an earlier start
      // makes the cut negative and lengthens the fade.
      clip->SetFadeInLength(cut < fade ? fade - cut : SAMPLE64(int64_t(0)));
    }
    if (OwnFadeOut(clip) && clip->GetFadeOutLength() > e - n) clip->SetFadeOutLength(SAMPLE64(int64_t(0)));
    clip->SetStart(n);
    if (!slip) {
      // The time becomes the start the clip really took, so the following clips and the gap below
      // use the same point.
      time = clip->GetStart();
      clip->SetSourceOffset(so + (clip->GetStart() - s));
    }
    clip->SetEnd(e);
    track->InsertClip(clip, slip ? layer + 1 : layer, true, true);
  }
  if (ranged) {
    const SAMPLE64 gap = time - from;
    if (GetEditDepth() == 2 && !gap.IsUndefined() && !OffsetTracks(from, -gap)) {
      LogMessage("EditEngine::HeadSelectedClips - OffsetTracks returned false, going back to last Undo");
      Undo(1);
      return false;
    }
    SelectClipsToMatchCurrentRange();
  }
  return true;
}

// Mirrors the head edit: the end moves and the start stays. With slip the source offset moves as
// well, so the clip still finishes on the same media.
bool EditEngine::TailSelectedClips(const SAMPLE64& requested, bool slip) {
  if (!CheckSelectedTracksEditable()) return false;
  AutoLockCS lock(m_lock);
  if (GetTrackCount() == 0) return false;
  SAMPLE64 time = requested;
  EditRange range;
  const bool ranged = GetCurrentRange(time, range) && range.on == 2;
  bool undone = false;
  SAMPLE64 to = range.end;
  if (ranged) {
    if (!(range.start <= time && time < to)) {
      UserWarning(u"Not in Range");
      return false;
    }
    CreateUndo(66);
    undone = true;
    SplitSelectedClips(to, 0, false, &to, nullptr, false);
  }
  ClipWalkOptions options;
  options.inside = false;
  options.time = time;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  if (clips.empty() && GetEditDepth() != 2) return true;
  if (!undone) CreateUndo(66);
  for (const WalkedClip& walked : clips) {
    const Ptr<VClip>& clip = walked.clip;
    const Ptr<VTrack>& track = walked.track;
    if (!track) continue;
    const SAMPLE64 s = clip->GetStart();
    const SAMPLE64 e = clip->GetEnd();
    const bool inside = s < time && time < e;
    const bool taken = ranged ? (s < to && e > time) : (slip ? time > s : inside);
    if (!taken) continue;
    const int32_t layer = clip->GetLayer();
    if (!slip && !inside) {
      track->RemoveClip(clip, true);
      continue;
    }
    track->RemoveClip(clip, false);
    const SAMPLE64 so = clip->GetSourceOffset();
    SAMPLE64 m = time;
    if (slip) {
      SAMPLE64 k = e - time;
      // A later end needs media from before the current offset, and the shift stops where that
      // runs out. End 300, time 350 and offset 30 turn a shift of -50 into -30, so the new end is
      // 330.
      if ((so + k) < SAMPLE64(int64_t(0))) k = -so;
      m = e - k;
      clip->SetSourceOffset(so + k);
    }
    if (OwnFadeOut(clip) && clip->GetFadeOutLength() != int64_t(0)) {
      const SAMPLE64 fade = clip->GetFadeOutLength();
      const SAMPLE64 cut = e - m;
      // The fade's start stays in place: fade 40 and cut 15 leave 25, and an end moved later
      // lengthens the fade.
      clip->SetFadeOutLength(fade > cut ? fade - cut : SAMPLE64(int64_t(0)));
    }
    if (OwnFadeIn(clip) && clip->GetFadeInLength() > m - s) clip->SetFadeInLength(SAMPLE64(int64_t(0)));
    clip->SetEnd(m);
    // The end is read back so that later clips and the gap are measured from the point really
    // reached.
    if (!slip) time = clip->GetEnd();
    track->InsertClip(clip, slip ? layer + 1 : layer, true, true);
  }
  if (ranged) {
    const SAMPLE64 gap = to - time;
    if (GetEditDepth() == 2 && !gap.IsUndefined() && !OffsetTracks(time, -gap)) {
      LogMessage("EditEngine::TailSelectedClips - OffsetTracks returned false, going back to last Undo");
      Undo(1);
      return false;
    }
    SelectClipsToMatchCurrentRange();
  }
  return true;
}

namespace {

constexpr int32_t kOnTop = 100000;

}  // namespace

bool EditEngine::RestoreHeadSelectedClips(const SAMPLE64& time, bool byTag, bool trim) {
  return RestoreEdge(time, byTag, trim, true);
}

bool EditEngine::RestoreTailSelectedClips(const SAMPLE64& time, bool byTag, bool trim) {
  return RestoreEdge(time, byTag, trim, false);
}

// Brings back material hidden beyond a clip's edge, or with trim moves that edge to the time
// within the limits of the media. With byTag the old selection is dropped, and the clips put back
// under the time become the new one.
bool EditEngine::RestoreEdge(const SAMPLE64& time, bool byTag, bool trim, bool head) {
  if (!CheckSelectedTracksEditable()) return false;
  AutoLockCS lock(m_lock);
  if (GetEditDepth() == 2) return false;
  if (byTag) {
    DeselectAllClips();
    ClearTags(Current().tracks);
  }
  const bool tagMode = byTag && GetEditDepth() == 0;
  ClipWalkOptions options;
  options.inside = false;
  options.time = time;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  if (clips.empty()) return false;
  // A trim is an edit of its own: without its undo point an undo would take back the
  // edit before it.
  CreateUndo(trim ? 68 : head ? 65 : 67);
  for (const WalkedClip& walked : clips) {
    const Ptr<VClip>& clip = walked.clip;
    const Ptr<VTrack>& track = walked.track;
    if (!track) continue;
    const SAMPLE64 s0 = clip->GetStart();
    const SAMPLE64 e0 = clip->GetEnd();
    if (byTag && !(s0 <= time && time <= e0)) continue;
    const int32_t layer = clip->GetLayer();
    track->RemoveClip(clip, false);
    const SAMPLE64 so = clip->GetSourceOffset();
    if (head) {
      const SAMPLE64 fade = clip->GetFadeInLength();
      const bool ownFade = OwnFadeIn(clip);
      bool shortened = false;
      if (!trim) {
        // All media before the start is shown again: start 100 with offset 30 becomes start 70
        // with offset 0.
        clip->SetStart(s0 - so);
        clip->SetSourceOffset(SAMPLE64(int64_t(0)));
      } else if (!(time < e0)) {
        // The clip is already off its track, so after the warning the code runs on to the insert
        // below and puts it back with its edges as they were.
        UserWarning(u"Playhead after clip");
      } else {
        const SAMPLE64 mediaStart = s0 - so;
        shortened = time > s0;
        // The start cannot go before the media: with the media starting at 70, a time of 60 gives
        // start 70 and offset 0, while 90 gives start 90 and offset 20.
        if (time < mediaStart) {
          clip->SetStart(mediaStart);
          clip->SetSourceOffset(SAMPLE64(int64_t(0)));
        } else {
          clip->SetStart(time);
          clip->SetSourceOffset(so - (s0 - time));
        }
      }
      auto keepFadeEnd = [&] {
        // The fade's end stays at its place on the timeline: a start moved from 100 to 70 turns a
        // fade of 10 into 40.
        if (ownFade) clip->SetFadeInLength(fade + s0 - clip->GetStart());
      };
      if (shortened) keepFadeEnd();
      clip->SetEnd(e0);
      if (!shortened) keepFadeEnd();
    } else {
      const SAMPLE64 fade = clip->GetFadeOutLength();
      const bool ownFade = OwnFadeOut(clip);
      // This is the media available from the clip's start on: original length 200 and offset 30
      // allow a duration of 170 at most.
      const SAMPLE64 media = clip->OriginalDuration() - so;
      if (!trim) {
        clip->SetDuration(media);
      } else if (!(time > s0)) {
        UserWarning(u"Playhead before clip");
      } else if (time > s0 + media) {
        clip->SetDuration(media);
      } else {
        clip->SetEnd(time);
      }
      if (ownFade) clip->SetFadeOutLength(fade + (clip->GetEnd() - e0));
    }
    int32_t target = layer + 1;
    if (tagMode) {
      // The old layer is kept on the track before the clip goes in at another one. A trim reads
      // this value, or the one already on the track when not in tag mode, to choose its layer.
      track->SetValueD(layer);
      target = kOnTop;
    }
    if (trim) target = track->GetValueD() + 1;
    if (track->InsertClip(clip, target, true, true) && byTag) clip->SetTagged(true);
  }
  if (byTag) SelectTaggedClips();
  return true;
}

bool EditEngine::TrimSelectedClipsBy(const SAMPLE64& amount) {
  if (!CheckSelectedTracksEditable()) return false;
  AutoLockCS lock(m_lock);
  ClipWalkOptions options;
  options.inside = false;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  if (clips.empty()) return false;
  CreateUndo(68);
  const SAMPLE64 zero(int64_t(0));
  for (const WalkedClip& walked : clips) {
    const Ptr<VClip>& clip = walked.clip;
    const Ptr<VTrack>& track = walked.track;
    if (!track) continue;
    const SAMPLE64 s0 = clip->GetStart();
    const SAMPLE64 e0 = clip->GetEnd();
    const SAMPLE64 so = clip->GetSourceOffset();
    // This is the unused media after the clip: original length 200, offset 30 and duration 100
    // leave 70. An amount of 90 is then limited to 70, and one of -50 to -30 by the offset.
    const SAMPLE64 tail = clip->OriginalDuration() - so - clip->GetDuration();
    const SAMPLE64 fadeIn = clip->GetFadeInLength();
    const SAMPLE64 fadeOut = clip->GetFadeOutLength();
    const bool ownIn = OwnFadeIn(clip);
    const bool ownOut = OwnFadeOut(clip);
    const int32_t layer = clip->GetLayer();
    track->RemoveClip(clip, false);
    SAMPLE64 d = amount;
    if (d < zero && -d > so) d = -so;
    // A clip whose media is shorter than its window has no tail to slide into.
    if (d >= zero && d > tail) d = tail < zero ? zero : tail;
    clip->SetStart(s0 + d);
    clip->SetSourceOffset(so + d);
    // The fade's end stays in place: a fade of 20 on a start moved 15 later becomes 5.
    if (ownIn) clip->SetFadeInLength(fadeIn + s0 - clip->GetStart());
    if (ownOut) clip->SetFadeOutLength(fadeOut + (clip->GetEnd() - e0));
    track->InsertClip(clip, layer, true, true);
  }
  return true;
}
