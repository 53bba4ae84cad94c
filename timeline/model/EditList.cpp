// Layers, clip placement and the event list of the edit list.
#include "timeline/model/EditList.h"

#include <algorithm>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VException.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "media/store/VSound.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"

namespace {

const DynamicNames g_editListName("EditList", [] { return Ptr<VObject>(new EditList()); });

// Never returns, so code after a failed check can rely on the tested condition. `line` is passed
// on to the error report.
[[noreturn]] void ThrowAt(int line, const char16_t* format, int32_t value = 0) {
  ThrowNonFatal(line, "EditList", format, value);
}

}  // namespace

EditList::EditList() : m_viewClip(new SimpleClip()) {}

namespace {
// Atomic because the hook may be set on one thread while a list is destroyed on another.
std::atomic<EditListGoneHook> g_editListGoneHook{nullptr};
}  // namespace

void SetEditListGoneHook(EditListGoneHook hook) { g_editListGoneHook.store(hook, std::memory_order_release); }

EditList::~EditList() {
  // The hook runs first, while the layers and events are still filled. The pointer it gets is
  // valid just for the call, so it must not be kept.
  if (const EditListGoneHook hook = g_editListGoneHook.load(std::memory_order_acquire)) hook(this);
  m_layers.RemoveAll();
  m_events.RemoveAll();
}

const char* EditList::GetClassName() const { return "EditList"; }

// ---------------------------------------------------------------------------------
// Layer helpers

EditList::LayerList::Position EditList::LayerPosition(int32_t index) const {
  // An index out of range gives a null position, which callers test or pass on; otherwise the list
  // is walked from the bottom, so the cost grows with the index.
  if (index < 0 || index >= m_layers.GetCount()) return LayerList::Position();
  LayerList::Position position;
  m_layers.GetFirst(position);
  for (int32_t i = 0; i < index && position; ++i) m_layers.GetNext(position);
  return position;
}

Ptr<EditList::Layer> EditList::TopLayer() const {
  LayerList::Position position;
  return m_layers.GetLast(position);
}

// Spans are half-open, so clips that merely touch do not overlap: 0 to 100 and 100 to 200 can
// share a layer, 0 to 101 and 100 to 200 cannot.
bool EditList::Overlaps(const Ptr<VClip>& a, const Ptr<VClip>& b) {
  const SAMPLE64 aStart = a->GetStart(), aEnd = a->GetEnd();
  const SAMPLE64 bStart = b->GetStart(), bEnd = b->GetEnd();
  if (aStart < bStart) return aEnd > bStart;
  return aStart < bEnd;
}

// Tests two clips instead of the whole layer: the one where the search lands and the one after it,
// wrapping round at the end. This relies on the layer being sorted and its clips not overlapping
// one another. The clip itself is skipped, so it can be tested against a layer it is already on.
bool EditList::LayerIsFreeFor(const Ptr<Layer>& layer, const Ptr<VClip>& clip) const {
  if (!layer || layer->IsEmpty()) return true;
  Layer::Position position;
  layer->Find(clip, position);
  const Ptr<VClip> first = Layer::GetAt(position);
  if (first && first.get() != clip.get() && Overlaps(first, clip)) return false;
  const Ptr<VClip> second = layer->GetNextCircular(position);
  if (second && second.get() != clip.get() && Overlaps(second, clip)) return false;
  return true;
}

// A clip on a layer needs both events: IsEmpty and GetMediaType read the event list, not the
// layers.
void EditList::InsertEvents(const Ptr<VClip>& clip) {
  m_events.Insert(Ptr<VEvent>(new VEvent(clip, VEvent::kStart)));
  m_events.Insert(Ptr<VEvent>(new VEvent(clip, VEvent::kStop)));
}

// ---------------------------------------------------------------------------------
// Copies

