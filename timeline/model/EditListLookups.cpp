// Read-only lookups of the edit list by time and by event position.
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClipFade.h"

namespace {

// The key of the stop-event searches: the stop of a clip from 0 to `t`, on a search
// clip of its own per call, since edit lists on several threads search at once.
Ptr<VEvent> StopKeyAt(const SAMPLE64& t) {
  // The search clip runs from 0 to `t`, so its stop falls at `t`; a key for time 100 is the stop
  // of a clip from 0 to 100 on layer 0.
  Ptr<SimpleClip> search(new SimpleClip());
  search->SetStart(SAMPLE64());
  search->SetDuration(t);
  search->SetLayer(0);
  return Ptr<VEvent>(new VEvent(Ptr<VClip>(search), VEvent::kStop));
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case VEvent::kStart:
      return "start";
    case VEvent::kStop:
      return "stop";
    // Any kind other than a start or a stop is logged under this name.
    default:
      return "tempFadeout";
  }
}

}  // namespace

// Finds the clip that starts at `t`, or else tests the one the search stopped on, which is the
// only other candidate because the clips of a layer never overlap. A clip from 0 to 100 is
// returned for 99 but not for 100; at 100 it can only be reported through `endingAt`.
Ptr<VClip> EditList::ClipOfLayerAt(const Ptr<Layer>& layer, const SAMPLE64& t, Ptr<VClip>* endingAt) {
  if (!layer || layer->IsEmpty()) return Ptr<VClip>();
  Ptr<SimpleClip> key(new SimpleClip());
  key->SetStart(t);
  Layer::Position position;
  if (layer->Find(Ptr<VClip>(key), position)) return Layer::GetAt(position);
  const Ptr<VClip> clip = Layer::GetAt(position);
  if (!clip) return Ptr<VClip>();
  if (t.IsInsideHalfOpen(clip->GetStart(), clip->GetEnd())) return clip;
  // The first clip stored here is kept. GetTopLayeredClip asks the layers from the top down, so
  // the highest clip ending at `t` wins.
  if (endingAt != nullptr && !*endingAt && t.IsInsideHalfOpen(clip->GetStart(), clip->GetEnd() + SAMPLE64(int32_t(1)))) {
    *endingAt = clip;
  }
  return Ptr<VClip>();
}

// A clip playing at `t` on any layer is preferred to one that merely ends there. With 0 to 100 on
// layer 1 and 50 to 200 on layer 0, time 100 gives the clip of layer 0; without that clip, the one
// of layer 1 is returned.
Ptr<VClip> EditList::GetTopLayeredClip(const SAMPLE64& t) {
  AutoLockCS lock(m_lock);
  // Layers read by Serialize wait outside `m_layers` until first use, so this has to run before
  // the layers or events are read.
  SettleLoaded();
  Ptr<VClip> endingAt;
  std::vector<Ptr<Layer>> layers;
  layers.reserve(std::size_t(m_layers.GetCount()));
  LayerList::Position position;
  // The loop ends on the position and not on the layer, so a null layer still reaches the check
  // below.
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    layers.push_back(layer);
  }
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const Ptr<Layer>& layer = *it;
    if (!layer) {
      LogMessage("EditList::GetTopLayeredClip - Got NULL list. Thread RACE condition");
      return Ptr<VClip>();
    }
    const Ptr<VClip> clip = ClipOfLayerAt(layer, t, &endingAt);
    if (clip) return clip;
  }
  return endingAt;
}

// Null in a gap of the layer: unlike GetTopLayeredClip, this does not fall back on a clip that
// ends at `t`.
Ptr<VClip> EditList::GetClipAtTime(int32_t layer, const SAMPLE64& t) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  return ClipOfLayerAt(GetLayer(layer), t, nullptr);
}

// Of the clips playing at `t` on all layers, returns the one that started earliest. With 80 to 200
// on layer 0 and 20 to 150 on layer 1, time 100 gives the clip from layer 1. If nothing plays at
// `t`, the next clip to start is returned instead.
Ptr<VClip> EditList::GetVeryFirstClipAtTime(const SAMPLE64& t, int32_t* changeCount, Ptr<VClip>* clip,
                                            EventPosition* position) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (changeCount != nullptr) *changeCount = GetChangeCount();
  int32_t count = m_layers.GetCount();
  if (count >= kMaxLookupLayers) {
    LogMessage("EditList::GetVeryFirstClipAtTime: Illegal layer count %d", count);
    count = kMaxLookupLayers;
  }
  Ptr<VClip> best;
  EventPosition bestPosition;
  for (int32_t l = 0; l < count; ++l) {
    const Ptr<VClip> found = GetClipAtTime(l, t);
    if (!found) continue;
    EventPosition at;
    // The caller may continue from the returned position, so a clip without a start event in the
    // list cannot be the result.
    if (!m_events.Find(Ptr<VEvent>(new VEvent(found, VEvent::kStart)), at)) continue;
    // The strict comparison keeps the clip of the lower layer when two start together.
    if (!best || found->GetStart() < best->GetStart()) {
      best = found;
      bestPosition = at;
    }
  }
  if (!best) return GetFirstClipFrom(t, changeCount, clip, position);
  if (clip != nullptr) *clip = best;
  if (position != nullptr) *position = bestPosition;
  return best;
}

