/*
 * Holds the track state that doesn't depend on media, and neutral defaults for optional
 * operations. The filter slot is the delicate part: SetFilter swaps the filter under a lock and
 * publishes a raw pointer, ProcessFilter counts itself in and uses that pointer without locking,
 * and ReclaimFilters frees replaced filters once the count is zero.
 */
#include "timeline/model/VTrack.h"

#include <chrono>
#include <thread>

#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackFilter.h"
#include "timeline/model/VClip.h"

VTrack::VTrack() = default;

Ptr<VObject> VTrack::GetAutomationView() const {
  std::lock_guard<std::mutex> lock(m_automationViewLock);
  return m_automationView;
}

void VTrack::SetAutomationView(const Ptr<VObject>& view) {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // old view's destructor runs with the mutex free.
  Ptr<VObject> previous;
  std::lock_guard<std::mutex> lock(m_automationViewLock);
  previous = m_automationView;
  m_automationView = view;
}
VTrack::~VTrack() = default;

void VTrack::SetFilter(const Ptr<VObject>& filter) {
  auto* usable = filter ? dynamic_cast<TrackFilter*>(filter.get()) : nullptr;
  {
    std::lock_guard<std::mutex> lock(m_filterLock);
    // The old filter moves to the retired list before m_filter lets go of it, so a ProcessFilter
    // still running on it keeps a live object.
    if (m_filter) m_retiredFilters.push_back(m_filter);
    m_filter = usable != nullptr ? filter : Ptr<VObject>();
    // Stored under the same lock as m_filter, so concurrent SetFilter calls can't leave the
    // pointer naming a filter the slot no longer owns.
    m_publishedFilter.store(usable, std::memory_order_seq_cst);
  }
  // Must come after the block above: ReclaimFilters takes the same non-recursive mutex.
  ReclaimFilters();
}

void VTrack::ReclaimFilters() {
  // A ProcessFilter that could still use a retired filter counted itself in before it
  // read the published pointer, which no longer names the filter: once the count has
  // been seen at zero after the filter was replaced, no such call is left. A filter
  // runs for a block at a time, so a short wait usually sees the count fall.
  std::vector<Ptr<VObject>> freed;  // released after the lock
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_filterLock);
      if (m_retiredFilters.empty()) return;
      if (m_filterReaders.load(std::memory_order_seq_cst) == 0) {
        freed.swap(m_retiredFilters);
        break;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return;  // the next change frees them
    std::this_thread::yield();
  }
}

Ptr<VObject> VTrack::GetFilter() const {
  std::lock_guard<std::mutex> lock(m_filterLock);
  return m_filter;
}

void VTrack::RemoveFilter() { SetFilter(Ptr<VObject>()); }

bool VTrack::ProcessFilter(void* samples, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) const {
  // Counting in has to precede the load. In the other order, ReclaimFilters could see zero between
  // the two and free the filter just read.
  m_filterReaders.fetch_add(1, std::memory_order_seq_cst);
  TrackFilter* filter = m_publishedFilter.load(std::memory_order_seq_cst);
  const bool done = filter != nullptr && filter->Process(samples, samples, start, count, bytesPerSample);
  // The release order makes the filter's work on this thread visible to the thread that reads zero
  // and then frees it.
  m_filterReaders.fetch_sub(1, std::memory_order_release);
  return done;
}

SAMPLE64 VTrack::GetRecordStart() const {
  const int64_t ptu = m_recordStart.load(std::memory_order_relaxed);
  // The undefined marker is tested first so that it is never converted as if it were a time.
  if (ptu == SAMPLE64::kUndefinedPtu) return SAMPLE64::Undefined();
  SAMPLE64 start;
  start.FromPtu(ptu, *g_pTimeDomain);
  return start;
}

void VTrack::SetNextClipName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(m_nextClipNameLock);
  m_nextClipName = name;
}

std::u16string VTrack::TakeNextClipName() {
  std::lock_guard<std::mutex> lock(m_nextClipNameLock);
  std::u16string name;
  // Reading and clearing happen under one lock, so a name is handed out once; a second caller gets
  // an empty string.
  name.swap(m_nextClipName);
  return name;
}

