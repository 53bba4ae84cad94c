// Adapting the clips on the timeline after the project's sample rate or frame rate
// changed.
//
// Project times are real time (PTU), so a sample-rate change by itself moves nothing. A
// clip stays at its spot by keeping its times: an audio clip then plays its media at
// the media's own rate (live rate conversion). A clip that instead keeps its sample
// counts is shifted on the timeline: its times scale by old rate / new rate and it plays
// its media sample for sample at the new rate, its play ratio scaled by new / old.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

double RateValue(const ClipRate& rate) {
  return rate.denominator == 0 ? 0.0 : double(rate.numerator) / double(rate.denominator);
}

bool UsableRate(const ClipRate& rate) {
  return rate.numerator > 0 && rate.denominator > 0;
}

// Every clip of the list in event order (each once).
std::vector<Ptr<VClip>> ClipsInEventOrder(EditList& list) {
  std::vector<Ptr<VClip>> clips;
  const EditList::EventSet& events = list.GetEvents();
  EditList::EventPosition position;
  for (Ptr<VEvent> event = events.GetHead(position); event; event = events.GetNext(position)) {
    if (!event->IsStart()) continue;
    const Ptr<VClip> clip = event->GetClip();
    if (clip) clips.push_back(clip);
  }
  return clips;
}

// Division rounded to the nearest, halves away from zero (the divisor is positive).
__int128 RoundedDivide(__int128 value, __int128 divisor) {
  return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

// A time of `from` samples per second as the same count of samples at `to`, rounded to
// the nearest whole sample, in PTU (not wrapped into the day).
__int128 ShiftedPtu(int64_t ptu, const ClipRate& from, const ClipRate& to) {
  const __int128 samples = RoundedDivide(__int128(ptu) * from.numerator, __int128(from.denominator) * kPtuPerSecond);
  return RoundedDivide(samples * to.denominator * kPtuPerSecond, to.numerator);
}

// A PTU count into the day of the current domain (a far-fetched ratio wraps, it does
// not overflow).
SAMPLE64 IntoDay(__int128 ptu) {
  const TimeDomain& domain = CurrentTimeDomain();
  const __int128 day = domain.GetPtuPerDay();
  __int128 wrapped = ptu % day;
  if (wrapped < 0) wrapped += day;
  SAMPLE64 result;
  result.FromPtu(static_cast<int64_t>(wrapped), domain);
  return result;
}

// Gives an audio clip without a rate of its own its media's rate.
void GiveMediaRate(const Ptr<VClip>& clip) {
  if (clip->GetMediaType() != EditEngine::kAudio || clip->GetRate().numerator != -1) return;
  clip->SetRate(clip->GetMediaRate());
}

// Empties `list` and gives back deep copies of its clips, in event order.
std::vector<Ptr<VClip>> TakeClipsOut(const Ptr<EditList>& list) {
  const Ptr<EditList> copy = list->Clone();
  copy->GenerateEventList();
  std::vector<Ptr<VClip>> clips = ClipsInEventOrder(*copy);
  list->RemoveAll();
  return clips;
}

void PutClipBack(const Ptr<EditList>& list, const Ptr<VClip>& clip) {
  if (!list->InsertClipAtLayer(clip, clip->GetLayer() < 0 ? 0 : clip->GetLayer(), false, true)) {
    LogMessage("EditEngine: a rescaled clip could not be placed again");
  }
}

void SettleRescaledList(const Ptr<EditList>& list) {
  if (list->GetLayerCount() > 0) list->SettleLayers(0);
  list->RemoveEmptyTopLayers();
  list->GenerateEventList();
}

}  // namespace

void EditEngine::RescaleEditList(const Ptr<EditList>& list, ClipRate a, ClipRate b) {
  if (!list) return;
  if (!UsableRate(a) || !UsableRate(b)) {
    LogMessage("EditEngine::RescaleEditList - rate %d/%d or %d/%d is not a rate; nothing rescaled", a.numerator,
               a.denominator, b.numerator, b.denominator);
    return;
  }
  AutoLockCS listLock(list->GetLock());
  const bool same = a.numerator == b.numerator && a.denominator == b.denominator;
  for (const Ptr<VClip>& clip : TakeClipsOut(list)) {
    if (!same && !clip->GetStart().IsUndefined()) {
      // The sample counts at rate b become the same counts at rate a. The start and the
      // end are rounded, each on its own, and the length is what lies between them, so
      // clips that butted still butt and a chain of changes comes back exactly.
      const int64_t start = clip->GetStart().GetPtu();
      const int64_t end = start + clip->GetDuration().GetPtu();
      const __int128 newStart = ShiftedPtu(start, b, a);
      const __int128 newEnd = ShiftedPtu(end, b, a);
      clip->SetStart(IntoDay(newStart));
      // A clip never shrinks to nothing.
      const __int128 length = newEnd - newStart;
      clip->SetDuration(length > 0 ? IntoDay(length) : SAMPLE64(int64_t(1)));
      const SAMPLE64 offset = clip->GetSourceOffset();
      if (!offset.IsUndefined()) clip->SetSourceOffset(IntoDay(ShiftedPtu(offset.GetPtu(), b, a)));
    }
    PutClipBack(list, clip);
    GiveMediaRate(clip);
  }
  SettleRescaledList(list);
}