// Returns a clip starting at `t`, or else the next one to start. On an empty event list it returns
// null and leaves `clip` and `position` as the caller had them.
Ptr<VClip> EditList::GetFirstClipFrom(const SAMPLE64& t, int32_t* changeCount, Ptr<VClip>* clip,
                                      EventPosition* position) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (changeCount != nullptr) *changeCount = GetChangeCount();
  if (m_events.IsEmpty()) return Ptr<VClip>();
  Ptr<SimpleClip> searchClip(new SimpleClip());
  searchClip->SetStart(t);
  searchClip->SetLayer(0);
  EventPosition local;
  EventPosition& at = position != nullptr ? *position : local;
  m_events.Find(Ptr<VEvent>(new VEvent(Ptr<VClip>(searchClip), VEvent::kStart)), at);
  // The search leaves the position on the event ordered before the key (or on it).
  const Ptr<VEvent> event = m_events.GetAt(at);
  Ptr<VClip> found;
  if (event && event->IsStart() && event->GetTime() == t) {
    found = event->GetClip();
  } else {
    // The lock is held throughout, so -1 skips the change check. The walk wraps: with clips at 0
    // to 100 and 300 to 400, time 500 gives the clip that starts at 0.
    found = GetClipAtPosition(-1, &at);
  }
  if (clip != nullptr) *clip = found;
  return found;
}

// Moves `position` on to the next start event and returns its clip, wrapping from the last event
// to the first. While the list holds a start event the walk does not end by itself, so a caller
// visiting each clip once must remember the first and stop when it comes back, as Quantise does.
Ptr<VClip> EditList::GetClipAtPosition(int32_t changeCount, EventPosition* position) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (changeCount != -1 && changeCount != GetChangeCount()) {
    LogMessage("Edl Has changed - Goodbye");
    *position = EventPosition{};
    return Ptr<VClip>();
  }
  // A position belongs to one event list; one taken from another edit list, such as a clone,
  // raises here.
  if (position == nullptr || !position->valid || position->set != &m_events || position->it == m_events.end()) {
    ThrowNonFatal(2688, "EditList", u"Position used is not valid");
  }
  const EventPosition begin = *position;
  for (Ptr<VEvent> event = m_events.GetNextWrap(*position); event; event = m_events.GetNextWrap(*position)) {
    // Tested before the check for a full round, so that a list with a single start event finds
    // that event again.
    if (event->IsStart()) return event->GetClip();
    if (position->it == begin.it) break;
  }
  return Ptr<VClip>();
}

void EditList::FillStartEventSnapshot(SnapshotSet& target, int32_t* changeCount) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (changeCount != nullptr) *changeCount = GetChangeCount();
  target.RemoveAll();
  EventPosition position;
  for (Ptr<VEvent> event = m_events.GetHead(position); event; event = m_events.GetNext(position)) {
    if (event->IsStart()) target.Insert(Ptr<ReverseOrderEvent>(new ReverseOrderEvent(event->GetClip())));
  }
}

// Walks the events from `t` in one direction to the first whose time differs from `t`, wrapping at
// the ends: with events at 0 and 100, a forward search from 100 gives 0. If no event qualifies,
// `t` itself is returned and `clip` is left alone.
SAMPLE64 EditList::EdgeSearch(const SAMPLE64& t, bool audibleOnly, Ptr<VClip>* clip, bool forward) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (m_events.IsEmpty()) return t;
  EventPosition position;
  m_events.Find(StopKeyAt(t), position);
  const EventPosition begin = position;
  Ptr<VEvent> event = m_events.GetAt(position);
  // A backward walk starts with the event the search found; a forward one after it.
  bool first = !forward;
  for (int32_t guard = m_events.GetCount() + 1; guard > 0; --guard) {
    if (!first) {
      event = forward ? m_events.GetNextWrap(position) : m_events.GetPrevWrap(position);
      // A backward walk has already tested the event it began on, so it stops before testing it
      // again. A forward walk tests that event last and stops at the end of the loop body.
      if (position.it == begin.it && !forward) break;
    }
    first = false;
    if (!event) break;
    const SAMPLE64 time = event->GetTime();
    // `pass` means the event is skipped. Events at `t` are skipped so that repeated calls move
    // along the timeline.
    bool pass = time == t;
    if (!pass && audibleOnly) {
      const Ptr<VClip>& eventClip = event->GetClip();
      if (!eventClip->IsHeardInPlaylist()) {
        pass = true;
      } else {
        // The end of a clip is exclusive, so a stop is judged just before its time: a clip from 0
        // to 100 is looked for at 99. The edge counts only if its clip is the top one there.
        const SAMPLE64 at = event->IsStop() ? time - SAMPLE64(int32_t(1)) : time;
        pass = GetTopLayeredClip(at).get() != eventClip.get();
      }
    }
    if (!pass) {
      if (clip != nullptr) *clip = event->GetClip();
      return time;
    }
    if (forward && position.it == begin.it) break;
  }
  return t;
}

