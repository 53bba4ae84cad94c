// The engine's clipboard of clips: copy and cut of the clips an edit applies to, and
// the paste that puts them back onto consecutive tracks.
//
// The clipboard holds one edit list per track position. Its clips sit at times
// relative to an anchor (the earlier of the copy time and the range start or first
// clip start, cut down to a whole frame); m_clipboardOffset is the copy time's distance
// from the anchor, so a paste at the play head keeps the material where it was
// relative to the play head when it was taken.
#include <algorithm>
#include <map>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kAboveEveryLayer = 100000;

struct TakenClip {
  Ptr<VClip> clip;
  Ptr<VTrack> track;
  Ptr<EditList> clipboard;
};

/// Every clip of the edit list, layer by layer.
std::vector<Ptr<VClip>> ClipsOf(const Ptr<EditList>& list) {
  std::vector<Ptr<VClip>> clips;
  if (!list) return clips;
  // Held only while the pointers are copied; callers then work on the clips without the list's
  // lock.
  AutoLockCS lock(list->GetLock());
  for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
    const Ptr<EditList::Layer> row = list->GetLayer(layer);
    if (!row) continue;
    EditList::Layer::Position at;
    for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) clips.push_back(clip);
  }
  return clips;
}

std::vector<Ptr<EditList>> Lists(const VList<Ptr<EditList>>& clipboard) {
  std::vector<Ptr<EditList>> lists;
  VList<Ptr<EditList>>::Position at;
  for (Ptr<EditList> list = clipboard.GetFirst(at); at; list = clipboard.GetNext(at)) lists.push_back(list);
  return lists;
}

}  // namespace

// Measures from the earliest start to the latest end across all lists: clips at 100 to 300 and 250
// to 700 give 600. A clipboard without clips gives an undefined length, not zero.
SAMPLE64 EditEngine::ClipboardExtent() {
  AutoLockCS lock(m_lock);
  SAMPLE64 first = SAMPLE64::Undefined();
  SAMPLE64 last = SAMPLE64::Undefined();
  for (const Ptr<EditList>& list : Lists(m_clipboard)) {
    for (const Ptr<VClip>& clip : ClipsOf(list)) {
      if (first.IsUndefined() || clip->GetStart() < first) first = clip->GetStart();
      if (last.IsUndefined() || clip->GetEnd() > last) last = clip->GetEnd();
    }
  }
  if (first.IsUndefined()) return SAMPLE64::Undefined();
  return last - first;
}

// Makes the clip times relative to the whole frame at or before the given time and returns that
// anchor, which the caller needs to work out m_clipboardOffset. An undefined time counts as 0.
SAMPLE64 EditEngine::AnchorClipboard(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  const SAMPLE64 anchor = time.IsUndefined() ? SAMPLE64(int64_t(0)) : SAMPLE64(FRAME(time));
  for (const Ptr<EditList>& list : Lists(m_clipboard)) {
    if (!list || list->IsEmpty()) continue;
    ShiftEditListClips(list, anchor);
    list->SettleLayers(0);
  }
  return anchor;
}

SAMPLE64 EditEngine::GetClipboardStart() {
  if (GetEditDepth() == 2 && m_clipboardValid != 0) return m_clipboardRangeOffset;
  return SAMPLE64(int64_t(0));
}

SAMPLE64 EditEngine::GetClipboardEnd() {
  if (GetEditDepth() == 2) return m_clipboardLength;
  return SAMPLE64(int64_t(0));
}

bool EditEngine::CopySelectedClips(const SAMPLE64& time) { return SelectedClipsToClipboard(time, false, 0, true); }