void EditEngine::ScalePlayRatios(const Ptr<EditList>& list, double audioRatio, double videoRatio) {
  if (!list) return;
  AutoLockCS listLock(list->GetLock());
  list->GenerateEventList();
  for (const Ptr<VClip>& clip : ClipsInEventOrder(*list)) {
    const int32_t type = clip->GetMediaType();
    if (type == kAudio && audioRatio != 1.0) {
      GiveMediaRate(clip);
      clip->SetRateRatio(clip->GetRateRatio() * audioRatio);
    } else if (type == kVideo && videoRatio != 1.0) {
      clip->SetRateRatio(clip->GetRateRatio() * videoRatio);
    }
  }
  list->RaiseChangeCount();
}

void EditEngine::SnapVideoClipsToFrames(const Ptr<EditList>& list, double ratio) {
  if (!list) return;
  AutoLockCS listLock(list->GetLock());
  for (const Ptr<VClip>& clip : TakeClipsOut(list)) {
    const SAMPLE64 duration = clip->GetDuration();
    clip->SetStart(SAMPLE64(clip->GetStart().ToNearestFrame()));
    clip->SetDuration(duration);
    PutClipBack(list, clip);
    if (std::strcmp(clip->GetClassName(), "VideoClip") == 0 && ratio != 1.0) {
      VideoClip& video = static_cast<VideoClip&>(*clip);
      const FrameRate rate = video.GetFrameRate();
      const double f =
          rate.GetDenominator() == 0 ? 0.0 : double(rate.GetNumerator()) / double(rate.GetDenominator());
      video.SetFrameRate(FrameRate(static_cast<int32_t>(std::trunc(f * ratio * 10000.0)), 10000, rate.IsDropFrame()));
    }
  }
  SettleRescaledList(list);
}

void EditEngine::RescaleTracksForSampleRateChange(const Ptr<TrackList>& tracks, bool rescalePositions,
                                                  bool ensureVideoSync, bool recalculate, ClipRate oldRate,
                                                  ClipRate newRate) {
  if (!tracks) return;
  if (!UsableRate(oldRate) || !UsableRate(newRate)) {
    LogMessage("EditEngine::RescaleTracksForSampleRateChange - rate %d/%d or %d/%d is not a rate; nothing rescaled",
               oldRate.numerator, oldRate.denominator, newRate.numerator, newRate.denominator);
    return;
  }
  const double r = RateValue(oldRate) / RateValue(newRate);
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    const Ptr<EditList> list = track->GetEditList();
    if (!list) continue;
    if (rescalePositions) {
      // The clips stay where they are on the timeline, their audio converted to the
      // project's rate as it plays.
      RescaleEditList(list, newRate, newRate);
      if (recalculate) track->CalculatePlaylist();
    } else {
      // The clips keep their sample counts: shifted on the timeline by old / new.
      RescaleEditList(list, newRate, oldRate);
      if (recalculate) track->CalculatePlaylist();
      ScalePlayRatios(list, 1.0 / r, 1.0);
    }
  }
  Ptr<VTrack> first;
  if (tracks->GetCount() > 0) first = (*tracks)[0];
  if (first && first->IsOfMediaType(kVideo)) {
    SnapVideoClipsToFrames(first->GetEditList(), !rescalePositions && ensureVideoSync ? 1.0 / r : 1.0);
    if (recalculate) first->CalculatePlaylist();
  }
}

void EditEngine::RescaleClipsForSampleRateChange(bool rescalePositions, bool ensureVideoSync, ClipRate oldRate,
                                                 ClipRate newRate) {
  AutoLockCS lock(m_lock);
  RescaleTracksForSampleRateChange(Current().tracks, rescalePositions, ensureVideoSync, true, oldRate, newRate);
}

void EditEngine::RescaleVideoForFrameRateChange(const FrameRate& oldRate, const FrameRate& newRate,
                                                bool ensureVideoSync) {
  AutoLockCS lock(m_lock);
  const double from =
      oldRate.GetDenominator() == 0 ? 0.0 : double(oldRate.GetNumerator()) / double(oldRate.GetDenominator());
  const double to =
      newRate.GetDenominator() == 0 ? 0.0 : double(newRate.GetNumerator()) / double(newRate.GetDenominator());
  if (from <= 0.0 || to <= 0.0) {
    LogMessage("EditEngine::RescaleVideoForFrameRateChange - %d/%d to %d/%d is not a rate change", oldRate.GetNumerator(),
               oldRate.GetDenominator(), newRate.GetNumerator(), newRate.GetDenominator());
    return;
  }
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks || tracks->GetCount() == 0) return;
  const Ptr<VTrack> first = (*tracks)[0];
  if (!first || !first->IsOfMediaType(kVideo)) return;
  SnapVideoClipsToFrames(first->GetEditList(), ensureVideoSync ? 1.0 : to / from);
  first->CalculatePlaylist();
}
