// The edit range and the edit depth (studio values of component 9 that the engine
// alone writes), and the clip selection that follows the range.
#include <algorithm>
#include <utility>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"

namespace {

constexpr uint32_t kRangeDisplay = 0x40;
constexpr uint32_t kTimelineDisplay = 1;

int32_t ReadGlobal(int32_t parameter) {
  return EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, parameter);
}
void WriteGlobal(int32_t parameter, int32_t value) {
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, parameter, value);
}
// FromPtu goes through g_pTimeDomain, so the time domain must exist before a range time is read.
SAMPLE64 Wrapped(int64_t ptu) {
  SAMPLE64 time;
  time.FromPtu(ptu, *g_pTimeDomain);
  return time;
}
SAMPLE64 ReadTime(int32_t parameter) {
  return Wrapped(EditEngineStudio::ReadPtu(EditEngineStudio::kGlobalComponent, 0, parameter));
}
void WriteTime(int32_t parameter, const SAMPLE64& time) {
  EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, parameter, time.GetPtu());
}
// Compares PTU counts, the unit in which range times are stored, so two values that would be
// stored alike count as equal.
bool SameTime(const SAMPLE64& a, const SAMPLE64& b) { return a.GetPtu() == b.GetPtu(); }

// The clips of one track, gathered by its clip walk.
thread_local std::vector<Ptr<VClip>>* t_gathered = nullptr;
// The clip walk hands its callback just the clip and two integers, so the target vector is reached
// through t_gathered.
bool Gather(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_gathered != nullptr) t_gathered->push_back(clip);
  return false;
}
// t_gathered points at a local vector during the walk and is cleared before that vector leaves the
// function. A callback must not call ClipsOf again on the same thread, as the inner call would
// clear the pointer of the outer one.
std::vector<Ptr<VClip>> ClipsOf(const Ptr<VTrack>& track) {
  std::vector<Ptr<VClip>> clips;
  t_gathered = &clips;
  track->ForEachClip(&Gather, 0, 0);
  t_gathered = nullptr;
  return clips;
}

// The clip starting last before `time`, or null.
Ptr<VClip> PreviousClip(const std::vector<Ptr<VClip>>& clips, const SAMPLE64& time) {
  Ptr<VClip> best;
  for (const Ptr<VClip>& clip : clips) {
    // The test is strict: a clip starting exactly at `time` is passed over, which lets
    // FindClipRunEdge step from a clip's start to the one before it. Of two clips with the same
    // start, the first in walk order stays.
    if (clip->GetStart() < time && (!best || best->GetStart() < clip->GetStart())) best = clip;
  }
  return best;
}
// The clip ending first after `time`, or null.
Ptr<VClip> NextClip(const std::vector<Ptr<VClip>>& clips, const SAMPLE64& time) {
  Ptr<VClip> best;
  for (const Ptr<VClip>& clip : clips) {
    // A clip that contains `time` qualifies too, as its end lies after it. With clips 0-100 and
    // 100-200, time 100 gives the second and time 50 the first.
    if (clip->GetEnd() > time && (!best || clip->GetEnd() < best->GetEnd())) best = clip;
  }
  return best;
}

bool CountSelectedClip(const Ptr<VClip>& clip, int32_t, int32_t);
// Carries the count out of the callback; GetSelectedClipCount resets it before each walk.
thread_local int32_t t_selectedCount = 0;
bool CountSelectedClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (clip->IsSelected()) ++t_selectedCount;
  return false;
}

}  // namespace

// The range lock, with its owner known (the clip selection that follows the range
// must not be started while the calling thread holds it).
class EditEngine::RangeGuard {
 public:
  // Guards nest on one thread: GetRange holds one while GetRangeTimes takes another. The depth
  // counts them, so that the owner is kept until the outermost guard goes.
  explicit RangeGuard(EditEngine& engine) : m_engine(engine) {
    m_engine.m_rangeLock.Lock();
    if (m_engine.m_rangeLockOwner.load() != std::this_thread::get_id()) {
      m_engine.m_rangeLockOwner.store(std::this_thread::get_id());
    }
    ++m_engine.m_rangeLockDepth;
  }
  ~RangeGuard() {
    // The owner is cleared while the lock is still held. Done after Unlock, this could wipe out
    // the id that the next thread has just stored.
    if (--m_engine.m_rangeLockDepth == 0) m_engine.m_rangeLockOwner.store(std::thread::id());
    m_engine.m_rangeLock.Unlock();
  }
  RangeGuard(const RangeGuard&) = delete;
  RangeGuard& operator=(const RangeGuard&) = delete;

