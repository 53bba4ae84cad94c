// Fine edits of clips: nudges along the timeline, nudges of the sync of their media,
// media offsets, clip mutes and quick fades at the play head.
#include <algorithm>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/TBitSet.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {


struct Target {
  Ptr<VClip> clip;
  Ptr<VTrack> track;
};

/// The clips an edit at `time` applies to on the selected, editable tracks: the
/// selected clips (lying wholly inside a time range, or overlapping it when `overlap`),
/// or the clips under a defined time when nothing is selected and no range is on.
std::vector<Target> Targets(EditEngine& engine, const SAMPLE64& time, bool overlap) {
  std::vector<Target> targets;
  ClipWalkOptions options;
  options.inside = !overlap;
  options.time = time;
  ClipWalk walk(engine, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    if (walk.GetTrack()) targets.push_back({clip, walk.GetTrack()});
  }
  return targets;
}

/// A time as a signed offset: a value beyond half a day counts back from the day's end.
int64_t SignedPtu(const SAMPLE64& value) {
  int64_t ptu = value.GetPtu();
  if (ptu > g_pTimeDomain->GetHalfDay()) ptu -= g_pTimeDomain->GetPtuPerDay();
  return ptu;
}

SAMPLE64 FromSignedPtu(int64_t ptu) {
  SAMPLE64 time;
  time.FromPtu(ptu, *g_pTimeDomain);
  return time;
}

}  // namespace

bool EditEngine::NudgeSelectedClips(const SAMPLE64& time, const SAMPLE64& amount) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  FunctionTimer timer("EditEngine::NudgeSelectedClips");
  EditRange range;
  const bool ranged = GetRange(range, time);
  const bool pointMode = ranged && range.on == 1;
  const SAMPLE64 point = time == range.end ? range.start : range.end;
  const std::vector<Target> targets = Targets(*this, time, false);
  if (targets.empty()) {
    if (pointMode) SetRange(true, point, point);
    return false;
  }
  CreateUndo(79);
  TBitSet<kTrackBitLimit> touched;
  for (const Target& target : targets) {
    const int32_t layer = target.clip->GetLayer();
    target.track->RemoveClip(target.clip, false);
    target.clip->MoveBy(amount);
    target.track->InsertClip(target.clip, layer, true, false);
    touched.Set(target.track->GetTrackNumber(), true);
  }
  for (int32_t n = touched.FindNextSet(0); n >= 0; n = touched.FindNextSetAfter(n)) {
    if (const Ptr<VTrack> track = GetTrack(n)) track->CalculatePlaylist();
  }
  if (pointMode) {
    SetRange(true, point + amount, point + amount);
  } else if (ranged) {
    SetRange(false, range.start + amount, range.end + amount);
  }
  return true;
}

bool EditEngine::NudgeSyncSelectedClips(const SAMPLE64&, const SAMPLE64& amount, bool limit, bool wholeFrames) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return false;
  int32_t videoCount = 0;
  int32_t audioCount = 0;
  int64_t smallestOffset = -1;
  int64_t smallestTail = -1;
  ForEachSelectedClip(
      true, true,
      [&](const Ptr<VClip>& clip) {
        (clip->GetMediaType() == kVideo ? videoCount : audioCount) += 1;
        const int64_t offset = clip->GetSourceOffset().GetPtu();
        const int64_t tail = std::max<int64_t>(SignedPtu(clip->GetTailLength()), 0);
        if (smallestOffset < 0 || offset < smallestOffset) smallestOffset = offset;
        if (smallestTail < 0 || tail < smallestTail) smallestTail = tail;
        return false;
      },
      true, false, false, 0);
  if (videoCount == 0 && audioCount == 0) return false;
  const int64_t signedAmount = SignedPtu(amount);
  if (signedAmount == 0) {
    LogMessage("EditEngine::NudgeSyncSelectedClips zero offset");
    return false;
  }
  // A positive amount moves the media later against the timeline.
  int64_t shift = -signedAmount;
  if (limit) {
    if (shift < 0 && -shift > smallestOffset) shift = -smallestOffset;
    if (shift >= 0 && shift > smallestTail) shift = smallestTail;
    if (shift == 0) {
      UserWarning(u"Cannot Nudge Sync beyond %s of media", signedAmount > 0 ? u"start" : u"end");
      return false;
    }
  }
  if (wholeFrames && videoCount > 0) {
    const int64_t frame = g_pTimeDomain->GetPtuPerFrame();
    if (frame > 0) shift = shift / frame * frame;
    if (shift == 0) {
      UserWarning(u"Nudge Sync amount is 0");
      return false;
    }
  }
  CreateUndo(80);
  ForEachSelectedClip(
      true, true,
      [shift](const Ptr<VClip>& clip) {
        const int64_t offset = clip->GetSourceOffset().GetPtu();
        const int64_t tail = std::max<int64_t>(SignedPtu(clip->GetTailLength()), 0);
        const int64_t moved = shift > 0 ? std::min(shift, tail) : std::max(shift, -offset);
        clip->SetSourceOffset(FromSignedPtu(offset + moved));
        return true;
      },
      true, true, true, 1);
  return true;
}

