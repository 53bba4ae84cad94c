/*
 * Changes or measures one clip per call on behalf of a walk over many. The context pointers come
 * untyped and are cast without a check, so the caller has to pair each visitor with the type it
 * expects. Counting returns false even when it adds to the counter, so it does not report the clip
 * as changed.
 */
#include "timeline/model/ClipVisitors.h"

#include "base/Log.h"
#include "runtime/VUI.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

const MediaGuidExchange* Find(const MediaGuidExchangeMap& map, const MediaGuid& guid, int32_t channel) {
  const auto it = map.find(MediaGuidChannel{guid, channel});
  return it == map.end() ? nullptr : &it->second;
}

// Tries the most specific key first. A clip on channel 1 of a stereo sound looks for 1, then -1;
// on channel 1 of a mono sound it looks for -1, then 0. Channel 0 looks for 0, then -1, and needs
// no sound object for that.
bool ExchangeAudio(SimpleClip& clip, const MediaGuidExchangeMap& map) {
  const MediaGuid guid = clip.GetMediaGuid();
  int32_t keyChannel = clip.GetChannel();
  int32_t count = -1;
  if (clip.GetChannel() != 0) {
    if (Ptr<VSound> sound = clip.GetSound()) {
      count = sound->GetNumChannels();
      if (count == 1) keyChannel = -1;
    } else {
      UserWarning(u"Media Offline @:%s", clip.GetStart().ToString());
    }
  }
  const MediaGuidExchange* value = Find(map, guid, keyChannel);
  if (value == nullptr) value = Find(map, guid, -1);
  if (value == nullptr && count == 1) value = Find(map, guid, 0);
  if (value == nullptr) return false;

  // If the new identity is not a known sound, the clip stays as it is, but the result is still
  // true because the map held its old identity.
  if (Ptr<VSound> sound = AsSound(FindMediaByGuid(value->guid))) {
    clip.SetSound(sound);
    clip.SetComponent(Ptr<VObject>());
    if (value->channel != -1) clip.SetMediaChannel(static_cast<int16_t>(value->channel));
    if (value->rateNumerator != 0) {
      // The sign of the numerator marks reverse play, so a clip at -1/1 given 2/1 becomes -2/1.
      const bool reverse = clip.GetRate().numerator < 0;
      clip.SetRate(ClipRate{reverse ? -value->rateNumerator : value->rateNumerator, value->rateDenominator});
    }
  }
  return true;
}

bool ExchangeVideo(VideoClip& clip, const MediaGuidExchangeMap& map) {
  const MediaGuidExchange* value = Find(map, clip.GetMediaGuid(), -1);
  if (value == nullptr) return false;
  // The identity is set before the lookup, so a clip whose new media is not found keeps the new
  // identity with an empty source.
  clip.SetMediaGuid(value->guid);
  const Ptr<VMedia> media = FindMediaByGuid(value->guid);
  LogMessage("%s: Substitute video guid, got media = %d", "ExchangeMultiMediaGuids", media ? 1 : 0);
  clip.SetVideoSource(AsVideoSource(media));
  SetDefaultColour(clip);
  return true;
}

}  // namespace

bool ExchangeMultiMediaGuids(const Ptr<VClip>& clip, void* map, void*) {
  if (!clip || map == nullptr) return false;
  const MediaGuidExchangeMap& exchanges = *static_cast<const MediaGuidExchangeMap*>(map);
  if (clip->HasClassName("SimpleClip")) return ExchangeAudio(static_cast<SimpleClip&>(*clip), exchanges);
  if (clip->HasClassName("VideoClip")) return ExchangeVideo(static_cast<VideoClip&>(*clip), exchanges);
  LogMessage("Unknown clip type");
  return false;
}

bool CountClipsVisitor(const Ptr<VClip>& clip, void* counter, void* filter) {
  if (!clip || counter == nullptr) return false;
  if (filter != nullptr) {
    const CountClipsFilter& f = *static_cast<const CountClipsFilter*>(filter);
    if (f.mediaType != -1 && clip->GetMediaType() != f.mediaType) return false;
    const int32_t channels = clip->GetChannelCount();
    // With a limit of 2 a stereo pair counts once, through its channel 0; with a limit of 1 both
    // clips count, and so do all six of a six-channel group at a limit of 2.
    if (clip->GetMediaType() == 0 && channels >= 2 && f.channelLimit > 1 && f.channelLimit >= channels &&
        clip->GetChannelIndex() != 0) {
      return false;
    }
  }
  ++*static_cast<int32_t*>(counter);
  return false;
}

bool ClearEqBypassVisitor(const Ptr<VClip>& clip, void*, void*) {
  if (!clip || !clip->IsEqBypassed()) return false;
  clip->SetEqBypassed(false);
  // An EQ that is not flagged to be kept goes together with its bypass.
  if (clip->GetEqSettings() != nullptr && !clip->GetEqKeepFlag()) clip->RemoveEq();
  return true;
}

bool ClearTagVisitor(const Ptr<VClip>& clip, void*, void*) {
  if (!clip || !clip->IsTagged()) return false;
  clip->SetTagged(false);
  return true;
}

bool TagSelectedVisitor(const Ptr<VClip>& clip, void*, void*) {
  if (!clip) return false;
  const bool selected = clip->IsSelected();
  clip->SetTagged(selected);
  return selected;
}

bool SelectedExtentVisitor(const Ptr<VClip>& clip, void* start, void* end) {
  if (!clip || !clip->IsSelected()) return false;
  SAMPLE64& first = *static_cast<SAMPLE64*>(start);
  SAMPLE64& last = *static_cast<SAMPLE64*>(end);
  const SAMPLE64 clipStart = clip->GetStart();
  const SAMPLE64 clipEnd = clip->GetEnd();
  // An undefined bound takes the value of the first selected clip; clips at 100-200 and 50-120
  // then give an extent of 50-200.
  if (first.IsUndefined() || first > clipStart) first = clipStart;
  if (last.IsUndefined() || last < clipEnd) last = clipEnd;
  return true;
}

void SetDefaultColour(VClip& clip) {
  if (clip.HasClassName("VideoClip")) {
    Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
    // No picture memory is attached, so just the frame record is asked for; if the coding kind
    // stays 0, the default colour applies.
    clip.GetVideoFrame(SAMPLE64(), frame, 0, 0);
    switch (frame->codingKind) {
      case 1:
        clip.SetColour(0xFF64CD55u);
        break;
      case 2:
        clip.SetColour(0xFFF19309u);
        break;
      case 3:
        clip.SetColour(0xFF1BF132u);
        break;
      default:
        clip.SetColour(0xFF7878FFu);
        break;
    }
    return;
  }
  clip.SetColour(clip.IsMarked() ? 0xFFD2A925u : 0xFF73BEFAu);
}