 private:
  EditEngine& m_engine;
};

// Queries ----------------------------------------------------------------------------

bool EditEngine::IsRangeAllowed() { return ReadGlobal(EditEngineStudio::kRangeAllowed) != 0; }
// 0 is off, 1 is an open range whose end follows the playhead or a given time, and 2 is a fixed
// range with both ends stored.
int32_t EditEngine::GetRangeState() { return ReadGlobal(EditEngineStudio::kRangeOn); }
int32_t EditEngine::GetRangeType() { return ReadGlobal(EditEngineStudio::kRangeEntire); }
SAMPLE64 EditEngine::GetRangeStart() { return ReadTime(EditEngineStudio::kRangeFrom); }
SAMPLE64 EditEngine::GetRangeEnd() { return ReadTime(EditEngineStudio::kRangeTo); }
int32_t EditEngine::GetEditDepth() { return ReadGlobal(EditEngineStudio::kEditDepth); }

// Without a studio the limit is 2, the highest depth that SetEditDepth has a case for.
int32_t EditEngine::GetMaxEditDepth() {
  EditEngineStudio* studio = EditEngineStudio::Get();
  return studio == nullptr ? 2 : studio->GetMaximum(EditEngineStudio::kEditDepth);
}

// Gives the range in ascending order and returns whether it is on; `start` and `end` are
// overwritten even when it is off. An open range stored at 500 and asked for at time 300 comes
// back as 300 to 500. An undefined `time` means the current time.
bool EditEngine::GetRangeTimes(const SAMPLE64& time, SAMPLE64& start, SAMPLE64& end) {
  RangeGuard lock(*this);
  const SAMPLE64 at = time.IsUndefined() ? GetCurrentTime() : Wrapped(time.GetPtu());
  const int32_t state = GetRangeState();
  start = GetRangeStart();
  end = state == 1 ? at : GetRangeEnd();
  if (start > end) {
    // In an open range a reversed order is normal, since the playhead may stand before the start;
    // it is logged just for a fixed one. The swap affects the returned values, not the stored
    // ones.
    if (state == 2) LogMessage("Fixed range mal-ordered");
    std::swap(start, end);
  }
  return state != 0;
}

bool EditEngine::GetRange(EditRange& range, const SAMPLE64& time) {
  // Held over all the reads, so that times, type and state belong to the same range.
  RangeGuard lock(*this);
  if (!GetRangeTimes(time, range.start, range.end)) {
    range.entire = 0;
    range.on = 0;
    return false;
  }
  range.entire = GetRangeType();
  range.on = GetRangeState();
  return true;
}

bool EditEngine::GetRangeAtPlayhead(EditRange& range) { return GetRange(range, GetCurrentTime()); }

// Setters ----------------------------------------------------------------------------

bool EditEngine::SetRangeFrom(const SAMPLE64& time, bool restart) {
  if (!IsRangeAllowed()) return false;
  {
    RangeGuard lock(*this);
    const int32_t state = GetRangeState();
    SAMPLE64 start = time;
    SAMPLE64 end = GetRangeEnd();
    int32_t next = state;
    // A start before the end makes the range fixed; otherwise it collapses to an open one at
    // `time`. From a fixed 100 to 200, time 150 gives a fixed 150 to 200, while 250 gives an open
    // range with both stored times at 250.
    const auto fixRange = [&] {
      if (time < end) {
        next = 2;
      } else {
        end = time;
        next = 1;
        RequestDisplayUpdate(kTimelineDisplay, false);
      }
    };
    if (state == 0) {
      end = time;
      next = 1;
    } else if (state == 1) {
      // Tells starting over from closing the range. With an open range at 100, time 40 gives a
      // fixed 40 to 100 without `restart`, but an open range at 40 with it.
      if (restart && time <= end) {
        end = time;
      } else {
        fixRange();
      }
    } else if (state == 2) {
      fixRange();
    }
    WriteTime(EditEngineStudio::kRangeFrom, start);
    WriteTime(EditEngineStudio::kRangeTo, end);
    WriteGlobal(EditEngineStudio::kRangeOn, next);
  }
  // Runs after the guard's block has ended, because the selection must not start while this thread
  // holds the range lock.
  SelectClipsToMatchCurrentRange();
  RequestDisplayUpdate(kRangeDisplay, false);
  return true;
}