SAMPLE64 EditList::GetNextEventTime(const SAMPLE64& t, bool audibleOnly, Ptr<VClip>* clip) {
  return EdgeSearch(t, audibleOnly, clip, true);
}

SAMPLE64 EditList::GetPreviousEventTime(const SAMPLE64& t, bool audibleOnly, Ptr<VClip>* clip) {
  return EdgeSearch(t, audibleOnly, clip, false);
}

// Only stops at exactly `t` count, and among several the clip on the highest layer is returned.
Ptr<VClip> EditList::GetTopClipEndingAt(const SAMPLE64& t) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (m_events.IsEmpty()) return Ptr<VClip>();
  EventPosition position;
  m_events.Find(StopKeyAt(t), position);
  const EventPosition begin = position;
  Ptr<VClip> best;
  Ptr<VEvent> event = m_events.GetAt(position);
  for (int32_t guard = m_events.GetCount(); guard > 0 && event; --guard) {
    if (event->GetTime() > t) break;
    if (event->IsStop() && event->GetTime() == t) {
      if (!best || event->GetClip()->GetLayer() > best->GetLayer()) best = event->GetClip();
    }
    event = m_events.GetNextWrap(position);
    if (position.it == begin.it) break;
  }
  return best;
}

// Goes once round the events, counting the clips playing, and keeps the longest stretch with none.
// Clips at 0 to 100 and 300 to 400 leave two gaps, 100 to 300 and 400 round to 0. Even when
// reached from a lookup this raises the change count, so a count taken earlier no longer matches.
void EditList::RecomputeLongestSilence() {
  Changed();
  EventPosition start = GetEventListLogicalStart();
  if (!start.valid || m_events.IsEmpty()) {
    m_gapStart = SAMPLE64();
    m_gapLength = SAMPLE64();
    m_extentValid = false;
    return;
  }
  Ptr<VEvent> event = m_events.GetAt(start);
  if (event && event->GetClip()->GetLayer() != 0) {
    LogMessage("Error - GetEventListLogicalStart is not at layer 0");
    EventPosition walk = start;
    for (Ptr<VEvent> e = event; e && e->GetTime() == event->GetTime(); e = m_events.GetNext(walk)) {
      if (e->GetClip()->GetLayer() == 0) {
        start = walk;
        event = e;
        break;
      }
    }
  }
  if (!event) {
    LogMessage("Warning: GetEventListLogicalStart returned a pos with NUll event");
    m_extentValid = false;
    return;
  }
  if (!event->IsStart()) {
    LogMessage("Warning: GetEventListLogicalStart returned an event that isnt a start");
    m_extentValid = false;
    return;
  }
  // The start event the sweep begins on is already counted.
  int32_t playing = 1;
  bool found = false;
  // Below zero, so that a gap of no length still counts as found; of equal gaps the first is kept.
  double longest = -1.0;
  EventPosition position = start;
  for (int32_t guard = m_events.GetCount(); guard > 0; --guard) {
    const SAMPLE64 before = event->GetTime();
    const Ptr<VEvent> next = m_events.GetNextWrap(position);
    if (!next) break;
    if (playing == 0) {
      const SAMPLE64 gap = next->GetTime() - before;
      if (gap.GetSamples() > longest) {
        longest = gap.GetSamples();
        m_gapStart = before;
        m_gapLength = gap;
        found = true;
      }
    }
    // Checked after the gap is measured, so that the gap leading back to the first start is
    // included.
    if (position.it == start.it) break;
    playing += next->IsStart() ? 1 : (next->IsStop() ? -1 : 0);
    event = next;
  }
  // Some clip plays at every moment of the round; the gap is then zero, but the result still
  // counts as valid.
  if (!found) {
    m_gapStart = SAMPLE64();
    m_gapLength = SAMPLE64();
  }
  m_extentValid = true;
}

