// Reversing clips: a negative play ratio where the project plays clips at their own
// rate, else the clip's sound rendered backwards into a new media file that the clip
// then plays forwards.
//
// The render reads and writes the whole sound, so it runs without the engine lock on a
// copy of the clip; the new media is given to the clip under the lock, and only when
// the clip still plays what it played when the render began.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kReverseAction = 81;
constexpr int64_t kReverseBlock = 96000;

/// The reversed sound of `sound` as a new media file, in the project's media folder
/// when it has one; null (with the user told) when it could not be made. `copy` plays
/// the whole sound backwards from time 0.
Ptr<VSound> RenderReversed(const Ptr<VClip>& copy, const Ptr<VSound>& sound, const Ptr<VContext>& context) {
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  const int32_t bytes = sound->ReadableBytesPerSample();
  const int64_t n = sound->GetNumSamples();
  const int64_t wanted = std::min<int64_t>(n * bytes, std::numeric_limits<int32_t>::max());
  Ptr<VDatasink> sink = manager ? manager->GetAudioDataSink(1, context, int32_t(wanted)) : Ptr<VDatasink>();
  int32_t rateNumerator = 48000;
  int32_t rateDenominator = 1;
  sound->GetRate(rateNumerator, rateDenominator);
  const uint32_t rate = rateDenominator > 0 ? uint32_t((int64_t(rateNumerator) + rateDenominator / 2) / rateDenominator) : 0u;
  const MediaGuid guid = AllocMediaGuid(0, 1);
  if (!sink || rate == 0 || !sink->Open(1, rate, bytes, &guid, 0, false, 0, nullptr)) {
    UserWarning(u"Failed to to create datasink");
    return Ptr<VSound>();
  }
  std::vector<uint8_t> buffer(size_t(std::min(n, kReverseBlock)) * size_t(bytes));
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(n, u"Converting new reversed media");
  for (int64_t done = 0; done < n;) {
    const int32_t count = int32_t(std::min(kReverseBlock, n - done));
    if (!copy->FillBufferWithSamples(buffer.data(), SAMPLE64(done), count, bytes, false, false, 0) ||
        !sink->WriteSamples(0, buffer.data(), count, bytes, -1)) {
      LogMessage("EditEngine::ReverseClip: rendering failed at sample %lld", static_cast<long long>(done));
      sink->Abort();
      if (progress) progress->SetProgressPosition(0);
      UserWarning(u"Failed to to create datasink");
      return Ptr<VSound>();
    }
    done += count;
    if (progress) progress->SetProgressPosition(done);
  }
  if (progress) progress->SetProgressPosition(0);
  const bool closed = sink->Close(nullptr, nullptr);
  const MediaGuid made = sink->GetChannelGuid(0);
  const Ptr<VSound> reversed = closed ? CheckedPtrCast<VSound>(manager->GetMediaFromGuid(made, nullptr, true)) : Ptr<VSound>();
  if (!reversed) {
    UserWarning(u"Could not find new media");
    return Ptr<VSound>();
  }
  return reversed;
}

bool SamePlace(const Ptr<VClip>& clip, const SAMPLE64& start, const SAMPLE64& duration, const SAMPLE64& offset,
               const MediaGuid& guid, const ClipRate& rate) {
  return clip->GetStart() == start && clip->GetDuration() == duration && clip->GetSourceOffset() == offset &&
         clip->GetMediaGuid() == guid && clip->GetRate() == rate;
}

}  // namespace

bool EditEngine::ReverseSelectedClips(const SAMPLE64& time) {
  std::vector<WalkedClip> clips;
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return false;
    ClipWalkOptions options;
    options.inside = false;
    options.time = time;
    clips = GatherClipWalk(*this, options);
    if (clips.empty()) return true;
    CreateUndo(kReverseAction);
  }
  for (const WalkedClip& walked : clips) {
    ReverseClip(walked.clip);
    AutoLockCS lock(m_lock);
    if (walked.track) walked.track->ResetCache(1, 0, 0, 0);
  }
  return true;
}

bool EditEngine::ReverseClip(const Ptr<VClip>& clip) {
  if (!clip) return false;
  Ptr<VClip> copy;
  Ptr<VSound> sound;
  Ptr<VContext> context;
  SAMPLE64 start, duration, offset;
  MediaGuid guid;
  ClipRate rate;
  {
    AutoLockCS lock(m_lock);
    context = GetContext();
    if (!context || context->SupportsLiveSrc()) {
      clip->SetRateRatio(clip->GetRateRatio() * -1.0);
      clip->ResetFadeCaches();
      return true;
    }
    if (clip->GetClipType() != kClipTypeAudio) return false;
    start = clip->GetStart();
    duration = clip->GetDuration();
    offset = clip->GetSourceOffset();
    guid = clip->GetMediaGuid();
    rate = clip->GetRate();
    copy = clip->Clone();
    auto* simple = dynamic_cast<SimpleClip*>(copy.get());
    sound = simple != nullptr ? simple->GetSound() : Ptr<VSound>();
    if (!sound || clip->IsMediaOffline()) {
      UserWarning(u"No Sound exists for this clip.. is it online??");
      return false;
    }
    // The copy plays every sample of the sound once, backwards, from time 0: the new
    // file holds the sound reversed sample for sample, whatever rate the clip plays at.
    const TimeDomain& domain = *g_pTimeDomain;
    copy->SetRate(ClipRate{-domain.GetSampleRateNumerator(), domain.GetSampleRateDenominator()});
    copy->SetFadeInLength(SAMPLE64(int64_t(0)));
    copy->SetFadeOutLength(SAMPLE64(int64_t(0)));
    copy->SetStart(SAMPLE64(int64_t(0)));
    copy->SetDuration(SAMPLE64(sound->GetNumSamples()));
    copy->SetSourceOffset(SAMPLE64(int64_t(0)));
    copy->SetGainTenthsDb(0);
    copy->SetPhaseInverted(false);
  }

  const Ptr<VSound> reversed = RenderReversed(copy, sound, context);
  if (!reversed) return false;

  AutoLockCS lock(m_lock);
  if (!SamePlace(clip, start, duration, offset, guid, rate)) {
    LogMessageW(u"EditEngine::ReverseClip: the clip at %s changed while it was rendered; it keeps its media",
                start.ToString());
    return false;
  }
  auto* simple = dynamic_cast<SimpleClip*>(clip.get());
  if (simple == nullptr) return false;
  // The stretch [offset, offset + duration) of the old sound lies, reversed, at
  // [length - offset - duration, length - offset) of the new one.
  const SAMPLE64 length = clip->OriginalDuration();
  simple->SetSound(reversed);
  clip->ResetFadeCaches();
  clip->SetSourceOffset(length - offset - duration);
  return true;
}