std::u16string VTrack::GetNextClipName() {
  std::lock_guard<std::mutex> lock(m_nextClipNameLock);
  return m_nextClipName;
}

bool VTrack::IsInGroup() { return false; }

void VTrack::SetEditRegion(const EditRegion& region) {
  m_regionStart = region.start;
  m_regionLength = region.length;
  m_regionKind = region.kind;
  m_regionColour = region.colour;
}

EditRegion VTrack::GetEditRegion() const {
  // The constructor wants an end, so start 100 and length 50 pass 100 and 150. The stored length
  // is then written back as it was given.
  EditRegion region(m_regionStart, m_regionStart + m_regionLength);
  region.length = m_regionLength;
  region.kind = m_regionKind;
  region.colour = m_regionColour;
  return region;
}
bool VTrack::IsGroupHead() { return m_groupHead != 0; }
bool VTrack::IsGroupTail() { return m_groupTail != 0; }
Ptr<VTrack> VTrack::Duplicate() { return Ptr<VTrack>(); }
void VTrack::SetEditListValue(const int32_t*) {}
int32_t VTrack::GetEditListValue() { return 0; }

void VTrack::SetScroller(const Ptr<VTrackScroller>& scroller) {
  m_scroller = scroller;
  // A null scroller leaves the shown flag alone; ReleaseScroller is what clears it.
  if (scroller) m_shown = 1;
}

Ptr<VTrackScroller> VTrack::GetScroller() { return m_scroller; }
bool VTrack::HasScroller() { return static_cast<bool>(m_scroller); }

void VTrack::ReleaseScroller() {
  m_scroller.Release();
  m_shown = 0;
}

void VTrack::ForwardToScroller(int32_t value) {
  // The local reference keeps the scroller alive through the call, even if ForwardValue leads back
  // to ReleaseScroller.
  const Ptr<VTrackScroller> scroller = m_scroller;
  if (scroller) scroller->ForwardValue(value);
}

bool VTrack::GetCachedSamples(void*, const SAMPLE64&, int32_t, SAMPLE64*, int32_t*) { return false; }
bool VTrack::TakeCacheReloaded() { return false; }
Ptr<EditList> VTrack::GetEditList() { return Ptr<EditList>(); }
void VTrack::SetEditList(const Ptr<EditList>&) {}
Ptr<VClip> VTrack::GetClipAtTime(const SAMPLE64&, int32_t) { return Ptr<VClip>(); }
bool VTrack::IsEditListFlagSet() { return false; }

Ptr<ClipList> VTrack::GetSelectedClips() {
  if (!m_selectedClips) m_selectedClips = new ClipList();
  return m_selectedClips;
}

void VTrack::ClearSelectedClips() {
  if (!m_selectedClips) return;
  ClipList::Position position;
  // The position ends the walk, not the clip, so a null entry is skipped. Flags are cleared before
  // RemoveAll drops the references.
  for (Ptr<VClip> clip = m_selectedClips->GetFirst(position); position; clip = m_selectedClips->GetNext(position)) {
    if (clip) clip->SetSelected(false);
  }
  m_selectedClips->RemoveAll();
}

bool VTrack::HasSelectedClips() { return m_selectedClips && m_selectedClips->GetCount() > 0; }
bool VTrack::IsPlaylistStale() { return false; }
void VTrack::CopyClipsFromEditList(const Ptr<EditList>&, const Ptr<VClip>&, const SAMPLE64&, const SAMPLE64&) {}
Ptr<VTrack> VTrack::GetEqObserver() { return Ptr<VTrack>(); }
void VTrack::SetEqObserver(const Ptr<VTrack>&) {}
void VTrack::SetEqMirror(bool) {}
bool VTrack::IsEqMirror() { return false; }
int32_t VTrack::GetDisplayValue() { return 0; }
// The value is dropped here, so SetColourIndex has an effect only in a subclass that overrides
// this and GetDisplayValue.
void VTrack::SetDisplayValue(int32_t) {}
Ptr<VObject> VTrack::GetChannelSource() { return Ptr<VObject>(); }