bool EditEngine::OffsetMediaInSelectedClips(const SAMPLE64& time, const SAMPLE64& amount) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  const std::vector<Target> targets = Targets(*this, time, true);
  if (targets.empty()) return false;
  CreateUndo(71);
  const int64_t requested = SignedPtu(amount);
  for (const Target& target : targets) {
    const Ptr<VClip>& clip = target.clip;
    const int64_t offset = clip->GetSourceOffset().GetPtu();
    int64_t d = requested;
    if (d < 0 && -d > offset) d = -offset;
    if (d >= 0) {
      const int64_t room = std::max<int64_t>(
          clip->OriginalDuration().GetPtu() - offset - clip->GetDuration().GetPtu(), 0);
      d = std::min(d, room);
    }
    clip->SetSourceOffset(FromSignedPtu(offset + d));
    target.track->ResetCache(1, 0, 0, 0);
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::MuteSelectedClips(const SAMPLE64& time, int32_t mode) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  const std::vector<Target> targets = Targets(*this, time, false);
  if (targets.empty()) return false;
  CreateUndo(78);
  const int16_t kind = static_cast<int16_t>(mode);
  for (const Target& target : targets) {
    target.clip->SetMuted(kind == 2 ? !target.clip->IsMuted() : kind != 0);
    target.track->ResetCache(1, 0, 0, 0);
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::QuickFadeIn(const SAMPLE64& time) { return QuickFadeEdge(time, true); }

bool EditEngine::QuickFadeOut(const SAMPLE64& time) { return QuickFadeEdge(time, false); }

bool EditEngine::QuickFadeEdge(const SAMPLE64& time, bool fadeIn) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  const std::vector<Target> targets = Targets(*this, time, false);
  if (targets.empty()) return false;
  CreateUndo(95);
  for (const Target& target : targets) {
    const Ptr<VClip>& clip = target.clip;
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    if (!(start <= time && time <= end)) continue;
    FadeRecord fade;
    fade.length = fadeIn ? time - start : end - time;
    if (fadeIn) {
      clip->SetFadeIn(fade);
    } else {
      clip->SetFadeOut(fade);
    }
    target.track->CalculatePlaylist();
  }
  return true;
}

bool EditEngine::QuickFadeAuto(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  if (GetTrackCount() == 0) return false;
  CreateUndo(95);
  const Ptr<TrackList> tracks = Current().tracks;
  std::vector<Ptr<VTrack>> chosen;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track->IsSelected() && !track->IsSafe()) chosen.push_back(track);
  }
  for (const Ptr<VTrack>& track : chosen) {
    const Ptr<VClip> clip = track->GetTopLayeredClip(time);
    if (!clip) continue;
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    const SAMPLE64 fadeIn = clip->GetFadeInLength();
    const SAMPLE64 fadeOut = clip->GetFadeOutLength();
    bool in;
    if (time < start + fadeIn) {
      in = true;
    } else if (time > end - fadeOut) {
      in = false;
    } else {
      in = !(time > start + clip->GetDuration().GetSamples() * 0.5);
    }
    FadeRecord fade;
    fade.length = in ? time - start : end - time;
    if (in) {
      clip->SetFadeIn(fade);
    } else {
      clip->SetFadeOut(fade);
    }
    track->CalculatePlaylist();
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}
