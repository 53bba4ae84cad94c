// Filling the edit range with the clipboard, copy after copy, optionally overlapping
// consecutive copies with a fade-in and playing every second copy backwards; and the
// clipboard measures and link-group renumbering the pastes share.
#include <cmath>
#include <map>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"

namespace {

// A fill larger than this many pasted clips is refused rather than built.
constexpr int64_t kMaxFillClips = 1000000;

int64_t SampleCount(const SAMPLE64& time) { return std::llround(time.GetSamples()); }

/// Every clip of an edit list, layer by layer, with its layer.
std::vector<std::pair<Ptr<VClip>, int32_t>> LayeredClips(const Ptr<EditList>& list) {
  std::vector<std::pair<Ptr<VClip>, int32_t>> clips;
  if (!list) return clips;
  AutoLockCS lock(list->GetLock());
  for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
    const Ptr<EditList::Layer> row = list->GetLayer(layer);
    if (!row) continue;
    EditList::Layer::Position at;
    for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) clips.emplace_back(clip, layer);
  }
  return clips;
}

/// The clip's link group renumbered through `map` (new numbers from the engine).
void Relink(EditEngine& engine, const Ptr<VClip>& clip, std::map<int32_t, int32_t>& map) {
  const int32_t old = clip->GetLinkGroup();
  if (old == 0) return;
  auto found = map.find(old);
  if (found == map.end()) found = map.emplace(old, engine.NewLinkGroupId()).first;
  clip->SetLinkGroup(found->second);
}

/// Gives the clip at the list's start on layer 0 a fade-in of at least `length`.
bool FadeFirstClip(const Ptr<EditList>& list, const SAMPLE64& length) {
  const Ptr<VClip> first = list->GetClipAtTime(0, list->GetStartTime());
  if (!first) return false;
  if (length != int64_t(0) && first->GetFadeInLength() < length) {
    FadeRecord fade = *first->GetFadeIn();
    fade.length = length;
    first->SetFadeIn(fade);
  }
  return true;
}

struct FillEntry {
  Ptr<VTrack> track;
  Ptr<EditList> forward;
  Ptr<EditList> reverse;
  int64_t length = 0;
  int64_t offset = 0;
  bool pasted = false;
};

}  // namespace

void EditEngine::RenumberClipboardLinkGroups() {
  AutoLockCS lock(m_lock);
  std::map<int32_t, int32_t> map;
  VList<Ptr<EditList>>::Position at;
  for (Ptr<EditList> list = m_clipboard.GetFirst(at); at; list = m_clipboard.GetNext(at)) {
    for (const auto& [clip, layer] : LayeredClips(list)) Relink(*this, clip, map);
  }
}

bool EditEngine::GetClipboardExtent(SAMPLE64& start, SAMPLE64& end) {
  AutoLockCS lock(m_lock);
  start = SAMPLE64::Undefined();
  end = SAMPLE64::Undefined();
  VList<Ptr<EditList>>::Position at;
  for (Ptr<EditList> list = m_clipboard.GetFirst(at); at; list = m_clipboard.GetNext(at)) {
    if (!list || list->IsEmpty()) continue;
    const SAMPLE64 s = list->GetStartTime();
    const SAMPLE64 e = list->GetEndTime();
    if (start.IsUndefined() || s < start) start = s;
    if (end.IsUndefined() || e > end) end = e;
  }
  return start.IsDefined() && end.IsDefined();
}

bool EditEngine::GetClipboardLength(SAMPLE64& length) {
  SAMPLE64 start, end;
  if (!GetClipboardExtent(start, end)) {
    length = SAMPLE64(int64_t(0));
    return false;
  }
  length = end - start;
  return true;
}

