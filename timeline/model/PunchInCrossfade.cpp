#include "timeline/model/PunchInCrossfade.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VSound.h"
#include "timeline/model/BufferClip.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/SimpleClip.h"

namespace {

/// Converts `count` samples between two widths (4 bytes: float, else little-endian
/// integers).
bool ConvertWidth(const void* src, int32_t srcBps, void* dst, int32_t dstBps, int64_t count) {
  return ConvertDataType(const_cast<void*>(src), srcBps == 4 ? 1 : 0, true, srcBps * 8, srcBps * 8, dst,
                         dstBps == 4 ? 1 : 0, true, dstBps * 8, dstBps * 8, count, nullptr);
}

SimpleClip* AsPunchedClip(VObject* object) {
  SimpleClip* clip = dynamic_cast<SimpleClip*>(object);
  return clip != nullptr && clip->GetClipType() == kClipTypeAudio ? clip : nullptr;
}

/// Installs the crossfader while the timeline library is loaded.
struct Installer {
  Installer() { SetPunchInCrossfader(&GetTimelinePunchInCrossfader()); }
  ~Installer() { SetPunchInCrossfader(nullptr); }
} g_installer;

}  // namespace

TimelinePunchInCrossfader& GetTimelinePunchInCrossfader() {
  static TimelinePunchInCrossfader crossfader;
  return crossfader;
}

bool TimelinePunchInCrossfader::GetClipExtent(VObject* punchedClip, SAMPLE64& start, SAMPLE64& end) {
  SimpleClip* clip = AsPunchedClip(punchedClip);
  if (clip == nullptr) return false;
  start = clip->GetStart();
  end = clip->GetEnd();
  return true;
}

bool TimelinePunchInCrossfader::RenderCrossfade(VObject* punchedClip, VSound* existingSound, void* samples,
                                                int64_t count, int32_t bytesPerSample, const SAMPLE64& time,
                                                const SAMPLE64& fadeStart, int64_t fadeLength, bool fadeIn) {
  SimpleClip* clip = AsPunchedClip(punchedClip);
  if (clip == nullptr || existingSound == nullptr || samples == nullptr || count <= 0 || fadeLength <= 0 ||
      fadeLength > INT32_MAX || bytesPerSample < 1 || bytesPerSample > 4) {
    return false;
  }
  // Where the samples lie in the fade (the distance wraps round the day, so samples
  // before the fade show as far after it): they must lie wholly inside it.
  const int64_t offset = int64_t((time - fadeStart).GetSamples() + 0.5);
  if (offset < 0 || offset + count > fadeLength) {
    LogMessage("Punch-in crossfade: samples at %I64d outside the fade", offset);
    return false;
  }
  // The fade mixes 16-bit integers and floats; other widths go through floats.
  const int32_t width = (bytesPerSample == 2 || bytesPerSample == 4) ? bytesPerSample : 4;
  std::vector<uint8_t> converted;
  const void* fresh = samples;
  if (width != bytesPerSample) {
    converted.resize(size_t(count) * size_t(width));
    if (!ConvertWidth(samples, bytesPerSample, converted.data(), width, count)) return false;
    fresh = converted.data();
  }
  const size_t fadeBytes = size_t(fadeLength) * size_t(width);
  std::vector<uint8_t> rendered(fadeBytes), oldBlock(fadeBytes, 0), newBlock(fadeBytes, 0);
  try {
    Ptr<VClip> recorded(new BufferClip(fresh, int32_t(count), width));
    recorded->SetStart(time);
    recorded->SetDuration(SAMPLE64(count));
    Ptr<VClip> existing(clip);
    Ptr<CrossFadeAudioClip> fade(fadeIn ? new CrossFadeAudioClip(existing, recorded, false)
                                        : new CrossFadeAudioClip(recorded, existing, true));
    FadeRecord shape;  // the default shape
    shape.length = SAMPLE64(fadeLength);
    fade->SetFade(shape);
    fade->SetStart(fadeStart);
    fade->SetDuration(SAMPLE64(fadeLength));
    // The two sides render into blocks of our own rather than the fade's shared
    // pools: at close this runs under the sink's lock, below the pools' place in the
    // lock order. The existing material is taken as it is in the file: the clip's
    // gain, EQ and fades belong to its playback, not to the file recorded over. An
    // unreadable side plays as silence, as in any crossfade.
    (void)existing->FillBufferWithSamples(oldBlock.data(), fadeStart, int32_t(fadeLength), width, false, false, 0);
    (void)recorded->FillBufferWithSamples(newBlock.data(), fadeStart, int32_t(fadeLength), width, false, false, 0);
    const uint8_t* from = fadeIn ? oldBlock.data() : newBlock.data();
    const uint8_t* to = fadeIn ? newBlock.data() : oldBlock.data();
    fade->Mix(rendered.data(), from, to, fadeStart, int32_t(fadeLength), width, 1.0);
  } catch (const VException& e) {
    LogMessageW(u"Punch-in crossfade failed: %s", e.GetMessage());
    return false;
  }
  const uint8_t* part = rendered.data() + size_t(offset) * size_t(width);
  if (width == bytesPerSample) {
    std::memcpy(samples, part, size_t(count) * size_t(width));
    return true;
  }
  return ConvertWidth(part, width, samples, bytesPerSample, count);
}
