// The edit gate: cuts the selected clip groups down to the regions where any channel
// is louder than the gate's threshold.
//
// The regions are found on copies of the clips without the engine lock, so that edits
// and playback go on while a long group is read; the cuts are made under the lock,
// and a group whose clips were changed or moved meanwhile is left as it is.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/GateScan.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kGateAction = 251;
constexpr int32_t kMaxGateChannels = 16;
constexpr int32_t kGateBlock = 192000;

/// Where a clip lay when its group was copied for the analysis.
struct ClipPlace {
  Ptr<VClip> clip;
  SAMPLE64 start;
  SAMPLE64 duration;
  SAMPLE64 offset;
  int32_t layer = 0;
  int32_t trackIndex = 0;
};

struct GateJob {
  Ptr<MultiChannelClipGroup> copy;  // what the analysis reads
  std::vector<ClipPlace> places;    // the project's clips, in group order
  std::vector<GateRegion> regions;
};

bool StillInPlace(EditEngine& engine, const ClipPlace& place) {
  const Ptr<VClip>& clip = place.clip;
  if (clip->GetStart() != place.start || clip->GetDuration() != place.duration ||
      clip->GetSourceOffset() != place.offset || clip->GetLayer() != place.layer) {
    return false;
  }
  const Ptr<VTrack> track = engine.GetTrack(place.trackIndex);
  if (!track) return false;
  const Ptr<EditList> list = track->GetEditList();
  return list && list->GetClipAtTime(place.layer, place.start).get() == clip.get();
}

/// The clips of `track` from `layer` down (or `layer` alone) that start before `time`
/// and end after it.
std::vector<Ptr<VClip>> ClipsAcross(const Ptr<VTrack>& track, int32_t layer, bool allLayers, const SAMPLE64& time) {
  std::vector<Ptr<VClip>> clips;
  const Ptr<EditList> list = track->GetEditList();
  if (!list) return clips;
  for (int32_t l = layer; l >= (allLayers ? 0 : layer); --l) {
    const Ptr<VClip> clip = list->GetClipAtTime(l, time);
    if (clip && clip->GetStart() < time && time < clip->GetEnd()) clips.push_back(clip);
  }
  return clips;
}

void NoFades(const Ptr<VClip>& clip) {
  clip->SetFadeInLength(SAMPLE64(int64_t(0)));
  clip->SetFadeOutLength(SAMPLE64(int64_t(0)));
}

void Settle(const Ptr<VTrack>& track, bool tidy) {
  if (const Ptr<EditList> list = track->GetEditList()) list->GenerateEventList();
  if (tidy) track->SettleLayers(0);
}

thread_local std::vector<Ptr<VClip>>* t_gateClips = nullptr;

/// Puts a cut clip back into its own layer of the track's edit list.
void PutBack(const Ptr<VTrack>& track, const Ptr<VClip>& clip, int32_t layer) {
  track->GetEditList()->InsertClipAtLayer(clip, layer, false, true);
  clip->SetTrackIndex(track->GetTrackNumber());
}

bool RefuseSafe(const Ptr<VTrack>& track) {
  if (!track->IsSafe()) return false;
  UserWarning(u"Track %d is safe", track->GetChannel() + 1);
  return true;
}

}  // namespace

bool EditEngine::TrimClipHeadsAtTime(int32_t layer, const Ptr<VTrack>& track, bool allLayers, bool tidy,
                                     const SAMPLE64& time) {
  if (!track || RefuseSafe(track)) return false;
  if (!track->GetEditList()) return false;
  for (const Ptr<VClip>& clip : ClipsAcross(track, layer, allLayers, time)) {
    const int32_t clipLayer = clip->GetLayer();
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    const SAMPLE64 offset = clip->GetSourceOffset();
    track->RemoveClip(clip, false);
    NoFades(clip);
    clip->SetStart(time);
    clip->SetSourceOffset(offset + (time - start));
    clip->SetEnd(end);
    PutBack(track, clip, clipLayer);
  }
  Settle(track, tidy);
  return true;
}

