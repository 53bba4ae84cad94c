// Archiving of the edit list and quantisation of its clips to a grid.
#include <atomic>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

std::atomic<int32_t> g_loadedEditLists{0};

/// Clears the circular clip order however the copy ends.
class CircularOrderScope {
 public:
  CircularOrderScope() { SetCircularClipOrder(true); }
  ~CircularOrderScope() { SetCircularClipOrder(false); }
};

// A list of objects as the base library stores a VList: a count, then one object
// reference per element. Storing (and numbering) walks `items`; loading fills it.
void ArchiveObjectList(VArchive& archive, std::vector<Ptr<VObject>>& items) {
  if (archive.IsStoring()) {
    int32_t count = static_cast<int32_t>(items.size());
    archive.Archive(count);
    for (Ptr<VObject>& item : items) archive.Serialize(item);
    return;
  }
  int32_t count = 0;
  archive.Archive(count);
  if (count < 0) {
    LogMessage("EditList::Serialize: illegal count %d", count);
    count = 0;
  }
  items.clear();
  for (int32_t i = 0; i < count; ++i) {
    Ptr<VObject> item;
    item = archive.Serialize(item);
    items.push_back(item);
  }
}

}  // namespace

void EditList::Serialize(VArchive& archive) {
  AutoLockCS lock(m_lock);
  const bool storing = archive.IsStoring();
  const int32_t version = archive.GetVersion();
  if (storing) SettleLoaded();
  if (!storing) m_changeCount.store(g_loadedEditLists.fetch_add(1) + 1, std::memory_order_release);
  if (version >= 21) archive.Archive(m_clipCount);
  if (version < 2) {
    std::vector<Ptr<VObject>> events;
    if (storing) {
      EventPosition position;
      for (Ptr<VEvent> event = m_events.GetHead(position); event; event = m_events.GetNext(position)) {
        events.push_back(Ptr<VObject>(event));
      }
    }
    // Loaded events are not kept: the event list is generated again from the layers.
    ArchiveObjectList(archive, events);
  }
  std::vector<Ptr<VObject>> layers;
  if (storing) {
    const LayerList& source = m_savedLayers ? *m_savedLayers : m_layers;
    LayerList::Position position;
    for (Ptr<Layer> layer = source.GetFirst(position); position; layer = source.GetNext(position)) {
      layers.push_back(Ptr<VObject>(layer));
    }
  }
  ArchiveObjectList(archive, layers);
  if (!storing) {
    m_layers.RemoveAll();
    m_events.RemoveAll();
    m_loadedLayers = layers;
    m_loadPending = true;
  }
  if (version >= 78) {
    archive.Archive(m_userValue);
  } else if (!storing) {
    m_userValue = 0;
  }
  if (!storing && version < 21) m_clipCount = 0;
}

void EditList::SettleLoaded() {
  if (!m_loadPending) return;
  // The layer trees and their clips read their fields after this edit list did, so
  // the loaded layers are placed here, on first use.
  m_loadPending = false;
  const std::vector<Ptr<VObject>> loaded = std::move(m_loadedLayers);
  m_loadedLayers.clear();
  int32_t clips = 0;
  for (const Ptr<VObject>& object : loaded) {
    Ptr<Layer> layer(new Layer());
    if (auto tree = CheckedPtrCast<SortedTree<Ptr<VObject>>>(object)) {
      SortedTreeBase::Position position;
      for (Ptr<VObject> item = tree->GetFirst(position); position; item = tree->GetNext(position)) {
        Ptr<VClip> clip = CheckedPtrCast<VClip>(item);
        if (!clip) {
          LogMessage("SortedTree: Could not read an incompatible object");
          continue;
        }
        try {
          layer->Insert(clip);
          ++clips;
        } catch (const VException&) {
          LogMessage("EditList::Serialize: two clips of a layer start together; one was left out");
        }
      }
    } else if (object) {
      LogMessage("SortedTree: Could not read an incompatible object");
    }
    m_layers.AddTail(layer);
  }
  if (m_clipCount == 0) m_clipCount = clips;
  GenerateEventList();
  m_extentDirty = true;
  if (m_lastPlaylist) CalculatePlaylist(m_lastPlaylist);
}

void EditList::MakeSavedLayers() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Ptr<LayerList> saved(new LayerList());
  {
    CircularOrderScope circular;
    LayerList::Position position;
    for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
      saved->AddTail(layer->ShallowClone());
    }
  }
  m_savedLayers = saved;
}

void EditList::ReleaseSavedLayers() {
  AutoLockCS lock(m_lock);
  m_savedLayers.Release();
}