Ptr<EditList> EditList::Clone() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Ptr<EditList> copy(new EditList());
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    copy->m_layers.AddTail(layer->Clone());
  }
  // The layers and the count are copied, but no events; GenerateEventList builds those from the
  // layers.
  copy->m_clipCount = m_clipCount;
  return copy;
}

void EditList::CopyLayersTo(const Ptr<EditList>& target) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  target->m_layers.RemoveAll();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    target->m_layers.AddTail(layer->Clone());
  }
  target->m_clipCount = m_clipCount;
  // The target's extent has to be worked out again for its new clips. Its event list is not
  // rebuilt here.
  target->m_extentDirty = true;
  target->Changed();
}

// ---------------------------------------------------------------------------------
// Settling

bool EditList::SettleLayers(int32_t fromLayer) {
  // The public methods call one another with this lock held, so it must allow the same thread to
  // enter again.
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  const int32_t count = m_layers.GetCount();
  if (fromLayer < 0 || fromLayer > count) ThrowAt(336, u"Layer index (%d) is out of range", fromLayer);
  // Equal to the count is allowed and means there is nothing above to settle.
  if (fromLayer == count) return true;
  // The layers as an array for the walk (the list itself is not reshaped here).
  std::vector<Ptr<Layer>> layers;
  layers.reserve(std::size_t(count));
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    layers.push_back(layer);
  }
  for (int32_t l = fromLayer; l < count; ++l) {
    const Ptr<Layer>& here = layers[std::size_t(l)];
    if (!here || here->IsEmpty()) continue;
    std::vector<Ptr<VClip>> clips;
    clips.reserve(std::size_t(here->GetCount()));
    Layer::Position walk;
    // The clips are listed first because the loop below takes them out of the tree it would
    // otherwise be walking.
    for (Ptr<VClip> clip = here->GetFirst(walk); walk; clip = here->GetNext(walk)) clips.push_back(clip);
    for (const Ptr<VClip>& clip : clips) {
      int32_t target = l;
      for (int32_t k = l - 1; k >= 0; --k) {
        // The first layer that is not free ends the descent, even if a lower one has room; passing
        // it would put the clip beneath one it overlaps and change which lies on top.
        if (!LayerIsFreeFor(layers[std::size_t(k)], clip)) break;
        target = k;
      }
      if (target < l) {
        layers[std::size_t(target)]->Insert(clip);
        Layer::Position at;
        if (here->Find(clip, at)) here->Remove(at);
        clip->SetLayer(static_cast<int16_t>(target));
      } else {
        // Written even when the clip stays, because a layer inserted below may have shifted the
        // indexes.
        clip->SetLayer(static_cast<int16_t>(l));
      }
    }
  }
  RemoveEmptyTopLayers();
  return true;
}

bool EditList::RemoveEmptyTopLayers() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  // Trims from the top down to the first layer with clips, so the indexes stored in the remaining
  // clips stay right. An empty layer in the middle stays, and so does the last layer even when
  // empty.
  while (m_layers.GetCount() > 1) {
    LayerList::Position position;
    Ptr<Layer> top = m_layers.GetLast(position);
    if (top && !top->IsEmpty()) break;
    m_layers.RemoveItem(position);
  }
  return true;
}

void EditList::SortAllLayers() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position;) {
    if (!layer->VerifySorted()) {
      LogMessage("ERROR - this layer wasnt sorted");
      // Replacing the layer at its own position keeps `position` usable for the step to the next
      // layer.
      m_layers.SetAt(position, layer->ShallowClone());
    }
    layer = m_layers.GetNext(position);
  }
}

// ---------------------------------------------------------------------------------
// Placing clips