bool EditEngine::TrimClipTailsAtTime(int32_t layer, const Ptr<VTrack>& track, bool allLayers, bool tidy,
                                     const SAMPLE64& time) {
  if (!track || RefuseSafe(track)) return false;
  if (!track->GetEditList()) return false;
  for (const Ptr<VClip>& clip : ClipsAcross(track, layer, allLayers, time)) {
    clip->SetEnd(time);
    NoFades(clip);
  }
  Settle(track, tidy);
  return true;
}

bool EditEngine::SplitClipsAtTime(int32_t layer, const Ptr<VTrack>& track, bool allLayers, bool tidy,
                                  const SAMPLE64& time, std::map<int32_t, int32_t>& newLinks) {
  if (!track || RefuseSafe(track)) return false;
  if (!track->GetEditList()) return false;
  for (const Ptr<VClip>& clip : ClipsAcross(track, layer, allLayers, time)) {
    const int32_t clipLayer = clip->GetLayer();
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    const SAMPLE64 offset = clip->GetSourceOffset();
    Ptr<VClip> tail = clip->Clone();
    if (!tail) continue;
    clip->SetEnd(time);
    NoFades(clip);
    NoFades(tail);
    tail->SetStart(time);
    tail->SetSourceOffset(offset + (time - start));
    tail->SetEnd(end);
    if (const int32_t link = tail->GetLinkGroup(); link != 0) {
      auto found = newLinks.find(link);
      if (found == newLinks.end()) found = newLinks.emplace(link, NewLinkGroupId()).first;
      tail->SetLinkGroup(found->second);
    }
    PutBack(track, tail, clipLayer);
  }
  Settle(track, tidy);
  return true;
}

bool EditEngine::CalculatedGateThresholdAudio(const MultiChannelClipGroup& group, std::vector<GateRegion>& regions,
                                              const GateSettings& settings, const Ptr<VProgressDisplay>& progress) {
  static const char kName[] = "EditEngine::CalculatedGateThresholdAudio";
  if (!group.AllClipsAudio() || !group.AllClipsSimple() || !group.AllMediaOnline() || !group.AllChannelsPresent()) {
    return false;
  }
  if (group.size() > size_t(kMaxGateChannels)) {
    UserMessage(u"Too many channels in clip group for gate");
    return false;
  }
  if (group.empty()) {
    UserWarning(u"Error finding clip");
    return false;
  }
  const SAMPLE64 rangeStart = group.GetStart();
  const SAMPLE64 rangeEnd = group.GetEnd();
  const int32_t channels = int32_t(group.size());
  std::vector<std::unique_ptr<float[]>> buffers;
  std::vector<const void*> pointers;
  for (int32_t i = 0; i < channels; ++i) {
    buffers.emplace_back(new float[kGateBlock]);
    pointers.push_back(buffers.back().get());
  }
  if (progress) progress->Start(int64_t((rangeEnd - rangeStart).GetSamples()), group.front()->GetName());
  GateState state;
  SAMPLE64 now = rangeStart;
  while (now < rangeEnd) {
    const int64_t left = int64_t((rangeEnd - now).GetSamples());
    if (left <= 0) break;
    const int32_t n = int32_t(std::min<int64_t>(left, kGateBlock));
    for (int32_t i = 0; i < channels; ++i) {
      const Ptr<VClip> clip = group.GetClipForChannel(i);
      if (!clip) {
        LogMessage("Did not find clip for channel %d", i);
        UserWarning(u"Error: Did not find clip for channel %d", i);
        return false;
      }
      if (!clip->FillBufferWithSamples(buffers[size_t(i)].get(), now, n, 4, false, false, 0)) {
        LogMessage("%s: FillBufferWithSamples failed", kName);
        return false;
      }
    }
    GateScanBlock(channels, pointers.data(), 1, n, 4, state, regions, now, rangeStart, rangeEnd, settings);
    now = now + SAMPLE64(int64_t(n));
    if (progress) {
      progress->SetProgressPosition(int64_t((now - rangeStart).GetSamples()));
      if (progress->IsCancelRequested()) {
        UserWarning(u"Gate Threshold: User cancelled");
        return false;
      }
    }
  }
  GateFlush(state, regions, now, rangeStart, rangeEnd, settings);
  return true;
}