int64_t EditList::RoundToNearestMultiple(int64_t value, int64_t quantum) {
  return ((value + quantum / 2) / quantum) * quantum;
}

int64_t EditList::TruncateToMultiple(int64_t value, int64_t quantum) { return (value / quantum) * quantum; }

bool EditList::Quantise(const SAMPLE64& quantumTime, int32_t* changedCount) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (changedCount != nullptr) *changedCount = 0;
  const int64_t quantum = quantumTime.GetPtu();
  if (quantum == 0) return false;
  const TimeDomain& domain = *g_pTimeDomain;
  Ptr<EditList> copy = Clone();
  copy->GenerateEventList();
  RemoveAll();
  int32_t changed = 0;
  int32_t changeCount = 0;
  EventPosition position;
  Ptr<VClip> clip = copy->GetFirstClipFrom(copy->GetStartTime(), &changeCount, nullptr, &position);
  const Ptr<VClip> first = clip;
  for (int32_t guard = copy->m_clipCount + copy->m_events.GetCount() + 1; clip && guard > 0; --guard) {
    const int64_t start = clip->GetStart().GetPtu();
    const int64_t offset = clip->GetSourceOffset().GetPtu();
    const int64_t end = clip->GetEnd().GetPtu();
    // The clip's own fades: a soft edge (the automatic fade of an edge without one of its
    // own) is the engine's, and made a fade of the clip here it would be one for good.
    const int64_t fadeIn = clip->VClip::GetFadeInLength().GetPtu();
    const int64_t fadeOut = clip->VClip::GetFadeOutLength().GetPtu();
    const int64_t newStart = RoundToNearestMultiple(start, quantum);
    int64_t offsetSum = offset + newStart - start;
    if (offsetSum < 0) offsetSum = 0;
    const int64_t newOffset = RoundToNearestMultiple(offsetSum, quantum);
    int64_t newEnd = RoundToNearestMultiple(end, quantum);
    const int64_t newFadeIn = RoundToNearestMultiple(fadeIn, quantum);
    const int64_t newFadeOut = RoundToNearestMultiple(fadeOut, quantum);
    if (Ptr<VMedia> media = clip->GetMedia()) {
      const int64_t mediaLength = TruncateToMultiple(clip->OriginalDuration().GetPtu(), quantum);
      const int64_t newLength = domain.WrapPtu(newEnd) - domain.WrapPtu(newStart);
      const int64_t length = newLength < 0 ? newLength + domain.WrapPtu(-1) + 1 : newLength;
      if (newOffset + length > mediaLength) {
        // The clip is pulled back to the media's last whole quantum; when even its
        // start lies past that, nothing of it is left.
        const int64_t room = mediaLength - newOffset;
        newEnd = room > 0 ? newStart + room : newStart;
      }
    }
    // The user's fade shapes stay: only the lengths move to the grid. The fades are
    // zeroed first so that they are not clamped to the old length.
    const FadeRecord shapeIn = *clip->GetFadeIn(), shapeOut = *clip->GetFadeOut();
    clip->SetStart(SAMPLE64(PTU(newStart)));
    clip->SetSourceOffset(SAMPLE64(PTU(newOffset)));
    FadeRecord zeroIn = shapeIn, zeroOut = shapeOut;
    zeroIn.length = SAMPLE64();
    zeroOut.length = SAMPLE64();
    clip->SetFadeIn(zeroIn);
    clip->SetFadeOut(zeroOut);
    clip->SetEnd(SAMPLE64(PTU(newEnd)));
    FadeRecord fadeInRecord = shapeIn, fadeOutRecord = shapeOut;
    fadeInRecord.length = SAMPLE64(PTU(newFadeIn));
    fadeOutRecord.length = SAMPLE64(PTU(newFadeOut));
    clip->SetFadeIn(fadeInRecord);
    clip->SetFadeOut(fadeOutRecord);
    clip->ResetFadeCaches();
    if (clip->GetDuration().GetPtu() == 0) {
      LogMessage("EditList::Quantise: zero clip");
    } else {
      InsertClipAtLayer(clip, clip->GetLayer(), true, false);
    }
    if (newStart != start || newOffset != offset || newEnd != end || newFadeIn != fadeIn || newFadeOut != fadeOut) {
      ++changed;
    }
    clip = copy->GetClipAtPosition(-1, &position);
    if (clip.get() == first.get()) break;
  }
  SettleLayers(0);
  RemoveEmptyTopLayers();
  if (changedCount != nullptr) *changedCount = changed;
  return true;
}