bool EditList::AddClipOnTop(const Ptr<VClip>& clip) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  // Refused after Changed, so even a rejected clip counts as one change; AddClipsOnTop copies that
  // count.
  if (clip->GetDuration().GetPtu() == 0) {
    LogMessageW(u"Zero length clip given to editList, not adding.");
    return false;
  }
  clip->ResetFadeCaches();
  Ptr<Layer> top = TopLayer();
  if (!top || !top->IsEmpty()) {
    top = new Layer();
    m_layers.AddTail(top);
  }
  top->Insert(clip);
  clip->SetLayer(static_cast<int16_t>(m_layers.GetCount() - 1));
  SettleLayers(m_layers.GetCount() - 1);
  InsertEvents(clip);
  ++m_clipCount;
  m_extentDirty = true;
  return true;
}

// One bad clip does not stop the batch: a clip that throws has its index put in `failed` and the
// loop goes on. A clip of zero length is skipped and is neither placed nor failed.
int32_t EditList::AddClipsOnTop(const std::vector<Ptr<VClip>>& clips, std::vector<size_t>* failed) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  int32_t placed = 0;
  size_t i = 0;
  // Until a clip is placed the usual way the top layer may be missing or empty; from
  // then on it holds a clip (an empty top layer is always removed), so each clip goes
  // straight to the lowest layer of the free run below the top, or onto a new layer
  // of its own, which is where AddClipOnTop settles it.
  for (; i < clips.size() && placed == 0; ++i) {
    try {
      if (!clips[i]) ThrowAt(185, u"Trying to place a NULL clip");
      if (AddClipOnTop(clips[i])) ++placed;
    } catch (...) {
      if (failed != nullptr) failed->push_back(i);
    }
  }
  if (i == clips.size()) return placed;
  // This array mirrors m_layers so that layers can be reached by index; a layer added below must
  // go into both.
  std::vector<Ptr<Layer>> layers;
  layers.reserve(std::size_t(m_layers.GetCount()) + 1);
  {
    LayerList::Position position;
    for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
      layers.push_back(layer);
    }
  }
  // AddClipOnTop counts three changes a clip (the placing, the settling and the
  // removal of the emptied layer) and one for a clip of no length.
  int32_t changes = 0;
  for (; i < clips.size(); ++i) {
    const Ptr<VClip>& clip = clips[i];
    try {
      if (!clip) ThrowAt(185, u"Trying to place a NULL clip");
      if (clip->GetDuration().GetPtu() == 0) {
        ++changes;
        LogMessageW(u"Zero length clip given to editList, not adding.");
        continue;
      }
      changes += 3;
      clip->ResetFadeCaches();
      const int32_t top = int32_t(layers.size());
      // Starting at `top` means no free layer yet. If even the highest layer overlaps the clip,
      // the value stays there and a new layer is made.
      int32_t target = top;
      for (int32_t k = top - 1; k >= 0; --k) {
        if (!LayerIsFreeFor(layers[std::size_t(k)], clip)) break;
        target = k;
      }
      if (target == top) {
        Ptr<Layer> fresh(new Layer());
        fresh->Insert(clip);
        m_layers.AddTail(fresh);
        layers.push_back(fresh);
      } else {
        layers[std::size_t(target)]->Insert(clip);
      }
      clip->SetLayer(static_cast<int16_t>(target));
      InsertEvents(clip);
      ++m_clipCount;
      m_extentDirty = true;
      ++placed;
    } catch (...) {
      if (failed != nullptr) failed->push_back(i);
    }
  }
  // The changes are added in one step at the end, with the total that separate AddClipOnTop calls
  // would have given.
  if (changes > 0) m_changeCount.fetch_add(changes, std::memory_order_acq_rel);
  return placed;
}