bool EditEngine::ProcessGate(GateSettings settings) {
  GateSettings::ClampHandles(settings);
  std::vector<GateJob> jobs;
  bool cutLower = false;
  {
    AutoLockCS lock(m_lock);
    int32_t previousDepth = 0;
    SetEditDepth(0, false, &previousDepth);
    MultiChannelClipGroups groups;
    GetSelectedClipGroups(groups, true);
    SetEditDepth(previousDepth, false);
    if (groups.empty()) return false;
    cutLower = previousDepth != 0;
    for (const Ptr<MultiChannelClipGroup>& group : groups) {
      GateJob job;
      job.copy = Ptr<MultiChannelClipGroup>(new MultiChannelClipGroup());
      for (const Ptr<VClip>& clip : *group) {
        Ptr<VClip> copy = clip->Clone();
        if (!copy) copy = clip;
        job.copy->push_back(copy);
        job.places.push_back(
            {clip, clip->GetStart(), clip->GetDuration(), clip->GetSourceOffset(), clip->GetLayer(), clip->GetTrackIndex()});
      }
      jobs.push_back(std::move(job));
    }
  }

  // The analysis reads the media without the engine lock.
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) {
    MultiChannelClipGroups copies;
    for (const GateJob& job : jobs) copies.push_back(job.copy);
    progress->Start(int64_t(MultiChannelClipGroups::CountDuration(copies).GetSamples()), u"Processing gate");
  }
  for (GateJob& job : jobs) {
    if (!CalculatedGateThresholdAudio(*job.copy, job.regions, settings, progress)) return false;
  }

  AutoLockCS lock(m_lock);
  CreateUndo(kGateAction);
  std::map<int32_t, int32_t> newLinks;
  for (const GateJob& job : jobs) {
    bool inPlace = true;
    for (const ClipPlace& place : job.places) inPlace = inPlace && StillInPlace(*this, place);
    if (!inPlace) {
      LogMessageW(u"EditEngine::ProcessGate: a clip of the group at %s changed during the analysis; left as it is",
                  job.places.front().start.ToString());
      continue;
    }
    for (const ClipPlace& place : job.places) {
      const Ptr<VTrack> track = GetTrack(place.trackIndex);
      if (!track) continue;
      if (track->IsSafe()) {
        UserWarning(u"Track %d is safe", track->GetChannel() + 1);
        continue;
      }
      if (job.regions.empty()) {
        track->RemoveClip(place.clip, false);
      } else {
        const int32_t layer = place.layer;
        SplitClipsAtTime(layer, track, cutLower, cutLower, place.start, newLinks);
        SplitClipsAtTime(layer, track, cutLower, cutLower, place.start + place.duration, newLinks);
        for (size_t j = 0; j < job.regions.size(); ++j) {
          TrimClipHeadsAtTime(layer, track, cutLower, cutLower, job.regions[j].start);
          if (j + 1 == job.regions.size()) {
            TrimClipTailsAtTime(layer, track, cutLower, cutLower, job.regions[j].stop);
          } else {
            SplitClipsAtTime(layer, track, cutLower, cutLower, job.regions[j].stop, newLinks);
          }
        }
      }
      track->SettleLayers(0);
      track->CalculatePlaylist();
    }
  }
  RequestDisplayUpdate(1, false);
  return true;
}

void EditEngine::DumpGateRegions(const std::vector<GateRegion>& regions) {
  for (size_t i = 0; i < regions.size(); ++i) {
    std::u16string start = regions[i].start.ToString();
    LogMessageW(u"%d: start %s stop %s", int(i), start.c_str(), regions[i].stop.ToString());
  }
}