// Fills the clipboard in stages: empty the old lists, gather the clips, move or clone them while
// trimming to the range, and only then make the times relative. A cut puts the track's own clips
// on the clipboard, while a copy uses clones and leaves the tracks as they were.
bool EditEngine::SelectedClipsToClipboard(const SAMPLE64& time, bool cut, int32_t clipKind, bool keepValid) {
  (void)clipKind;  // the kind of the automation edit; the clips are taken the same way
  AutoLockCS lock(m_lock);
  if (cut && !CheckSelectedTracks()) return false;
  FunctionTimer timer(cut ? "EditEngine::SelectedClipsToClipboard" : "EditEngine::CopySelectedClips");
  // The lists have to be in place and empty before the walk starts, because the walk pairs each
  // track with the clipboard list at the same position.
  GrowClipboard();
  for (const Ptr<EditList>& list : Lists(m_clipboard)) {
    if (list) list->RemoveAll();
  }
  EditRange range;
  const bool ranged = GetRange(range, time) && range.on != 0;
  bool undone = false;
  // A ranged cut changes the tracks already by splitting at the range, so its undo step comes
  // first. A copy needs no split, as its clones are trimmed further down.
  if (ranged && cut) {
    CreateUndo(10006);
    undone = true;
    SplitRange(&range, false, false);
  }
  // Start value for the minimum below. If no clip is taken it stays past the last track, and a
  // paste then stops with a warning.
  m_destinationTrack = 99999;

  ClipWalkOptions options;
  options.inside = false;
  // Safe tracks can be copied from but not cut from.
  options.includeSafe = !cut;
  options.time = time;
  options.wantClipboard = true;
  if (ranged) options.range = &range;
  // Gathering ends before the first clip is removed, so the cut cannot disturb the walk that finds
  // the clips.
  std::vector<TakenClip> taken;
  {
    ClipWalk walk(*this, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
      const int32_t track = walk.GetTrack() ? walk.GetTrack()->GetTrackNumber() : -1;
      LogMessage(taken.empty() ? "First clip @%s. track %d layer %d" : "Next clip @%s. track %d layer %d, Name %s",
                 plat::Utf16ToUtf8(clip->GetStart().ToString()).c_str(), track, clip->GetLayer(),
                 plat::Utf16ToUtf8(clip->GetName() == nullptr ? u"" : clip->GetName()).c_str());
      taken.push_back({clip, walk.GetTrack(), walk.GetClipboardList()});
    }
  }

  SAMPLE64 earliest = SAMPLE64::Undefined();
  std::vector<Ptr<VTrack>> touched;
  for (const TakenClip& entry : taken) {
    const Ptr<VClip>& clip = entry.clip;
    if (!entry.track || !entry.clipboard) continue;
    if (ranged && !clip->IsInTimeRange(range.start, range.end, false)) continue;
    m_destinationTrack = std::min(m_destinationTrack, entry.track->GetTrackNumber());
    if (earliest.IsUndefined() || clip->GetStart() < earliest) earliest = clip->GetStart();
    const int32_t layer = std::max<int32_t>(clip->GetLayer(), 0);
    Ptr<VClip> part;
    if (cut) {
      // Without a range the undo step waits for the first clip that is really removed, so cutting
      // nothing leaves no empty step.
      if (!undone) {
        CreateUndo(10006);
        undone = true;
      }
      entry.track->RemoveClip(clip, false);
      touched.push_back(entry.track);
      part = clip;
    } else {
      part = clip->Clone();
      if (part->GetLinkGroup() != 0) LogMessage("Copying a linked clip");
    }
    // Trims the part to the range. A clip at 100 to 500 with source offset 20 and a range of 200
    // to 400 becomes 200 to 400 with source offset 120, so the same media still plays at the same
    // time.
    if (ranged) {
      const SAMPLE64 zero(int64_t(0));
      if (part->GetStart() < range.start) {
        // Read before the start moves and written back afterwards, so the right edge stays put
        // whatever SetStart does to it.
        const SAMPLE64 end = part->GetEnd();
        part->SetFadeInLength(zero);
        part->SetSourceOffset(part->GetSourceOffset() + (range.start - part->GetStart()));
        part->SetStart(range.start);
        part->SetEnd(end);
      }
      if (part->GetEnd() > range.end) {
        part->SetFadeOutLength(zero);
        part->SetEnd(range.end);
      }
    }
    // Parts without length are not stored.
    if (part->GetDuration() == int64_t(0)) continue;
    part->SetSelected(false);
    part->SetTagged(false);
    entry.clipboard->InsertClipAtLayer(part, layer, false, true);
  }
  for (const Ptr<VTrack>& track : touched) {
    if (track->IsPlaylistStale()) track->SettleLayers(0);
  }

  const SAMPLE64 base = ranged ? range.start : (earliest.IsDefined() ? earliest : time);
  // The anchor is never later than the copy time, which keeps m_clipboardOffset from going
  // negative even when the range starts after that time.
  const SAMPLE64 anchor = AnchorClipboard(base < time ? base : time);
  m_clipboardOffset = time - anchor;
  m_clipboardValid = cut ? (keepValid ? 1 : 0) : 1;
  if (ranged) {
    m_clipboardRangeOffset = time - range.start;
    m_clipboardLength = range.end - range.start;
  } else {
    m_clipboardRangeOffset = earliest.IsDefined() ? time - earliest : SAMPLE64(int64_t(0));
    m_clipboardLength = ClipboardExtent();
    if (m_clipboardLength.IsUndefined()) {
      LogMessage("EditEngine::SelectedClipsToClipboard - WARNING: Nothing is in the clip board");
    }
  }
  // Closes the gap left by the cut by moving the material from the range start back by the
  // clipboard's length. If that fails, undoing one step also takes back the split and the
  // removals, as they share the step made above.
  if (cut && ranged && GetEditDepth() == 2 && m_clipboardLength.IsDefined() && m_clipboardLength != int64_t(0)) {
    if (!OffsetTracks(range.start, -m_clipboardLength)) {
      LogMessage("EditEngine::SelectedClipsToClipboard - OffsetTracks returned false, going back to last Undo");
      Undo(1);
      return false;
    }
  }
  SelectClipsToMatchCurrentRange();
  ++m_clipboardChangeCount;
  if (ClipboardHasClips()) SetClipboardGhost(true);
  return true;
}