// Mirror image of SetRangeFrom: the start is the edge that is kept. With an open range at 100,
// time 160 gives a fixed 100 to 160, while 80 moves the open range to 80. With `restart`, 160
// opens a new range at 160 instead.
bool EditEngine::SetRangeTo(const SAMPLE64& time, bool restart) {
  if (!IsRangeAllowed()) return false;
  {
    RangeGuard lock(*this);
    const int32_t state = GetRangeState();
    SAMPLE64 start = GetRangeStart();
    SAMPLE64 end = time;
    int32_t next = state;
    const auto fixRange = [&] {
      if (start < time) {
        next = 2;
      } else {
        start = time;
        next = 1;
        RequestDisplayUpdate(kTimelineDisplay, false);
      }
    };
    if (state == 0) {
      start = time;
      next = 1;
    } else if (state == 1) {
      if (restart && time >= start) {
        start = time;
      } else {
        fixRange();
      }
    } else if (state == 2) {
      fixRange();
    }
    WriteTime(EditEngineStudio::kRangeFrom, start);
    WriteTime(EditEngineStudio::kRangeTo, end);
    WriteGlobal(EditEngineStudio::kRangeOn, next);
  }
  SelectClipsToMatchCurrentRange();
  RequestDisplayUpdate(kRangeDisplay, false);
  return true;
}

// Takes the two times in either order. 300 and 100 are stored as a fixed 100 to 300; two equal
// times give an open range at that point. Callers that manage the selection themselves pass false
// for `selectClips`.
bool EditEngine::SetRange(bool selectClips, const SAMPLE64& from, const SAMPLE64& to) {
  if (!IsRangeAllowed()) return false;
  {
    RangeGuard lock(*this);
    SAMPLE64 a = from;
    SAMPLE64 b = to;
    if (a > b) std::swap(a, b);
    WriteTime(EditEngineStudio::kRangeFrom, a);
    WriteTime(EditEngineStudio::kRangeTo, b);
    WriteGlobal(EditEngineStudio::kRangeOn, SameTime(a, b) ? 1 : 2);
  }
  if (selectClips) SelectClipsToMatchCurrentRange();
  RequestDisplayUpdate(kRangeDisplay, false);
  return true;
}

// A positive `state` switches the range on, 0 switches it off, and a negative one flips it. A
// range already on keeps its state, so passing 1 doesn't turn a fixed range into an open one.
// Calls that change nothing return true without reselecting.
bool EditEngine::SetRangeOn(int32_t state, bool reselect) {
  {
    RangeGuard lock(*this);
    const int32_t current = GetRangeState();
    if (current != 0) {
      if (state > 0) return true;
      // A nonzero value records that a range has been on, so that switching on again reuses the
      // stored times instead of starting at the playhead.
      m_savedRangeMode = current;
      WriteGlobal(EditEngineStudio::kRangeOn, 0);
      // Depth 2 requires a range, so it falls back to 1 when the range goes off. Reselection is
      // suppressed because the guard is held here; it follows below if asked for.
      if (GetEditDepth() == 2) SetEditDepth(1, false);
    } else {
      if (state == 0) return true;
      if (!IsRangeAllowed()) return false;
      int32_t next;
      if (m_savedRangeMode == 0) {
        const SAMPLE64 now = GetCurrentTime();
        WriteTime(EditEngineStudio::kRangeFrom, now);
        WriteTime(EditEngineStudio::kRangeTo, now);
        next = 1;
      } else {
        // The state is worked out from the stored times, not restored from m_savedRangeMode, so it
        // matches times written while the range was off.
        next = SameTime(GetRangeStart(), GetRangeEnd()) ? 1 : 2;
      }
      WriteGlobal(EditEngineStudio::kRangeOn, next);
    }
  }
  if (reselect) SelectClipsToMatchCurrentRange();
  RequestDisplayUpdate(kRangeDisplay, false);
  return true;
}

