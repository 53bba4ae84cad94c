// Consolidation matching: which part of each sound the clips use, so that only those
// parts (with handles) are written out when media is exported or localised.
//
// Windows are kept per source sound and clip rate, sorted by start; a clip's range
// joins the window it overlaps or touches, and windows that the growing range reaches
// merge into it. Windows of different rates never merge: they describe different
// samples of the same file.
#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/store/ConsolidatedSound.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kConsolidateUndo = 10002;
constexpr uint32_t kConsolidatedGuidKind = 6;

struct Window {
  Ptr<VSound> source;
  MediaGuid sourceGuid;
  ClipRate rate;
  int64_t start = 0;
  int64_t end = 0;  // exclusive
  Ptr<ConsolidatedSound> sound;
};

/// Windows by source identity and rate; each list sorted by start and disjoint.
using WindowKey = std::tuple<MediaGuid, int32_t, int32_t>;
using Windows = std::map<WindowKey, std::vector<Window>>;

int64_t Samples(const SAMPLE64& t) {
  const double s = t.GetSamples();
  return int64_t(s < 0 ? s - 0.5 : s + 0.5);
}

/// The clip's range of its sound with the handles, as a candidate window.
Window Candidate(const Ptr<VClip>& clip, const Ptr<VSound>& sound, int64_t head, int64_t tail) {
  Window w;
  w.source = sound;
  w.sourceGuid = sound->GetGuid();
  w.rate = clip->GetRate();
  if (w.rate.numerator == -1) {
    w.rate = ClipRate{g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator()};
  }
  // The media position of the clip's first sample, whatever its direction of play.
  const int64_t position = Samples(clip->GetSourceOffset());
  const int64_t duration = Samples(clip->GetDuration());
  const int64_t length = Samples(clip->OriginalDuration());
  w.start = position < head ? 0 : position - head;
  w.end = std::min(length, position + duration + tail);
  if (w.end < w.start) w.end = w.start;
  return w;
}

Ptr<VSound> SoundOf(const Ptr<VClip>& clip) {
  if (!clip || std::string(clip->GetClassName()) != "SimpleClip") return Ptr<VSound>();
  auto* simple = dynamic_cast<SimpleClip*>(clip.get());
  return simple != nullptr ? simple->GetSound() : Ptr<VSound>();
}

/// Merges `c` into its list: every window it overlaps or touches joins it.
void Absorb(Windows& windows, Window c) {
  std::vector<Window>& list = windows[WindowKey{c.sourceGuid, c.rate.numerator, c.rate.denominator}];
  std::vector<Window> kept;
  for (Window& w : list) {
    if (w.end >= c.start && w.start <= c.end) {
      c.start = std::min(c.start, w.start);
      c.end = std::max(c.end, w.end);
      if (w.sound && !c.sound) c.sound = w.sound;
    } else {
      kept.push_back(std::move(w));
    }
  }
  kept.push_back(std::move(c));
  std::sort(kept.begin(), kept.end(), [](const Window& a, const Window& b) { return a.start < b.start; });
  list = std::move(kept);
}

const Window* Find(const Windows& windows, const Window& c) {
  const auto it = windows.find(WindowKey{c.sourceGuid, c.rate.numerator, c.rate.denominator});
  if (it == windows.end()) return nullptr;
  for (const Window& w : it->second) {
    if (w.start <= c.start && c.end <= w.end) return &w;
  }
  return nullptr;
}

thread_local std::vector<Ptr<VClip>>* t_collect = nullptr;
bool Collect(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_collect->push_back(clip);
  return false;
}

void CollectList(const Ptr<EditList>& list, std::vector<Ptr<VClip>>& out) {
  if (!list || list->IsEmpty()) return;
  t_collect = &out;
  list->ForEachClip(&Collect, 0, 0);
  t_collect = nullptr;
}

}  // namespace

Ptr<VClip> EditEngine::GetFirstProjectClip() {
  AutoLockCS lock(m_lock);
  m_projectWalk.clear();
  m_projectWalkCursor = 0;
  for (int32_t i = 0; i < GetTrackCount(); ++i) {
    const Ptr<VTrack> track = GetTrack(i);
    if (track) CollectList(track->GetEditList(), m_projectWalk);
  }
  // The contents of group clips, level by level.
  for (std::size_t i = 0; i < m_projectWalk.size(); ++i) {
    if (auto* group = dynamic_cast<GroupClip*>(m_projectWalk[i].get())) CollectList(group->GetEditList(), m_projectWalk);
  }
  return GetNextProjectClip();
}

