// New media identities for the clips of the project and of the clipboard.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaTransferMap.h"
#include "media/store/VSound.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"

namespace {

/// The replacement of a clip's media: its identity, and the channel it plays there
/// (-1: the channel it played before).
struct Replacement {
  MediaGuid guid;
  int32_t channel = -1;
  int32_t rateNumerator = 0;  // the new media's rate, 0 when the map does not say
  int32_t rateDenominator = 1;
};

int64_t CommonDivisor(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a < 0 ? -a : a;
}

/// A clip whose media was converted to another rate plays the new media as it played
/// the old: its own rate (the system rate when it has none) scaled by new / old. A
/// clip that played a 44.1 kHz file at 44100 plays its 48 kHz copy at 48000, rather
/// than reading the new samples at the old rate (too slow, and cut short).
void FollowRate(SimpleClip& clip, const Replacement& to) {
  if (to.rateNumerator <= 0 || to.rateDenominator <= 0) return;
  const Ptr<VSound> old = clip.GetSound();
  if (!old) return;
  int32_t on = 0, od = 1;
  old->GetRate(on, od);
  if (on <= 0 || od <= 0 || int64_t(on) * to.rateDenominator == int64_t(to.rateNumerator) * od) return;
  ClipRate rate = clip.GetRate();
  if (rate.numerator <= 0 || rate.denominator <= 0) {
    rate.numerator = g_pTimeDomain->GetSampleRateNumerator();
    rate.denominator = g_pTimeDomain->GetSampleRateDenominator();
  }
  int64_t n = int64_t(rate.numerator) * to.rateNumerator * od;
  int64_t d = int64_t(rate.denominator) * to.rateDenominator * on;
  const int64_t g = CommonDivisor(n, d);
  if (g > 1) {
    n /= g;
    d /= g;
  }
  if (n <= 0 || d <= 0 || n > INT32_MAX || d > INT32_MAX) return;
  clip.SetRate(ClipRate{int32_t(n), int32_t(d)});
}
using ReplacementOf = std::function<bool(const Ptr<VClip>& clip, Replacement& replacement)>;

/// Gives the clip its replacement when `find` names one.
bool RemapClip(const Ptr<VClip>& clip, const ReplacementOf& find) {
  Replacement to;
  if (!find(clip, to)) return false;
  if (SimpleClip* simple = dynamic_cast<SimpleClip*>(clip.get())) {
    Ptr<VSound> sound;
    if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
      const Ptr<VMedia> media = store->GetMediaFromGuid(to.guid, nullptr, false);
      if (dynamic_cast<VSound*>(media.get()) != nullptr) sound = PtrCast<VSound>(media);
    }
    FollowRate(*simple, to);
    if (to.channel >= 0) simple->SetMediaChannel(int16_t(to.channel));
    // Without the new medium at hand the clip waits offline under its new identity.
    simple->SetSound(sound);
    if (!sound) simple->SetStoredMediaGuid(to.guid);
    return true;
  }
  if (VideoClip* video = dynamic_cast<VideoClip*>(clip.get())) {
    video->SetMediaGuid(to.guid);
    return true;
  }
  return false;
}

ReplacementOf ByIdentity(const std::map<MediaGuid, MediaGuid>& map) {
  return [&map](const Ptr<VClip>& clip, Replacement& to) {
    const auto it = map.find(clip->GetMediaGuid());
    if (it == map.end()) return false;
    to.guid = it->second;
    return true;
  };
}

/// An entry of the clip's own channel first, then one for every channel of its media.
ReplacementOf ByChannel(const MediaTransferMap& map) {
  return [&map](const Ptr<VClip>& clip, Replacement& to) {
    const MediaGuid guid = clip->GetMediaGuid();
    if (const MediaTransferValue* v = map.Find(guid, std::max<int32_t>(clip->GetChannel(), 0))) {
      to.guid = v->guid;
      to.channel = v->channel;
      to.rateNumerator = v->rateNumerator;
      to.rateDenominator = v->rateDenominator;
      return true;
    }
    if (const MediaTransferValue* v = map.Find(guid, -1)) {
      to.guid = v->guid;
      to.rateNumerator = v->rateNumerator;
      to.rateDenominator = v->rateDenominator;
      return true;
    }
    return false;
  };
}

}  // namespace

bool EditEngine::UpdateMediaGuidsInProject(const std::map<MediaGuid, MediaGuid>& map) {
  if (map.empty()) return false;
  const ReplacementOf find = ByIdentity(map);
  return RemapClipsInProject([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::UpdateMediaGuidsInProject(const MediaTransferMap& map) {
  if (map.IsEmpty()) return false;
  const ReplacementOf find = ByChannel(map);
  return RemapClipsInProject([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::UpdateMediaGuidsInClipboard(const std::map<MediaGuid, MediaGuid>& map) {
  if (map.empty()) return false;
  const ReplacementOf find = ByIdentity(map);
  return RemapClipsInClipboard([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::UpdateMediaGuidsInClipboard(const MediaTransferMap& map) {
  if (map.IsEmpty()) return false;
  const ReplacementOf find = ByChannel(map);
  return RemapClipsInClipboard([&find](const Ptr<VClip>& clip) { return RemapClip(clip, find); });
}

bool EditEngine::RemapClipsInProject(const ClipVisitor& remap) {
  FunctionTimer timer("UMediaGuids");
  AutoLockCS lock(m_lock);
  ForEachClip(remap, false, true, false, 0);
  // Positions taken in any edit list before now are stale.
  ForEachTrack([](const Ptr<VTrack>& track) {
    if (const Ptr<EditList> list = track->GetEditList()) list->RaiseChangeCount();
  });
  Current().modified = 1;
  return true;
}

bool EditEngine::RemapClipsInClipboard(const ClipVisitor& remap) {
  FunctionTimer timer("EditEngine::UpdateMediaGuidsInClipboard");
  AutoLockCS lock(m_lock);
  VList<Ptr<EditList>>::Position position;
  for (Ptr<EditList> list = m_clipboard.GetFirst(position); position; list = m_clipboard.GetNext(position)) {
    if (!list) continue;
    bool changed = false;
    std::vector<Ptr<VClip>> clips;
    {
      AutoLockCS listLock(list->GetLock());
      for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
        const Ptr<EditList::Layer> row = list->GetLayer(layer);
        if (!row) continue;
        EditList::Layer::Position walk;
        for (Ptr<VClip> clip = row->GetFirst(walk); walk; clip = row->GetNext(walk)) clips.push_back(clip);
      }
    }
    for (const Ptr<VClip>& clip : clips) changed = remap(clip) || changed;
    if (changed) list->SettleLayers(0);
  }
  FreeClipboardGhostBuffers();
  return true;
}