bool EditEngine::SetRangeType(int32_t type, bool reselect, int32_t* oldType) {
  bool follow = false;
  {
    RangeGuard lock(*this);
    const int32_t old = GetRangeType();
    // Filled in before the checks, so the caller gets the old type even when the new one is
    // refused.
    if (oldType != nullptr) *oldType = old;
    if (type == old) return true;
    if (type != 0 && type != 1) return false;
    WriteGlobal(EditEngineStudio::kRangeEntire, type);
    // Decided under the guard but acted on after it, since the selection may not start inside.
    follow = reselect && IsRangeOn();
  }
  if (follow) SelectClipsToMatchCurrentRange();
  return true;
}

// Keeps the depth and the two mode flags in step: depth 0 clears both, 1 sets m_editAllLayers
// alone, 2 sets both. Callers that hold the range guard, such as SetRangeOn, must pass false for
// `reselect`.
bool EditEngine::SetEditDepth(int32_t depth, bool reselect, int32_t* oldDepth) {
  {
    RangeGuard lock(*this);
    const int32_t old = GetEditDepth();
    if (oldDepth != nullptr) *oldDepth = old;
    if (depth > GetMaxEditDepth()) return false;
    if (depth == old) return true;
    switch (depth) {
      case 0:
        m_editAllLayers = 0;
        m_razor = 0;
        break;
      case 1:
        m_editAllLayers = 1;
        m_razor = 0;
        break;
      case 2:
        // Depth 2 works with range type 0. Testing IsRangeAllowed first means that, if the next
        // line refuses because ranges are not allowed, the type has not been changed either.
        if (GetRangeType() != 0 && IsRangeAllowed()) SetRangeType(0, false);
        // Must come before the flags are set: on refusal the function leaves with flags and depth
        // as they were.
        if (!SetRangeOn(1, false)) return false;
        m_editAllLayers = 1;
        m_razor = 1;
        break;
      // Negative depths pass the maximum check above and are turned away here.
      default:
        return false;
    }
    WriteGlobal(EditEngineStudio::kEditDepth, depth);
  }
  if (reselect) SelectClipsToMatchCurrentRange();
  return true;
}

// Goes the opposite way to SetEditDepth, from the flags to a depth. If the depth is refused, the
// flags are set back from the depth still in force: asking for 2 at depth 0 with ranges off and
// not allowed clears both again.
void EditEngine::SetRangeMode() {
  const int32_t depth = m_editAllLayers == 0 ? 0 : (m_razor != 0 ? 2 : 1);
  if (SetEditDepth(depth, true)) return;
  const int32_t kept = GetEditDepth();
  m_editAllLayers = kept >= 1 ? 1 : 0;
  m_razor = kept == 2 ? 1 : 0;
}

bool EditEngine::SetMaxEditDepth(int32_t maximum) {
  // A maximum below 0 would leave every depth, the current one included, out of reach.
  if (maximum > 2 || maximum < 0) return false;
  bool lower = false;
  {
    RangeGuard lock(*this);
    if (maximum == GetMaxEditDepth()) return true;
    EditEngineStudio* studio = EditEngineStudio::Get();
    if (studio != nullptr) studio->SetMaximum(EditEngineStudio::kEditDepth, maximum);
    // The new maximum is stored first, then a depth above it is brought down. With maximum 1 at
    // depth 2, SetEditDepth(1) passes its limit check. That call waits until the guard is released
    // because it reselects clips.
    if (maximum < GetEditDepth()) {
      lower = true;
    } else if (studio != nullptr) {
      studio->Refresh(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kEditDepth);
    }
  }
  if (lower) SetEditDepth(maximum, true);
  return true;
}

void EditEngine::UpdateEffectiveRange() {
  EditRange range;
  int64_t length = 0;
  // The length stays 0 while the range is off. GetRange orders its ends, so an open range from 500
  // with the playhead at 300 gives 200, not a negative length.
  if (GetRangeAtPlayhead(range)) length = (range.end - range.start).GetPtu();
  EditEngineStudio* studio = EditEngineStudio::Get();
  if (studio == nullptr) return;
  // Writes just on a change, so repeated calls with the same length leave the studio value alone.
  if (studio->GetPtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kEffectiveRange) != length) {
    studio->SetPtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kEffectiveRange, length);
  }
}