bool EditList::InsertClipAtLayer(const Ptr<VClip>& clip, int32_t layer, bool asNewLayer, bool intoExistingLayer) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  if (layer < 0) ThrowAt(201, u"Invalid layer value used to Insert Clip");
  if (clip->GetDuration().GetPtu() == 0) {
    LogMessage("Zero length clip added to editList");
    return false;
  }
  clip->ResetFadeCaches();
  // Pads with empty layers until the index exists: with two layers and index 4, three are added
  // and the clip goes on the fifth.
  if (layer >= m_layers.GetCount() && intoExistingLayer) {
    while (m_layers.GetCount() < layer + 1) m_layers.AddTail(Ptr<Layer>(new Layer()));
  }
  // AddClipOnTop inserts the events and counts the clip itself, so this must return at once or
  // both would be done twice.
  if (layer >= m_layers.GetCount()) return AddClipOnTop(clip);
  LayerList::Position position;
  m_layers.GetFirst(position);
  for (int32_t i = 0; i < layer; ++i) {
    if (!position) ThrowAt(240, u"Layer List has corrupt data");
    m_layers.GetNext(position);
  }
  if (!position || !m_layers.GetAt(position)) ThrowAt(246, u"Layer List has corrupt data");
  // `asNewLayer` wins over `intoExistingLayer`. The new layer takes the given index and pushes the
  // old one, and those above it, up by one.
  if (asNewLayer || !intoExistingLayer) {
    Ptr<Layer> fresh(new Layer());
    fresh->Insert(clip);
    m_layers.InsertBefore(position, fresh);
  } else {
    // No overlap test is made here, so the caller must choose a layer where the clip fits;
    // LayerIsFreeFor depends on that.
    m_layers.GetAt(position)->Insert(clip);
  }
  // Settling also rewrites the layer indexes of the clips that the new layer pushed up.
  if (asNewLayer) SettleLayers(layer);
  InsertEvents(clip);
  {
    LayerList::Position last;
    Ptr<Layer> top = m_layers.GetLast(last);
    if (top && top->IsEmpty()) m_layers.RemoveItem(last);
  }
  ++m_clipCount;
  m_extentDirty = true;
  return true;
}