bool EditEngine::CalculatedGateThresholdAudioOnTrackRange(const Ptr<VTrack>& track, const SAMPLE64& start,
                                                          const SAMPLE64& end, const GateSettings& settings,
                                                          std::vector<GateRegion>& regions,
                                                          const Ptr<VProgressDisplay>& progress) {
  if (!track || track->GetMediaType() != kAudio) return false;
  const Ptr<SimplePlaylist> playlist = track->GetPlaylist();
  if (!playlist) return false;
  if (progress) progress->Start(int64_t((end - start).GetSamples()), u"Calculating Gate");
  std::unique_ptr<float[]> buffer(new float[kGateBlock]);
  const void* pointers[] = {buffer.get()};
  GateState state;
  SAMPLE64 now = start;
  while (now < end) {
    const int64_t left = int64_t((end - now).GetSamples());
    if (left <= 0) break;
    const int32_t n = int32_t(std::min<int64_t>(left, kGateBlock));
    // A fill that meets a change of the playlist is silence for the rest: taken as it is.
    playlist->FillBufferWithSamples(buffer.get(), now, n, 4, false, false, false);
    GateScanBlock(1, pointers, 1, n, 4, state, regions, now, start, end, settings);
    now = now + SAMPLE64(int64_t(n));
    if (progress) {
      progress->SetProgressPosition(int64_t((now - start).GetSamples()));
      if (progress->IsCancelRequested()) {
        UserWarning(u"Gate Threshold: User cancelled");
        return false;
      }
    }
  }
  GateFlush(state, regions, now, start, end, settings);
  return true;
}

bool EditEngine::GateTracksInRange(const SAMPLE64& start, const SAMPLE64& end, GateSettings settings) {
  GateSettings::ClampHandles(settings);
  struct TrackJob {
    Ptr<VTrack> track;
    int32_t changeCount = 0;
    std::vector<GateRegion> regions;
  };
  std::vector<TrackJob> jobs;
  {
    AutoLockCS lock(m_lock);
    for (int32_t i = 0; i < GetTrackCount(); ++i) {
      const Ptr<VTrack> track = GetTrack(i);
      if (!track || !track->IsSelected() || track->GetMediaType() != kAudio) continue;
      if (track->IsSafe()) {
        UserWarning(u"Track %d is safe", track->GetChannel() + 1);
        continue;
      }
      const Ptr<EditList> list = track->GetEditList();
      if (!list) continue;
      track->CalculatePlaylist();
      jobs.push_back({track, list->GetChangeCount(), {}});
    }
  }
  if (jobs.empty()) return false;
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(int64_t((end - start).GetSamples()) * int64_t(jobs.size()), u"Processing gate");
  for (TrackJob& job : jobs) {
    if (!CalculatedGateThresholdAudioOnTrackRange(job.track, start, end, settings, job.regions, progress)) return false;
  }

  AutoLockCS lock(m_lock);
  std::map<int32_t, int32_t> newLinks;
  for (const TrackJob& job : jobs) {
    const Ptr<VTrack>& track = job.track;
    const Ptr<EditList> list = track->GetEditList();
    if (!list || list->GetChangeCount() != job.changeCount) {
      LogMessage("EditEngine::GateTracksInRange: track %d changed during the analysis; left as it is",
                 track->GetTrackNumber());
      continue;
    }
    const int32_t top = std::max(0, list->GetLayerCount() - 1);
    std::vector<SAMPLE64> edges = {start, end};
    for (const GateRegion& region : job.regions) {
      edges.push_back(region.start);
      edges.push_back(region.stop);
    }
    for (const SAMPLE64& edge : edges) SplitClipsAtTime(top, track, true, false, edge, newLinks);
    // Every piece inside the range and outside every region goes.
    std::vector<Ptr<VClip>> gone;
    t_gateClips = &gone;
    track->ForEachClip([](const Ptr<VClip>& clip, int32_t, int32_t) {
      t_gateClips->push_back(clip);
      return false;
    }, 0, 0);
    t_gateClips = nullptr;
    for (const Ptr<VClip>& clip : gone) {
      const SAMPLE64 s = clip->GetStart();
      const SAMPLE64 e = clip->GetEnd();
      if (s < start || end < e) continue;
      bool kept = false;
      for (const GateRegion& region : job.regions) kept = kept || (region.start <= s && e <= region.stop);
      if (!kept) track->RemoveClip(clip, false);
    }
    track->SettleLayers(0);
    track->CalculatePlaylist();
  }
  RequestDisplayUpdate(1, false);
  return true;
}