// Follows clips that touch or overlap until a gap, to the left for side 0 and to the right
// otherwise. With clips 0-100, 100-200 and 250-300, starting at 150 gives 0 on the left and 200 on
// the right. If the position can't move, it returns false and leaves `time` untouched.
bool EditEngine::FindClipRunEdge(int32_t side, SAMPLE64& time, const EditRange* range) {
  SAMPLE64 at = time;
  if (range != nullptr && range->on != 0) at = side == 0 ? range->start : range->end;
  AutoLockCS lock(m_lock);
  const Ptr<VTrack> track = GetCurrentTrack();
  if (!track || !track->GetEditList()) return false;
  const std::vector<Ptr<VClip>> clips = ClipsOf(track);
  Ptr<VClip> clip = track->GetTopLayeredClip(at);
  SAMPLE64 c = at;
  SAMPLE64 result;
  if (side == 0) {
    // From a gap or from a clip's very start, the search jumps to an earlier clip, so a repeated
    // call can move past the edge it found before.
    if (!clip || SameTime(clip->GetStart(), c)) {
      clip = PreviousClip(clips, c);
      if (clip) c = clip->GetStart();
    }
    // Ends at a gap, when `c` no longer lies within the next candidate. PreviousClip returns a
    // clip starting strictly before `c`, so each step moves left and the loop can't circle.
    while (clip && c >= clip->GetStart() && c <= clip->GetEnd()) {
      c = clip->GetStart();
      const Ptr<VClip> previous = PreviousClip(clips, c);
      if (!previous || previous.get() == clip.get()) break;
      clip = previous;
    }
    result = c < at ? c : at;
  } else {
    if (!clip || SameTime(clip->GetEnd(), c)) {
      clip = NextClip(clips, c);
      if (clip) c = clip->GetEnd();
    }
    while (clip && c >= clip->GetStart() && c <= clip->GetEnd()) {
      c = clip->GetEnd();
      const Ptr<VClip> next = NextClip(clips, c);
      if (!next || next.get() == clip.get()) break;
      clip = next;
    }
    result = c > at ? c : at;
  }
  if (SameTime(result, at)) return false;
  time = result;
  return true;
}

// The clip selection and the range -------------------------------------------------------

bool EditEngine::SelectClipsToMatchCurrentRange() {
  // This thread's id can be found here just when the thread stored it itself, so the test needs no
  // lock. It logs and then carries on.
  if (m_rangeLockOwner.load() == std::this_thread::get_id()) {
    LogMessage("EditEngine::SelectClipsToMatchCurrentRange range critical section locked, risk of deadlock");
  }
  EditRange range;
  if (!GetRangeAtPlayhead(range)) {
    DeselectAllClips();
    RequestDisplayUpdate(kAllDisplay, false);
  } else if (range.on == 2) {
    SelectRegion(range.start, range.end, 100000, 0, range.entire != 0, GetEditDepth() == 0);
    RequestDisplayUpdate(kAllDisplay, false);
  } else if (range.on == 1) {
    // An open range selects no clips by itself; ApplyOpenRange does that on request.
    DeselectAllClips();
  }
  return true;
}