// The result is kept until `m_extentDirty` is set, so code that changes the events must set it.
// The outputs are written even when false is returned, but mean something only with true.
bool EditList::GetLongestSilence(SAMPLE64* gapLength, SAMPLE64* gapStart, bool force) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (m_extentDirty || force) {
    m_extentDirty = false;
    RecomputeLongestSilence();
  }
  if (gapStart != nullptr) *gapStart = m_gapStart;
  if (gapLength != nullptr) *gapLength = m_gapLength;
  return m_extentValid;
}

// Time is treated as a circle, so the material begins where the longest silence ends: a silence
// from 400 round to 0 gives 0. Without a valid silence the first event decides, and an empty list
// gives an undefined time.
SAMPLE64 EditList::GetStartTime() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (GetLongestSilence(nullptr, nullptr, false) && m_gapStart.IsDefined() && m_gapLength.IsDefined()) {
    return m_gapStart + m_gapLength;
  }
  EventPosition position;
  const Ptr<VEvent> first = m_events.GetHead(position);
  return first ? first->GetTime() : SAMPLE64::Undefined();
}

SAMPLE64 EditList::GetEndTime() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  // The counterpart of GetStartTime: the material ends where the longest silence begins.
  if (GetLongestSilence(nullptr, nullptr, false) && m_gapStart.IsDefined()) return m_gapStart;
  if (m_events.IsEmpty()) return SAMPLE64::Undefined();
  const Ptr<VEvent> last = *std::prev(m_events.end());
  if (!last) ThrowNonFatal(2801, "EditList", u"Event list returned an invalild NULL value");
  return last->GetTime();
}

// Walks the entries of the last playlist, so a clip that is covered throughout is not selected.
// The layer bounds are exclusive and -1 lifts one: below 3 and above 0 selects layers 1 and 2.
// True means that there were entries to look at, not that a clip was selected.
bool EditList::SelectClipsInRange(int32_t belowLayer, int32_t aboveLayer, bool wholly, VList<Ptr<VClip>>* out,
                                  const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (!m_lastPlaylist) return false;
  VPlaylist::Position position;
  int32_t version = 0;
  Ptr<PlaylistClip> entry = m_lastPlaylist->GetClipAtTime(rangeStart, nullptr, nullptr, &position, &version);
  // When `rangeStart` falls between entries, the walk begins with the next one.
  if (!entry) entry = m_lastPlaylist->GetNext(nullptr, &position, version);
  if (!entry) return false;
  const Ptr<PlaylistClip> first = entry;
  while (entry && entry->GetStart() <= rangeEnd && entry->GetEnd() >= rangeStart) {
    Ptr<VClip> clip = entry->GetClip();
    if (VClipFade* fade = AsFadeClip(clip.get())) clip = fade->GetTopClip();
    // One clip can appear in several entries; once selected it is passed over, so `out` receives
    // it once. Clips selected before the call are not added either.
    if (clip && !clip->IsSelected()) {
      // `wholly` tests the span of the clip itself, the other case only the part this entry plays.
      const bool touches = wholly ? clip->IsInTimeRange(rangeStart, rangeEnd, true)
                                  : entry->Overlaps(rangeStart, rangeEnd);
      const int32_t layer = clip->GetLayer();
      if (touches && (belowLayer == -1 || layer < belowLayer) && (aboveLayer == -1 || layer > aboveLayer)) {
        clip->SetSelected(true);
        if (out != nullptr) out->AddTail(clip);
      }
    }
    entry = m_lastPlaylist->GetNext(nullptr, &position, version);
    if (entry.get() == first.get()) break;
  }
  return true;
}

// Answers from the last completed playlist calculation, and is null before there is one.
Ptr<PlaylistClip> EditList::GetPlaylistEntryAt(const SAMPLE64& t) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (!m_lastPlaylist) return Ptr<PlaylistClip>();
  return m_lastPlaylist->GetClipAtTime(t, nullptr, nullptr, nullptr, nullptr);
}

void EditList::DumpEvents() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  EventPosition position;
  for (Ptr<VEvent> event = m_events.GetHead(position); event; event = m_events.GetNext(position)) {
    std::u16string time(event->GetTime().ToString());
    const Ptr<VClip>& clip = event->GetClip();
    LogMessageW(u"Event %hs\t%s Layer: %d %s", KindName(event->GetKind()), time.c_str(),
                clip ? int(clip->GetLayer()) : 0, clip ? clip->GetName() : u"");
  }
}

void EditList::DumpClips() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    Layer::Position walk;
    for (Ptr<VClip> clip = layer->GetFirst(walk); walk; clip = layer->GetNext(walk)) {
      LogMessageW(u"Clip %s %s", clip->GetStart().ToString(), clip->GetName());
    }
  }
}

void EditList::DumpEventCount() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  // Counts events, not clips: three clips with a start and a stop each give 6.
  LogMessage("Tree has %d entries", m_events.GetCount());
}