// Copies the source's layers in as new layers, trims and moves the copies, then settles. The
// source's clips stay as they are. `rangeStart` is in source time, before the move, while
// `rangeEnd` is in this list's time, after it.
bool EditList::InsertEditList(const Ptr<EditList>& source, VList<Ptr<VClip>>* insertedClips, int32_t layer,
                              SAMPLE64* appliedOffset, SAMPLE64* rangeStart, SAMPLE64* rangeEnd, bool selectedOnly,
                              CopyObserver* observer, int32_t trackIndex, bool generateEvents, SAMPLE64 offset) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  if (layer < 0) ThrowAt(2291, u"Invalid layer value used to Insert Clip");
  // IsEmpty looks at the source's events, so its event list must be up to date before the call.
  if (source->IsEmpty()) return true;
  const int32_t count = m_layers.GetCount();
  // The new layers go directly after this position (none: at the head).
  LayerList::Position after;
  if (layer > count) {
    layer = count - 1;
    after = LayerPosition(count - 1);
  } else if (count > 0) {
    // With three layers and index 2, the copies go after layer 1 and the first becomes layer 2.
    // Indexes 0 and 1 both insert after layer 0.
    after = LayerPosition(std::min(std::max(layer - 1, 0), count - 1));
  }
  bool offsetChanged = false;
  LayerList::Position sourcePosition;
  for (Ptr<Layer> sourceLayer = source->m_layers.GetFirst(sourcePosition); sourcePosition;
       sourceLayer = source->m_layers.GetNext(sourcePosition)) {
    if (!sourceLayer || sourceLayer->IsEmpty()) continue;
    Ptr<Layer> copy;
    if (selectedOnly) {
      copy = new Layer();
      Layer::Position walk;
      for (Ptr<VClip> clip = sourceLayer->GetFirst(walk); walk; clip = sourceLayer->GetNext(walk)) {
        if (clip->IsSelected()) copy->Insert(clip->Clone());
      }
    } else {
      copy = sourceLayer->Clone();
    }
    // Listed beforehand because trimming removes clips from the copied layer.
    std::vector<Ptr<VClip>> copied;
    {
      Layer::Position walk;
      for (Ptr<VClip> clip = copy->GetFirst(walk); walk; clip = copy->GetNext(walk)) copied.push_back(clip);
    }
    for (const Ptr<VClip>& clip : copied) {
      if (trackIndex != -1) clip->SetTrackIndex(trackIndex);
      if (insertedClips != nullptr) insertedClips->AddTail(clip);
    }
    if (rangeStart != nullptr) {
      for (const Ptr<VClip>& clip : copied) {
        if (clip->GetEnd() <= *rangeStart) {
          Layer::Position at;
          if (copy->Find(clip, at)) copy->Remove(at);
        } else if (clip->GetStart() < *rangeStart) {
          // The end is read before the start changes and put back afterwards, so the trim shortens
          // the clip instead of moving it. For a clip at 100-300 and a range start of 150, the
          // source offset grows by 50 and the clip becomes 150-300, still playing the same
          // material at each moment.
          const SAMPLE64 end = clip->GetEnd();
          FadeRecord fadeIn = *clip->GetFadeIn();
          // The fade-in belonged to the part cut away, so the new start gets none.
          fadeIn.length = SAMPLE64();
          clip->SetFadeIn(fadeIn);
          clip->SetSourceOffset(clip->GetSourceOffset() + (*rangeStart - clip->GetStart()));
          clip->SetStart(*rangeStart);
          clip->SetEnd(end);
        }
      }
    }
    if (rangeEnd != nullptr) {
      Layer::Position walk;
      std::vector<Ptr<VClip>> remaining;
      for (Ptr<VClip> clip = copy->GetFirst(walk); walk; clip = copy->GetNext(walk)) remaining.push_back(clip);
      for (const Ptr<VClip>& clip : remaining) {
        // The clips have not been moved yet, so the offset is added for the comparison. With
        // offset 1000 and a range end of 1250, a clip at 100-300 would land on 1100-1300; its
        // duration becomes 150 and it ends on 1250.
        const SAMPLE64 movedStart = clip->GetStart() + offset;
        const SAMPLE64 movedEnd = clip->GetEnd() + offset;
        if (movedStart >= *rangeEnd) {
          Layer::Position at;
          if (copy->Find(clip, at)) copy->Remove(at);
        } else if (movedEnd >= *rangeEnd) {
          FadeRecord fadeOut = *clip->GetFadeOut();
          fadeOut.length = SAMPLE64();
          clip->SetFadeOut(fadeOut);
          clip->SetDuration(*rangeEnd - movedStart);
        }
      }
    }
    if (after) {
      // The code below uses `after` as the position of the layer just placed, so it must move on
      // to the new layer here; this also keeps the source layers in order.
      m_layers.InsertAfter(after, copy);
    } else {
      after = m_layers.AddHead(copy);
    }
    if (offset.GetPtu() != 0) {
      Layer::Position walk;
      for (Ptr<VClip> clip = copy->GetFirst(walk); walk; clip = copy->GetNext(walk)) {
        const SAMPLE64 applied = clip->MoveBy(offset);
        // MoveBy may apply a different offset than asked. The first difference becomes the offset
        // for the clips and layers that follow, and it is what `appliedOffset` reports.
        if (!offsetChanged && applied != offset) {
          offsetChanged = true;
          LogMessage("OFfset changed to %lld = %d frames", static_cast<long long>(applied.GetPtu()),
                     applied.ToFrame().GetValue());
          offset = applied;
        }
      }
    }
    // Clips moved by different amounts can end up out of order, and the searches need a sorted
    // layer.
    if (!copy->VerifySorted()) m_layers.SetAt(after, copy->ShallowClone());
    if (appliedOffset != nullptr) *appliedOffset = offset;
    if (observer != nullptr && observer->observer != nullptr) {
      // Read back from the list because the line above may have replaced `copy`.
      Ptr<Layer> placed = m_layers.GetAt(after);
      Layer::Position a, b;
      Ptr<VClip> c = placed->GetFirst(a);
      Ptr<VClip> s = sourceLayer->GetFirst(b);
      while (a && b) {
        observer->observer->OnClipCopied(observer->context[0], observer->context[1], observer->context[2],
                                         s->GetStart(), s->GetEnd(), c->GetStart(), c->GetEnd());
        c = placed->GetNext(a);
        s = sourceLayer->GetNext(b);
      }
    }
  }
  SettleLayers(layer < 1 ? 0 : std::min(layer, m_layers.GetCount()));
  // Without this the inserted clips have no events until the caller runs GenerateEventList.
  if (generateEvents) GenerateEventList();
  m_clipCount += source->m_clipCount;
  m_extentDirty = true;
  return true;
}

