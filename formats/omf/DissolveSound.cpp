#include "formats/omf/DissolveSound.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "base/Log.h"
#include "media/audio/SampleFormats.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VClipFade.h"

namespace {

std::atomic<bool> g_dissolveClipped{false};
std::mutex g_dissolveLock;  // guards the shared work buffer
std::vector<float> g_dissolveWork;

int32_t DissolveSoundBytes(const Ptr<VClip>& clip) {
  if (!clip) return 0;
  Ptr<VMedia> media = clip->GetMedia();
  auto* sound = dynamic_cast<VSound*>(media.get());
  return sound != nullptr && sound->IsAudio() ? sound->BytesPerSample() : 0;
}

}  // namespace

DissolveSound::DissolveSound(const Ptr<VClip>& crossfade, int32_t rateNumerator, int32_t rateDenominator,
                             const SAMPLE64& offset, const SAMPLE64& length)
    : m_crossfade(crossfade),
      m_rateNumerator(rateNumerator),
      m_rateDenominator(rateDenominator),
      m_offset(offset),
      m_length(length) {}

DissolveSound::~DissolveSound() { m_crossfade.Release(); }

void DissolveSound::GetRate(int32_t& numerator, int32_t& denominator) {
  numerator = m_rateNumerator;
  denominator = m_rateDenominator;
}

int64_t DissolveSound::GetNumSamples() { return std::llround(m_length.GetSamples()); }

int32_t DissolveSound::BytesPerSample() {
  const int32_t kind = m_crossfade ? m_crossfade->GetClipType() : -1;
  if (kind != kClipTypeDissolve && kind != kClipTypeAudioCrossfade) {
    LogMessage("DissolveSound::BytesPerSample: unexpected clip type %d", kind);
    return 2;
  }
  auto* fade = dynamic_cast<VClipFade*>(m_crossfade.get());
  if (fade == nullptr) return 2;
  const int32_t from = DissolveSoundBytes(fade->GetFromClip()), to = DissolveSoundBytes(fade->GetToClip());
  if (from == 0 && to == 0) {
    LogMessage("DissolveSound::BytesPerSample: no Source sounds");
    return 2;
  }
  if (from == 0) return to;
  if (to == 0) return from;
  return std::min(from, to);
}

bool DissolveSound::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t,
                                          int32_t destinationBytesPerSample) {
  if (!m_crossfade || destination == nullptr || count < 0) return false;
  const SAMPLE64 at = m_crossfade->GetStart() + m_offset + (start.IsDefined() ? start : SAMPLE64(int64_t(0)));
  if (destinationBytesPerSample == 4) {
    return m_crossfade->FillBufferWithSamples(destination, at, count, 4, true, true, 0);
  }
  std::lock_guard<std::mutex> hold(g_dissolveLock);
  if (g_dissolveWork.size() < size_t(count)) g_dissolveWork.resize(size_t(count));
  const bool rendered = m_crossfade->FillBufferWithSamples(g_dissolveWork.data(), at, count, 4, true, true, 0);
  bool clipped = false;
  const bool converted = ConvertDataType(g_dissolveWork.data(), 1, true, 32, 32, destination, 0, true,
                                         destinationBytesPerSample * 8, destinationBytesPerSample * 8, count, &clipped);
  if (clipped) g_dissolveClipped = true;
  return converted ? rendered : false;
}

void DissolveSound::ClearClipping() { g_dissolveClipped = false; }

bool DissolveSound::Clipped() { return g_dissolveClipped; }