// Selects clips over an open range and then fixes it where it stands: opened at 100 with the
// playhead at 400, it is stored as a fixed 100 to 400. Passing false to SetRange keeps the
// selection just made. Ranges that are off or already fixed are refused.
bool EditEngine::ApplyOpenRange(const EditRange* given, bool inside) {
  EditRange range;
  if (given != nullptr) {
    range = *given;
  } else if (!GetRangeAtPlayhead(range)) {
    return false;
  }
  if (range.on != 1) return false;
  SelectRegion(range.start, range.end, 100000, 0, inside, GetEditDepth() == 0);
  SetRange(false, range.start, range.end);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::RestrictSelectionToRange(bool inside, const EditRange* given) {
  // Taken before the range lock, which GetRangeAtPlayhead needs. ToggleClipSelection uses the same
  // order; reversing it in one place could deadlock two threads.
  AutoLockCS lock(m_lock);
  EditRange range;
  if (given != nullptr) {
    range = *given;
  } else if (!GetRangeAtPlayhead(range)) {
    return false;
  }
  if (range.on != 2) return false;
  TrackRange trackRange;
  trackRange.mode = 2;
  trackRange.start = range.start;
  trackRange.end = range.end;
  bool changed = false;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    bool trackChanged = false;
    track->DeselectClipsOutsideRange(trackRange, inside, &trackChanged);
    // Gathers the result over the tracks, so that one display request covers them all.
    changed = changed || trackChanged;
  }
  if (changed) RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

namespace {
// A layer of -1 means no particular layer and falls back to the topmost clip, as does `byLayer`
// being false.
Ptr<VClip> ClipUnder(const Ptr<VTrack>& track, const SAMPLE64& time, int32_t layer, bool byLayer) {
  if (byLayer && layer != -1) return track->GetClipAtTime(time, layer);
  return track->GetTopLayeredClip(time);
}
}  // namespace

// Returns 0 when nothing was toggled, 1 when the clip was selected and 2 when it was deselected.
// Selecting widens the range to take in the clip; deselecting leaves the range as it is.
int32_t EditEngine::ToggleClipSelection(int32_t row, int32_t layer, bool force, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  // A row at the count has no track either: it counts as out of range.
  if (row < 0 || row >= GetDisplayedTrackCount()) {
    ORVIX_THROW_NONFATAL(u"The track number (%d) is out of range", row);
  }
  if (!force && !IsRangeAllowed()) {
    UserWarning(u"Non-range mode active. Range based clip selection disabled");
    return 0;
  }
  const Ptr<VTrack> track = (*Current().displayedTracks)[row];
  const Ptr<VClip> clip = ClipUnder(track, time, layer, m_showLayerInformation);
  if (!clip) return 0;
  const Ptr<ClipList> selected = track->GetSelectedClips();
  ClipList::Position position;
  for (Ptr<VClip> c = selected->GetFirst(position); position; c = selected->GetNext(position)) {
    if (c.get() != clip.get()) continue;
    clip->SetSelected(false);
    // The clip's flag and the track's list of selected clips must change together. Returning
    // straight away avoids walking on from a removed position.
    selected->RemoveItem(position);
    return 2;
  }
  clip->SetSelected(true);
  selected->AddTail(clip);
  ExtendRangeToClip(clip->GetStart(), clip->GetEnd());
  return 1;
}

void EditEngine::ExtendRangeToClip(const SAMPLE64& start, const SAMPLE64& end) {
  // With no range on, the clip's own times become the range. If ranges are not allowed, SetRange
  // refuses, the range stays off and the next check leaves.
  if (GetRangeState() == 0) SetRange(false, start, end);
  SAMPLE64 from, to;
  if (!GetRangeTimes(SAMPLE64::Undefined(), from, to)) return;
  if (start < from) from = start;
  if (end > to) to = end;
  // Stores the union of both spans: range 100 to 200 and clip 150 to 300 give 100 to 300. An open
  // range counts up to the playhead and becomes fixed unless both ends coincide.
  SetRange(false, from, to);
}

Ptr<VClip> EditEngine::GetClipAtDisplayedTrack(int32_t row, const SAMPLE64& time, int32_t layer) {
  AutoLockCS lock(m_lock);
  const int32_t count = GetDisplayedTrackCount();
  if (count == 0) return Ptr<VClip>();
  // Unlike ToggleClipSelection, a bad row is logged and answered with null instead of an
  // exception; with no displayed tracks it isn't even logged.
  if (row < 0 || row >= count) {
    LogMessageW(u"The track number (%d) is out of range", row);
    return Ptr<VClip>();
  }
  return ClipUnder((*Current().displayedTracks)[row], time, layer, m_showLayerInformation);
}

bool EditEngine::AnyTrackHasSelectedClips() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track->HasSelectedClips()) return true;
  }
  return false;
}

int32_t EditEngine::GetSelectedClipCount() {
  FunctionTimer timer("EditEngine::GetSelectedClipCount");
  AutoLockCS lock(m_lock);
  // The counter outlives each call on its thread, so without this reset the previous total would
  // be added in.
  t_selectedCount = 0;
  ForEachClip(&CountSelectedClip, 0, 0, false, false);
  return t_selectedCount;
}