bool EditEngine::FillRegionWithClipboard(int32_t overlapFrames, bool reverse) {
  AutoLockCS lock(m_lock);
  if (overlapFrames < 0) {
    UserWarning(u"Overlap must be greater than zero");
    return false;
  }
  const SAMPLE64 now = GetCurrentTime();
  EditRange range;
  if (!GetRange(range, now)) {
    UserWarning(u"Fill needs a range to operate");
    return false;
  }
  std::vector<Ptr<EditList>> lists;
  {
    VList<Ptr<EditList>>::Position at;
    for (Ptr<EditList> list = m_clipboard.GetFirst(at); at; list = m_clipboard.GetNext(at)) lists.push_back(list);
  }
  std::size_t first = 0;
  while (first < lists.size() && (!lists[first] || lists[first]->IsEmpty())) ++first;
  if (first == lists.size()) return false;
  SAMPLE64 clipStart, clipEnd;
  if (!GetClipboardExtent(clipStart, clipEnd)) return false;
  const int64_t rangeStart = SampleCount(range.start);
  const int64_t rangeEnd = SampleCount(range.end);
  const int64_t length = SampleCount(clipEnd) - SampleCount(clipStart);
  // Each copy moves on by the clipboard's length less the overlap: a clipboard without
  // length would never reach the range end.
  if (length <= 0) {
    UserWarning(u"The clipboard has no length to fill the range with");
    return false;
  }
  int64_t overlap = SampleCount(SAMPLE64(FRAME(overlapFrames))) - SampleCount(SAMPLE64(FRAME(0)));
  if (overlap > length / 2) overlap = length / 2;
  const int64_t step = length - overlap;
  int64_t clipsPerCopy = 0;
  for (std::size_t i = first; i < lists.size(); ++i) clipsPerCopy += lists[i] ? lists[i]->GetClipCount() : 0;
  const int64_t copies = rangeEnd > rangeStart ? (rangeEnd - rangeStart + step - 1) / step : 0;
  if (copies * clipsPerCopy > kMaxFillClips) {
    UserWarning(u"The range is too long to fill with this clipboard");
    return false;
  }
  // New link groups must not meet a number the project's clips already carry.
  RecalculateNextLinkGroup();
  RenumberClipboardLinkGroups();
  CreateUndo(73);
  SetClipboardGhost(false);
  if (m_editMode == 1) {
    // Insert mode: the fill lands in a gap of the range's length.
    SAMPLE64 at = range.start;
    SplitSelectedClips(range.start, 0, false, &at, nullptr, false);
    if (!OffsetTracks(at, range.end - range.start)) {
      LogMessage("EditEngine::FillRegionWithClipboard - OffsetTracks returned false, going back to last Undo");
      Undo(1);
      return false;
    }
  }

  std::vector<FillEntry> entries;
  int32_t lastFilled = -1;
  const int32_t trackCount = GetTrackCount();
  for (int32_t t = m_destinationTrack < 0 ? 0 : m_destinationTrack, c = static_cast<int32_t>(first);
       t < trackCount && c < static_cast<int32_t>(lists.size()); ++t, ++c) {
    FillEntry entry;
    entry.track = GetTrack(t);
    const Ptr<EditList>& list = lists[c];
    if (!entry.track || entry.track->IsSafe() || !list || list->IsEmpty() ||
        entry.track->GetMediaType() != list->GetMediaType()) {
      entries.push_back(entry);
      continue;
    }
    entry.forward = list;
    entry.length = SampleCount(list->GetEndTime()) - SampleCount(list->GetStartTime());
    entry.offset = rangeStart - SampleCount(clipStart);
    if (entry.length != 0) lastFilled = static_cast<int32_t>(entries.size());
    if (overlap > 0) {
      entry.forward = list->Clone();
      entry.forward->GenerateEventList();
    }
    if (reverse && entry.length != 0) {
      entry.reverse = list->Clone();
      entry.reverse->GenerateEventList();
      for (const auto& [clip, layer] : LayeredClips(entry.reverse)) ReverseClip(clip);
    }
    entries.push_back(entry);
  }

  const SAMPLE64 overlapTime(overlap);
  bool any = false;
  int32_t copy = 1;
  for (int64_t paste = rangeStart; paste < rangeEnd; paste += step, ++copy) {
    std::map<int32_t, int32_t> links;
    for (int32_t i = 0; i <= lastFilled; ++i) {
      FillEntry& entry = entries[i];
      if (!entry.forward || entry.length == 0) continue;
      if (copy == 2 && overlap > 0) {
        int64_t y = SampleCount(entry.forward->GetStartTime()) - SampleCount(clipStart);
        if (y < 0) y = 0;
        const int64_t x = y > overlap ? 0 : y != 0 ? overlap - y : overlap;
        if (!FadeFirstClip(entry.forward, SAMPLE64(x))) {
          LogMessageW(u"EditEngine::FillRegionWithClipboard - Failed to find first clip");
        }
        if (entry.reverse && !FadeFirstClip(entry.reverse, overlapTime)) {
          LogMessageW(u"EditEngine::FillRegionWithClipboard - Failed to find first reverse clip");
        }
      }
      const Ptr<EditList>& source = reverse && copy % 2 == 0 && entry.reverse ? entry.reverse : entry.forward;
      for (const auto& [clip, layer] : LayeredClips(source)) {
        const int64_t start = SampleCount(clip->GetStart()) + entry.offset;
        if (start >= rangeEnd) continue;
        const Ptr<VClip> placed = clip->Clone();
        placed->SetStart(SAMPLE64(start));
        placed->SetSelected(false);
        Relink(*this, placed, links);
        entry.track->AddClipOnTop(placed, false);
        placed->SetTrackIndex(entry.track->GetTrackNumber());
        any = true;
      }
      entry.pasted = true;
      entry.offset += step;
    }
  }
  for (const FillEntry& entry : entries) {
    if (entry.pasted) entry.track->CalculatePlaylist();
  }
  return any;
}