// ---------------------------------------------------------------------------------
// Removing clips

bool EditList::RemoveClip(const SAMPLE64& start, int32_t layer, bool settle) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  m_extentDirty = true;
  if (layer < 0 || layer >= m_layers.GetCount()) {
    LogMessage("EditList::RemoveClip: -------------------------");
    LogMessage("EditList::RemoveClip: illegal layer number %d", layer);
    LogMessage("EditList::RemoveClip: -------------------------");
    return false;
  }
  Ptr<Layer> here = GetLayer(layer);
  // A layer is searched by start time, so a blank clip with that start is enough as the key. The
  // start must match exactly; otherwise nothing is removed.
  Ptr<SimpleClip> key(new SimpleClip());
  key->SetStart(start);
  Layer::Position position;
  if (!here->Find(Ptr<VClip>(key), position)) return false;
  const Ptr<VClip> clip = Layer::GetAt(position);
  // The events go first: this call throws if one is missing, and then the layer and the clip count
  // are still unchanged.
  RemoveClipEvents(clip);
  here->Remove(position);
  // A caller removing several clips can pass false and settle once at the end, which also keeps
  // the layer numbers steady in the meantime.
  if (settle) SettleLayers(layer);
  --m_clipCount;
  return true;
}

bool EditList::RemoveUntaggedClips() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    // Collected first, because removing during the walk would disturb the tree being walked.
    std::vector<Ptr<VClip>> untagged;
    Layer::Position walk;
    for (Ptr<VClip> clip = layer->GetFirst(walk); walk; clip = layer->GetNext(walk)) {
      if (!clip->IsTagged()) untagged.push_back(clip);
    }
    for (const Ptr<VClip>& clip : untagged) {
      Layer::Position at;
      if (layer->Find(clip, at)) layer->Remove(at);
      --m_clipCount;
    }
  }
  // Rebuilding the events once replaces a search for two events per removed clip. The layers are
  // not settled, so the remaining clips keep their layers.
  GenerateEventList();
  m_extentDirty = true;
  return true;
}

bool EditList::RemoveAll() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    // The layers are emptied but kept, so GetLayerCount gives the same number afterwards.
    layer->RemoveAll();
  }
  m_events.RemoveAll();
  m_clipCount = 0;
  m_extentDirty = true;
  return true;
}

// Drops the media but leaves the clips, their times and their events in place, so neither the
// extent nor the event list needs renewing. Clips of other types are left alone.
bool EditList::ReleaseAllMedia() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    Layer::Position walk;
    for (Ptr<VClip> clip = layer->GetFirst(walk); walk; clip = layer->GetNext(walk)) {
      const int32_t type = clip->GetClipType();
      if (type == kClipTypeAudio) {
        if (SimpleClip* audio = dynamic_cast<SimpleClip*>(clip.get())) audio->SetSound(Ptr<VSound>());
      } else if (type == kClipTypeVideo) {
        clip->ReleaseMedia();
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Plain queries

bool EditList::IsEmpty() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  return m_events.IsEmpty();
}

int32_t EditList::GetMediaType() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  EventPosition position;
  Ptr<VEvent> first = m_events.GetHead(position);
  // An empty list answers 0, which is also the audio type, so ask IsEmpty first where the
  // difference matters.
  return first ? first->GetClip()->GetMediaType() : 0;
}