// Puts the filled clipboard lists onto consecutive tracks from m_destinationTrack on, inside one
// undo step, and leaves the pasted clips as the new selection.
bool EditEngine::PasteClipboardToTracks(const SAMPLE64& requested, bool withAutomation, bool emptyAfterPaste) {
  (void)withAutomation;  // no automation engine records pasted spans here
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracks()) return false;
  FunctionTimer timer("EditEngine::PasteClipboardToTracks");
  EditRange range;
  if (!GetRange(range, requested)) DeselectAllClips();
  const int32_t trackCount = GetTrackCount();
  if (m_destinationTrack < 0 || m_destinationTrack >= trackCount) {
    UserWarning(u"Clips were dropped past the bottom track.");
    return false;
  }
  std::vector<Ptr<EditList>> lists = Lists(m_clipboard);
  // m_destinationTrack is the topmost track the clips came from, so leading empty lists are
  // skipped to line it up with the first filled list. Clips from tracks 2 and 4 pasted with
  // destination 5 go to tracks 5 and 7.
  std::size_t first = 0;
  while (first < lists.size() && (!lists[first] || lists[first]->IsEmpty())) ++first;
  if (first == lists.size()) return false;
  CreateUndo(10007);
  // Take a copy at 1000 whose first clip and anchor are at 400, so the offset is 600. Pasting at
  // 5000 gives 4400, again 600 before the play head. In edit depth 2 GetClipboardStart adds the
  // 600 back, and the material starts at 5000 itself.
  const SAMPLE64 at = requested - m_clipboardOffset + GetClipboardStart();
  SAMPLE64 time = requested;
  // Makes room before inserting: clips are split at the paste time and the later material moves
  // right by the clipboard's length. The split can hand back another point, which is then cut to a
  // whole frame.
  if (GetEditDepth() == 2 && m_clipboardLength.IsDefined() && m_clipboardLength != int64_t(0)) {
    SAMPLE64 point = time;
    SplitSelectedClips(time, 0, false, &point, nullptr, true);
    if (point != time) time = SAMPLE64(FRAME(point));
    if (!OffsetTracks(time, m_clipboardLength)) {
      LogMessage("EditEngine::PasteClipboardToTracks - OffsetTracks returned false, going back to last Undo");
      Undo(1);
      return false;
    }
  }
  std::map<VTrack*, std::vector<Ptr<VClip>>> pasted;
  std::vector<Ptr<VTrack>> order;
  int32_t trackIndex = m_destinationTrack;
  std::size_t index = first;
  // List and track advance together, even past safe tracks and empty lists, so the clips keep
  // their distance in tracks from one another.
  for (; index < lists.size() && trackIndex < trackCount; ++index, ++trackIndex) {
    const Ptr<VTrack> track = GetTrack(trackIndex);
    const Ptr<EditList>& list = lists[index];
    if (!track || track->IsSafe()) continue;
    if (!list || list->IsEmpty()) continue;
    if (track->GetMediaType() != list->GetMediaType()) {
      UserWarning(u"Clip type not supported on this track.");
      return false;
    }
    const Ptr<EditList> target = track->GetEditList();
    if (!target) continue;
    VList<Ptr<VClip>> inserted;
    target->InsertEditList(list, &inserted, kAboveEveryLayer, nullptr, nullptr, nullptr, false, nullptr, trackIndex,
                           true, at);
    track->CalculatePlaylist();
    if (emptyAfterPaste) list->RemoveAll();
    VList<Ptr<VClip>>::Position p;
    std::vector<Ptr<VClip>>& mine = pasted[track.get()];
    for (Ptr<VClip> clip = inserted.GetFirst(p); p; clip = inserted.GetNext(p)) mine.push_back(clip);
    order.push_back(track);
  }
  // Lists left over had no track to go to. One warning is enough for all of them, and what was
  // already pasted stays.
  for (; index < lists.size(); ++index) {
    if (lists[index] && !lists[index]->IsEmpty()) {
      UserWarning(u"Some clips were dropped past the bottom track.");
      break;
    }
  }
  SetClipboardGhost(false);
  DeselectAllClips();
  // A selected clip is recorded twice, by its own flag and in its track's list, and both have to
  // be set together. The separate order list is needed because the map sorts by pointer.
  for (const Ptr<VTrack>& track : order) {
    const Ptr<ClipList> selected = track->GetSelectedClips();
    for (const Ptr<VClip>& clip : pasted[track.get()]) {
      clip->SetSelected(true);
      selected->AddTail(clip);
    }
  }
  if (GetEditDepth() == 2) SelectClipsToMatchCurrentRange();
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}
