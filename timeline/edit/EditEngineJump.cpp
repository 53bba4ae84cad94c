// Jump points: the nearest edit point, clip boundary or locator after or before a time,
// for moving the play head from event to event.
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/SortedTree.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr uint32_t kEditPoints = 1;
constexpr uint32_t kLocators = 2;
constexpr uint32_t kLayerBoundaries = 8;
constexpr uint32_t kBoundariesBeyond = 16;

/// The nearest of `points` after `time` (forward) or before it, going round the day
/// when there is none on that side; `time` itself when there are no points.
SAMPLE64 Nearest(const std::vector<SAMPLE64>& points, const SAMPLE64& time, bool forward) {
  SAMPLE64 best = SAMPLE64::Undefined();
  SAMPLE64 around = SAMPLE64::Undefined();
  for (const SAMPLE64& p : points) {
    const bool onSide = forward ? p > time : p < time;
    if (onSide) {
      if (best.IsUndefined() || (forward ? p < best : p > best)) best = p;
    } else if (p != time) {
      if (around.IsUndefined() || (forward ? p < around : p > around)) around = p;
    }
  }
  if (best.IsDefined()) return best;
  return around.IsDefined() ? around : time;
}

/// The starts and ends of the clips of a track; with `everyLayer` clear only those
/// where the clip is the one heard on top.
std::vector<SAMPLE64> ClipBoundaries(const Ptr<VTrack>& track, bool everyLayer) {
  std::vector<SAMPLE64> points;
  const Ptr<EditList> list = track->GetEditList();
  if (!list) return points;
  AutoLockCS lock(list->GetLock());
  for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
    const Ptr<EditList::Layer> row = list->GetLayer(layer);
    if (!row) continue;
    EditList::Layer::Position at;
    for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) {
      const SAMPLE64 start = clip->GetStart();
      const SAMPLE64 end = clip->GetEnd();
      if (everyLayer || list->GetTopLayeredClip(start).get() == clip.get()) points.push_back(start);
      if (everyLayer || list->GetTopLayeredClip(end - SAMPLE64(int32_t(1))).get() == clip.get()) {
        points.push_back(end);
      }
    }
  }
  return points;
}

}  // namespace

SAMPLE64 EditEngine::FindNextEventTime(const SAMPLE64& time, const uint32_t* mask) {
  return FindEventTime(time, mask, true);
}

SAMPLE64 EditEngine::FindPrevEventTime(const SAMPLE64& time, const uint32_t* mask) {
  return FindEventTime(time, mask, false);
}

SAMPLE64 EditEngine::FindEventTime(const SAMPLE64& time, const uint32_t* mask, bool forward) {
  AutoLockCS lock(m_lock);
  const uint32_t types = mask != nullptr ? *mask : m_jumpPointTypes;
  if (types == 0) {
    UserWarning(u"No jump point types are set.");
    return time;
  }
  if (GetTrackCount() == 0) {
    LogMessage(forward ? "EditEngine::FindNextEventTime - No tracks in the track list"
                       : "EditEngine::FindPrevEventTime - No tracks in the track list");
    return time;
  }
  // Backwards the search starts one sample earlier, so that a jump from an event
  // goes on to the one before it.
  const SAMPLE64 from = forward ? time : time - SAMPLE64(int32_t(1));
  SAMPLE64 best = SAMPLE64::Undefined();
  SAMPLE64 wrap = time;
  auto merge = [&](const SAMPLE64& c) {
    if (c.IsUndefined()) return;
    if (forward ? c > from : c < from) {
      if (best.IsUndefined() || (forward ? c < best : c > best)) best = c;
    } else if (forward ? c < wrap : c > wrap) {
      wrap = c;
    }
  };
  const bool everyLayer = GetShowLayerInformation();
  std::vector<Ptr<VTrack>> selected;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track->IsSelected()) selected.push_back(track);
  }
  if ((types & kEditPoints) != 0) {
    for (const Ptr<VTrack>& track : selected) {
      merge(forward ? track->GetNextEventTime(from, !everyLayer, nullptr)
                    : track->GetPreviousEventTime(from, !everyLayer, nullptr));
    }
  }
  // Whole samples: the boundaries beyond the time and one sample beyond it are the same.
  if ((types & (kLayerBoundaries | kBoundariesBeyond)) != 0) {
    for (const Ptr<VTrack>& track : selected) {
      const std::vector<SAMPLE64> points = ClipBoundaries(track, everyLayer);
      if (!points.empty()) merge(Nearest(points, from, forward));
    }
  }
  if ((types & kLocators) != 0) {
    std::vector<SAMPLE64> points;
    if (const Ptr<SortedTree<Ptr<Locator>>> locators = Current().locators) {
      SortedTree<Ptr<Locator>>::Position at;
      for (Ptr<Locator> locator = locators->GetFirst(at); at; locator = locators->GetNext(at)) {
        points.push_back(locator->GetTime());
      }
    }
    if (!points.empty()) merge(Nearest(points, from, forward));
  }
  return best.IsDefined() ? best : wrap;
}