Ptr<VClip> EditEngine::GetNextProjectClip() {
  AutoLockCS lock(m_lock);
  if (m_projectWalkCursor >= m_projectWalk.size()) {
    m_projectWalk.clear();
    m_projectWalkCursor = 0;
    return Ptr<VClip>();
  }
  return m_projectWalk[m_projectWalkCursor++];
}

bool EditEngine::ConsolidateClips(const Ptr<DataSourceManager>& store, bool onlyNonPreferred,
                                  std::set<MediaGuid>* guids, bool selectedOnly, const SAMPLE64& headHandle,
                                  const SAMPLE64& tailHandle) {
  AutoLockCS lock(m_lock);
  std::vector<Ptr<VClip>> clips;
  if (selectedOnly) {
    ClipWalkOptions options;
    options.time = GetCurrentTime();
    ClipWalk walk(*this, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) clips.push_back(clip);
  } else {
    for (Ptr<VClip> clip = GetFirstProjectClip(); clip; clip = GetNextProjectClip()) clips.push_back(clip);
  }
  const int64_t head = Samples(headHandle);
  const int64_t tail = Samples(tailHandle);
  const Ptr<VContext> context = GetContext();
  const int32_t domainNumerator = g_pTimeDomain->GetSampleRateNumerator();
  const int32_t domainDenominator = g_pTimeDomain->GetSampleRateDenominator();

  Windows windows;
  bool undone = false;
  for (const Ptr<VClip>& clip : clips) {
    const Ptr<VSound> sound = SoundOf(clip);
    if (!sound) continue;
    if (onlyNonPreferred && store) {
      int32_t numerator = 0, denominator = 1;
      sound->GetRate(numerator, denominator);
      const bool systemRate = int64_t(numerator) * domainDenominator == int64_t(domainNumerator) * denominator;
      const bool preferred =
          systemRate ? store->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(sound), 0, 1, 0)
                     : store->IsAudioMediaInContextPreferredFormat(Ptr<VMedia>(sound), domainNumerator,
                                                                   domainDenominator, 0);
      if (preferred) continue;
    }
    if (!undone) {
      CreateUndo(kConsolidateUndo);
      undone = true;
    }
    Absorb(windows, Candidate(clip, sound, head, tail));
  }

  // Every window becomes a sound of its own under a new identity.
  for (auto& [key, list] : windows) {
    for (Window& w : list) {
      w.sound = Ptr<ConsolidatedSound>(new ConsolidatedSound(w.rate.numerator, w.rate.denominator));
      w.sound->Setup(w.source, SAMPLE64(w.end - w.start));
      w.sound->SetOffset(SAMPLE64(w.start));
      w.sound->SetGuid(AllocMediaGuid(kConsolidatedGuidKind, 1));
      w.sound->SetOnline(w.source->IsOnline());
    }
  }

  for (const Ptr<VClip>& clip : clips) {
    const Ptr<VSound> sound = SoundOf(clip);
    if (!sound) continue;
    const Window candidate = Candidate(clip, sound, head, tail);
    const Window* window = Find(windows, candidate);
    if (window == nullptr) {
      if (onlyNonPreferred) continue;
      ORVIX_THROW_NONFATAL(u"Cannot match the media up during consolidation");
    }
    if (window->sourceGuid != clip->GetMediaGuid()) {
      ORVIX_THROW_NONFATAL(u"Media Guids do not match up after consolidation");
    }
    const int64_t position = Samples(clip->GetSourceOffset());
    if (position < window->start) LogMessage("Invalid Consolidation match in TREE");
    auto* simple = dynamic_cast<SimpleClip*>(clip.get());
    simple->SetSound(Ptr<VSound>(window->sound));
    clip->SetSourceOffset(SAMPLE64(std::max<int64_t>(position, 0) - window->start));
  }

  for (auto& [key, list] : windows) {
    for (Window& w : list) {
      if (store) store->AddTemporaryMedia(Ptr<VMedia>(w.sound), &w.sound->GetGuid());
      if (guids != nullptr) guids->insert(w.sound->GetGuid());
    }
  }
  Current().modified = 1;
  return true;
}
