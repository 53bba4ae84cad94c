/*
 * Changes the speed of clips in an edit, through the frame rate for video and the sample rate for
 * audio. Both operations first work out a plan for the clips they accept and return false, with no
 * clip touched, if one of them cannot be converted. Only then do they lock the engine, create the
 * undo step, refit and re-rate the clips, and recalculate each affected track once. Audio either
 * just takes a new rate or has its stretch rendered into new media that plays at the natural rate,
 * by a renderer the caller may supply.
 */
#include "timeline/edit/ClipRateConversion.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VSound.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"

namespace {

constexpr int32_t kFrameRateUndo = 27;
constexpr int32_t kSampleRateUndo = 28;

double SystemRate() {
  const TimeDomain& d = CurrentTimeDomain();
  return d.GetSampleRateDenominator() == 0 ? 48000.0
                                           : double(d.GetSampleRateNumerator()) / d.GetSampleRateDenominator();
}

/// Takes the clip off its track, lets `change` set its length and offset, and puts it
/// back into its layer.
template <typename Change>
void Refit(const ClipOnTrack& entry, Change change) {
  const Ptr<EditList> list = entry.track->GetEditList();
  // Read before the removal, so that the clip can go back where it was. Without an edit list the
  // layer is not used and the clip goes on top.
  const int32_t layer = entry.clip->GetLayer();
  entry.track->RemoveClip(entry.clip, false);
  change();
  if (list) {
    list->InsertClipAtLayer(entry.clip, layer, false, true);
  } else {
    entry.track->AddClipOnTop(entry.clip, false);
  }
  entry.clip->SetTrackIndex(entry.track->GetTrackNumber());
}

// Negative rates are made positive for converting times to frames; the drop flag is kept.
FrameRate Magnitude(FrameRate rate) {
  if (rate.GetNumerator() < 0) return FrameRate(-rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  return rate;
}

}  // namespace

std::vector<ClipOnTrack> GatherEditClips(EditEngine& engine, int32_t type, int32_t* walked) {
  std::vector<ClipOnTrack> clips;
  int32_t count = 0;
  ClipWalkOptions options;
  options.time = engine.GetCurrentTime();
  ClipWalk walk(engine, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    // Counts every clip the walk yields, including those of another type or without a track, so
    // the caller can tell an empty edit from one with no matching clips.
    ++count;
    if (clip->GetMediaType() == type && walk.GetTrack()) clips.push_back(ClipOnTrack{clip, walk.GetTrack()});
  }
  if (walked != nullptr) *walked = count;
  return clips;
}

// Video --------------------------------------------------------------------------------

FrameRate VideoNaturalRate(VClip& clip) {
  auto* video = dynamic_cast<VideoClip*>(&clip);
  return video != nullptr ? video->GetVideoFormat() : FrameRate(25, 1, false);
}

FrameRate NewVideoRate(VClip& clip, const FrameRateChange& change) {
  // The chosen rate is used exactly as given where it fits all clips. Otherwise each clip scales
  // its own natural rate: 25 with factor 0.5 becomes 12.5.
  if (!change.naturalRatesDiffer) return change.chosen;
  FrameRate rate;
  rate.FromDouble(VideoNaturalRate(clip).AsDouble() * change.factor);
  return rate;
}

bool ApplyFrameRateChange(EditEngine& engine, const std::vector<ClipOnTrack>& clips, const FrameRateChange& change) {
  // A zero or non-finite factor or a zero in the chosen fraction is refused before any clip is
  // looked at.
  if (change.factor == 0.0 || !std::isfinite(change.factor) || change.chosen.GetNumerator() == 0 ||
      change.chosen.GetDenominator() == 0) {
    return false;
  }
  std::vector<std::pair<ClipOnTrack, FrameRate>> plan;
  for (const ClipOnTrack& entry : clips) {
    auto* video = dynamic_cast<VideoClip*>(entry.clip.get());
    if (video == nullptr || !entry.track) continue;
    const FrameRate rate = NewVideoRate(*video, change);
    // One unusable rate cancels the whole change; nothing has been modified yet.
    if (rate.GetNumerator() == 0 || rate.GetDenominator() == 0) return false;
    plan.emplace_back(entry, rate);
  }
  if (plan.empty()) return false;
  AutoLockCS lock(engine.GetLock());
  engine.CreateUndo(kFrameRateUndo);
  std::vector<Ptr<VTrack>> changed;
  for (const auto& [entry, rate] : plan) {
    auto* video = static_cast<VideoClip*>(entry.clip.get());
    if (change.resize) {
      // The resize keeps the number of frames, not the time: 4 seconds at 25 are 100 frames, which
      // last 2 seconds at 50. The old rate is read here, so SetFrameRate has to come after this
      // block.
      const FrameRate from = Magnitude(video->GetFrameRate());
      const FrameRate to = Magnitude(rate);
      const SAMPLE64 duration = video->GetDuration().ToFrameAtRate(from).ToSample64AtRate(to);
      const SAMPLE64 offset = video->GetSourceOffset().ToFrameAtRate(from).ToSample64AtRate(to);
      Refit(entry, [&] {
        video->SetDuration(duration);
        video->SetSourceOffset(offset);
      });
    }
    video->SetFrameRate(rate);
    // Each track is listed once, however many of its clips changed, so its playlist is
    // recalculated only once below.
    if (std::find(changed.begin(), changed.end(), entry.track) == changed.end()) changed.push_back(entry.track);
  }
  for (const Ptr<VTrack>& track : changed) {
    track->CalculatePlaylist();
    track->ResetCache(1, 0, 0, 0);
  }
  RequestDisplayUpdate(1, false);
  return true;
}

// Audio --------------------------------------------------------------------------------

ClipRate NaturalRate(VClip& clip) { return clip.GetMediaRate(); }

double RateValue(const ClipRate& rate) {
  return rate.denominator == 0 ? 0.0 : double(rate.numerator) / double(rate.denominator);
}

// A clip without its own rate (numerator -1) plays at the system rate.
ClipRate CurrentRate(VClip& clip) {
  const ClipRate own = clip.GetRate();
  if (own.numerator != -1) return own;
  const TimeDomain& d = CurrentTimeDomain();
  return ClipRate{d.GetSampleRateNumerator(), d.GetSampleRateDenominator()};
}

bool PlaysAtNaturalRate(VClip& clip) { return RateValue(CurrentRate(clip)) == RateValue(NaturalRate(clip)); }

// Whole results are kept as they are: 44100 at speed 1.5 is 66150/1. Others are cut to hundredths
// and reduced: 44100.441 becomes 4410044/100, then 1102511/25. A rate too large for 32 bits
// returns 0/1, which ApplySampleRateChange refuses.
ClipRate RateForSpeed(const ClipRate& natural, double speed) {
  const double rate = RateValue(natural) * speed;
  if (rate == std::floor(rate) && std::fabs(rate) < 2147483647.0) return ClipRate{int32_t(rate), 1};
  const double hundredths = std::trunc(rate * 100.0);
  if (std::fabs(hundredths) >= 2147483647.0) return ClipRate{0, 1};
  int32_t numerator = int32_t(hundredths), denominator = 100;
  ReduceFraction(numerator, denominator);
  return ClipRate{numerator, denominator};
}

// Finds which media frames to render. Without handles it is the whole media. Otherwise offset and
// length, in timeline samples, are scaled to media frames and widened by the handle: rate 96000 on
// a 48000 system, offset 1000, length 500 and handle 100 give frames 1900 to 3100, so count is
// 1200. If the media has only 3000 frames, count is 1100.
void RenderStretch(int64_t mediaFrames, double rate, const SAMPLE64& offset, const SAMPLE64& length, bool withHandles,
                   int64_t handle, int64_t& first, int64_t& count) {
  first = 0;
  count = std::max<int64_t>(0, mediaFrames);
  if (!withHandles) return;
  const double ratio = SystemRate() == 0.0 ? 1.0 : std::fabs(rate) / SystemRate();
  const double start = std::floor(offset.GetSamples() * ratio) - double(std::max<int64_t>(0, handle));
  const double end = std::ceil((offset.GetSamples() + length.GetSamples()) * ratio) + double(std::max<int64_t>(0, handle));
  first = int64_t(std::clamp(start, 0.0, double(count)));
  // The lower bound is first, so the count cannot become negative when the stretch lies outside
  // the media.
  const int64_t last = int64_t(std::clamp(end, double(first), double(count)));
  count = last - first;
}

// The renderer used when the caller gives none. It blocks until the render is done, then fetches
// the new media from the store by its identity. An empty handle means failure, including a
// finished render whose media the store cannot supply as a sound.
Ptr<VSound> RenderClipStretchHere(const MediaRateRenderRequest& request, std::u16string* error) {
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  const MediaRateRenderResult result = RenderMediaAtRate(request, progress);
  if (progress) progress->Show(false);
  if (!result.done) {
    if (error != nullptr) *error = result.error;
    return Ptr<VSound>();
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  Ptr<VMedia> media = store ? store->GetMediaFromGuid(result.guid, nullptr, true) : Ptr<VMedia>();
  Ptr<VSound> sound = PtrCast<VSound>(media);
  if (!sound && error != nullptr) *error = u"Error in Sample Rate Convert, no media was produced";
  return sound;
}

bool ApplySampleRateChange(EditEngine& engine, const std::vector<ClipOnTrack>& clips, const SampleRateChange& change,
                           const ClipRenderer& renderer) {
  // Written as a negated comparison so that NaN is refused as well.
  if (!(change.speed > 0.0) || !std::isfinite(change.speed)) {
    UserWarning(u"The speed must be above 0");
    return false;
  }
  if (change.type < kSrcQuick || change.type > kSrcAdvanced) {
    UserWarning(u"Invalid SRC type selected");
    return false;
  }
  const double system = SystemRate();
  struct Plan {
    ClipOnTrack entry;
    ClipRate natural, current, next;
    SAMPLE64 duration, offset;  // after the resize
    Ptr<VSound> rendered;
    // First media frame of the rendered stretch; the apply step needs it to correct the source
    // offset.
    int64_t first = 0;
  };
  std::vector<Plan> plans;
  for (const ClipOnTrack& entry : clips) {
    if (!entry.clip || !entry.track || entry.clip->GetMediaType() != 0) continue;
    Plan p;
    p.entry = entry;
    p.natural = NaturalRate(*entry.clip);
    p.current = CurrentRate(*entry.clip);
    p.next = RateForSpeed(p.natural, change.speed);
    const double next = RateValue(p.next);
    if (!(next > 0.0) || RateValue(p.natural) <= 0.0) {
      UserWarning(u"The speed must be above 0");
      return false;
    }
    // Keeps the same material in the clip: going from 48000 to 96000 gives 0.5, so 1000 timeline
    // samples become 500.
    const double ratio = std::fabs(RateValue(p.current) / next);
    p.duration = entry.clip->GetDuration();
    p.offset = entry.clip->GetSourceOffset();
    if (change.resize) {
      p.duration = SAMPLE64(p.duration.GetSamples() * ratio);
      p.offset = SAMPLE64(p.offset.GetSamples() * ratio);
    }
    plans.push_back(p);
  }
  if (plans.empty()) return false;

  if (change.type != kSrcQuick) {
    // Every render first: a failure changes nothing.
    const ClipRenderer render = renderer ? renderer : ClipRenderer(&RenderClipStretchHere);
    // Clips that need the same frames of the same sound at the same rate share one render.
    std::map<std::tuple<const VSound*, int64_t, int64_t, int32_t, int32_t>, Ptr<VSound>> done;
    for (Plan& p : plans) {
      auto* simple = dynamic_cast<SimpleClip*>(p.entry.clip.get());
      if (simple == nullptr) {
        UserWarning(u"Sample Rate Convert can only be done on Simple Audio Clips");
        return false;
      }
      const Ptr<VSound> sound = simple->GetSound();
      if (!sound || !sound->IsOnline()) {
        UserWarning(u"No Sound exists for this clip.. is it online??");
        return false;
      }
      int64_t count = 0;
      // The duration and offset passed are those after the resize, matching the new rate passed
      // with them.
      RenderStretch(sound->GetNumSamples(), RateValue(p.next), p.offset, p.duration, change.withHandles, change.handle,
                    p.first, count);
      const auto key = std::make_tuple(sound.get(), p.first, count, p.next.numerator, p.next.denominator);
      if (auto it = done.find(key); it != done.end()) {
        p.rendered = it->second;
        continue;
      }
      MediaRateRenderRequest request;
      request.sound = sound;
      request.first = p.first;
      request.count = count;
      // The media is declared to run at the new rate and converted to the natural one, which
      // builds the speed change into the samples: 1000 frames declared as 96000 and converted to
      // 48000 give about 500.
      request.inputNumerator = p.next.numerator;
      request.inputDenominator = p.next.denominator;
      request.outputRate = int32_t(std::lround(RateValue(p.natural)));
      request.quality = change.type;
      request.order = change.order;
      request.beta = change.beta;
      request.rolloff = change.rolloff;
      std::u16string error;
      p.rendered = render(request, &error);
      if (!p.rendered) {
        LogMessageW(u"Sample Rate Convert of clip %s failed: %s", simple->GetName(), error.c_str());
        UserWarning(u"%s", error.empty() ? u"SRC could not be rendered" : error.c_str());
        return false;
      }
      done.emplace(key, p.rendered);
    }
  }

  // Locked only now, so the renders above do not hold the engine's lock. The undo step is created
  // before the first clip changes.
  AutoLockCS lock(engine.GetLock());
  engine.CreateUndo(kSampleRateUndo);
  std::vector<Ptr<VTrack>> changed;
  for (Plan& p : plans) {
    VClip& clip = *p.entry.clip;
    if (change.resize) {
      Refit(p.entry, [&] {
        clip.SetDuration(p.duration);
        clip.SetSourceOffset(p.offset);
      });
    }
    // The quick type leaves the media alone and changes only the rate at which it is played.
    if (change.type == kSrcQuick) {
      clip.SetRate(p.next);
    } else {
      // The cast holds because the render loop refused clips of any other class. For the offset
      // below: 1000 with first 1900, a 48000 system and a new rate of 96000 moves back by 950 to
      // 50, which is the handle of 100 frames in timeline samples.
      auto& simple = static_cast<SimpleClip&>(clip);
      // The new media starts at the stretch's first sample: the offset moves back by
      // the timeline samples the left-out material took at the new rate.
      const SAMPLE64 offset(std::max(0.0, p.offset.GetSamples() - double(p.first) * system / RateValue(p.next)));
      // The sound must be replaced before the rate is set, because NaturalRate asks the clip for
      // the rate of its current media.
      simple.SetSound(p.rendered);
      simple.SetRate(NaturalRate(simple));
      clip.SetSourceOffset(offset);
    }
    if (std::find(changed.begin(), changed.end(), p.entry.track) == changed.end()) changed.push_back(p.entry.track);
  }
  // Runs after all clips are done, so each playlist is calculated from the final lengths and
  // rates.
  for (const Ptr<VTrack>& track : changed) {
    track->CalculatePlaylist();
    track->ResetCache(1, 0, 0, 0);
  }
  RequestDisplayUpdate(1, false);
  return true;
}
