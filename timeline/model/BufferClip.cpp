#include "timeline/model/BufferClip.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"

BufferClip::BufferClip(const void* data, int32_t sampleCount, int32_t bytesPerSample, const SAMPLE64& leadIn)
    : m_data(static_cast<const uint8_t*>(data)), m_sampleCount(sampleCount), m_blockBytesPerSample(bytesPerSample) {
  // The source offset -leadIn, wrapped into the day.
  if (leadIn.GetPtu() != 0) SetSourceOffset(SAMPLE64(GetSamplesPerDay() - leadIn.GetSamples()));
}

BufferClip::~BufferClip() = default;

int32_t BufferClip::GetMediaType() { return 0; }

SAMPLE64 BufferClip::OriginalDuration() { return g_globalSetupSettings.autoFadeDuration; }

Ptr<VClip> BufferClip::Clone() { return Ptr<VClip>(); }

int32_t BufferClip::GetClipType() { return kClipTypeBuffer; }

bool BufferClip::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool,
                                       bool, int32_t) {
  if (bytesPerSample != m_blockBytesPerSample) {
    LogMessage("Incompatible bytes Per Sample");
    return false;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  SAMPLE64 t = time;
  // Silence up to `edge` when the request starts before it.
  auto padUntil = [&](const SAMPLE64& edge) {
    if (count > 0 && t < edge) {
      const double gap = (edge - t).GetSamples();
      const int32_t k = static_cast<int32_t>(std::min<double>(gap, count));
      std::memset(out, 0, std::size_t(k) * std::size_t(bytesPerSample));
      out += std::size_t(k) * std::size_t(bytesPerSample);
      t = t + k;
      count -= k;
    }
  };
  padUntil(m_start);
  const SAMPLE64 origin = m_start - GetSourceOffset();
  padUntil(origin);
  // Within a sample before the origin (a request off the sample grid) the padding
  // above wrote no whole sample: the difference is taken with its sign, so that it
  // truncates to the block's first sample rather than wrapping round the day.
  const double offset = t < origin ? -(origin - t).GetSamples() : (t - origin).GetSamples();
  const int64_t position = static_cast<int64_t>(offset);
  if (count > 0 && position >= 0 && position < m_sampleCount && m_data != nullptr) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, m_sampleCount - position));
    std::memcpy(out, m_data + position * bytesPerSample, std::size_t(n) * std::size_t(bytesPerSample));
    out += std::size_t(n) * std::size_t(bytesPerSample);
    count -= n;
  }
  if (count > 0) std::memset(out, 0, std::size_t(count) * std::size_t(bytesPerSample));
  return true;
}