Ptr<EditList::Layer> EditList::GetLayer(int32_t index) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  LayerList::Position position = LayerPosition(index);
  // Gives the list's own layer, or null for a bad index. Changes made through it bypass the
  // events, the clip count and the extent.
  return position ? m_layers.GetAt(position) : Ptr<Layer>();
}

int32_t EditList::GetLayerCount() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  return m_layers.GetCount();
}

int32_t EditList::GetClipCount() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  return m_clipCount;
}

bool EditList::ForEachClip(ClipFunction visit, int32_t a, int32_t b) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  bool any = false;
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    layer->ForEach([&](const Ptr<VClip>& clip) {
      if (visit(clip, a, b)) any = true;
      // Returning false keeps the walk going, so a clip that answers true does not stop the visit.
      // The lock is held while `visit` runs.
      return false;
    });
  }
  return any;
}

Ptr<VClip> EditList::FindFirstClip(ClipFunction test, int32_t a, int32_t b) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  LayerList::Position position;
  Ptr<VClip> found;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    const bool hit = layer->ForEach([&](const Ptr<VClip>& clip) {
      if (!test(clip, a, b)) return false;
      found = clip;
      // Returning true ends the walk of this layer, and `hit` then ends the outer loop. The search
      // runs from the bottom layer up.
      return true;
    });
    if (hit) break;
  }
  return found;
}

Ptr<VClip> EditList::FindFirstEqBypassedClip() {
  return FindFirstClip([](const Ptr<VClip>& clip, int32_t, int32_t) { return clip->IsEqBypassed(); }, 0, 0);
}

// ---------------------------------------------------------------------------------
// Event list

void EditList::GenerateEventList() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  m_events.RemoveAll();
  LayerList::Position position;
  for (Ptr<Layer> layer = m_layers.GetFirst(position); position; layer = m_layers.GetNext(position)) {
    Layer::Position walk;
    for (Ptr<VClip> clip = layer->GetFirst(walk); walk; clip = layer->GetNext(walk)) {
      // A negative duration is repaired on the clip itself before its events are made. The new
      // value is the whole quotient of the sample rate fraction, so 48000/1 gives 48000; a zero
      // denominator gives zero length.
      if (clip->GetDuration() < SAMPLE64()) {
        std::u16string duration(clip->GetDuration().ToString());
        LogMessageW(u"EditList::GenerateEventListCorrupt clip: duration = %s", duration.c_str());
        UserWarning(u"Corrupt clip duration @ %s", clip->GetStart().ToString());
        const TimeDomain& domain = *g_pTimeDomain;
        const int32_t denominator = domain.GetSampleRateDenominator();
        clip->SetDuration(denominator == 0 ? SAMPLE64()
                                           : SAMPLE64(int64_t(domain.GetSampleRateNumerator() / denominator)));
      }
      InsertEvents(clip);
    }
  }
}

void EditList::RemoveEventOf(const Ptr<VClip>& clip, int32_t kind, int line) {
  Ptr<VEvent> key(new VEvent(clip, kind));
  EventPosition position;
  if (m_events.Find(key, position)) {
    m_events.Remove(position);
    return;
  }
  // The search by key depends on the sort order. If it misses, this scan does not, and it accepts
  // just an event of the right kind for the very same clip object.
  for (Ptr<VEvent> event = m_events.GetHead(position); event; event = m_events.GetNext(position)) {
    if (event->GetKind() == kind && event->GetClip().get() == clip.get()) {
      m_events.Remove(position);
      return;
    }
  }
  ThrowNonFatal(line, "EditList", u"clip not found in eventList\n");
}

void EditList::RemoveClipEvents(const Ptr<VClip>& clip) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  Changed();
  // The two numbers are passed to the error report and tell a missing start event from a missing
  // stop event.
  RemoveEventOf(clip, VEvent::kStart, 501);
  RemoveEventOf(clip, VEvent::kStop, 536);
}
