#include "formats/foreign/AUDSRCSTREAM.h"

#include <algorithm>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "formats/foreign/VIDSRCSTREAM.h"

AUDSRCSTREAM::AUDSRCSTREAM() = default;

AUDSRCSTREAM::~AUDSRCSTREAM() { LogMessage("Destroying source stream"); }

void AUDSRCSTREAM::GetFormat(int32_t* channels, int32_t* rate) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  if (channels != nullptr) *channels = m_channels;
  if (rate != nullptr) *rate = m_rate;
}

void AUDSRCSTREAM::SetFormat(int32_t channels, int32_t rate) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  m_channels = channels;
  m_rate = rate;
}

void AUDSRCSTREAM::GetBufferMs(int32_t* ms) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  if (ms != nullptr) *ms = m_bufferMs;
}

void AUDSRCSTREAM::SetBufferMs(int32_t ms) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  m_bufferMs = ms;
}

int32_t AUDSRCSTREAM::GetSampleBytes() {
  std::lock_guard<std::mutex> hold(m_ringLock);
  const int64_t bytes = int64_t(m_bufferMs) * m_rate * m_channels * 2 / 1000;
  return bytes > 0 && bytes < (int64_t(1) << 30) ? int32_t(bytes) : 0;
}

int32_t AUDSRCSTREAM::queue_buffer(const uint8_t* buffer, std::atomic<uint8_t>* status, int32_t length) {
  {
    std::lock_guard<std::mutex> hold(m_ringLock);
    const int32_t next = m_in + 1 == kRingEntries ? 0 : m_in + 1;
    if (next == m_out) return kRingFull;
    if (status != nullptr) status->fetch_or(VIDSRCSTREAM::kQueued, std::memory_order_acq_rel);
    m_frames[m_in] = buffer;
    m_frameLengths[m_in] = length;
    m_status[m_in] = status;
    m_in = next;
    debugflags::AviExportAudio.Debug("AQueued %d [%d]", m_in, m_out);
  }
  m_dataEvent.Set();
  return 0;
}

bool AUDSRCSTREAM::IsActive() {
  std::lock_guard<std::mutex> hold(m_streamLock);
  return !m_ended;
}

void AUDSRCSTREAM::OnThreadCreate() {
  std::lock_guard<std::mutex> hold(m_streamLock);
  m_sampleCounter = 0;
}

void AUDSRCSTREAM::Cancel() {
  m_cancelled.store(true);
  m_dataEvent.Set();
}

bool AUDSRCSTREAM::RingEmpty() {
  std::lock_guard<std::mutex> ring(m_ringLock);
  return m_in == m_out;
}

int32_t AUDSRCSTREAM::FillBuffer(ExportSample& sample) {
  std::lock_guard<std::mutex> stream(m_streamLock);
  int32_t channels = 0, rate = 0;
  {
    std::lock_guard<std::mutex> ring(m_ringLock);
    channels = m_channels;
    rate = m_rate > 0 ? m_rate : 1;
  }
  uint8_t* out = sample.data;
  const int32_t size = out != nullptr ? std::max(sample.size, 0) : 0;
  if (m_ended) {
    if (out != nullptr) std::memset(out, 0, size_t(size));
    sample.start = sample.end = m_sampleCounter * 10000000 / rate;
    sample.actualLength = 0;
    return kExportStreamEnded;
  }
  if (size == 0) {
    LogMessage("Audio stream ended");
    m_ended = true;
    return kExportStreamEnded;
  }
  int32_t filled = 0;
  while (filled < size) {
    if (m_cancelled.load()) {
      m_ended = true;
      sample.actualLength = 0;
      return kExportStreamEnded;
    }
    while (RingEmpty()) {
      debugflags::AviExportAudio.Debug("Aloop 2a...");
      if (m_cancelled.load()) break;
      m_dataEvent.Wait(500);
      debugflags::AviExportAudio.Debug("Aloop 2b...");
    }
    if (m_cancelled.load()) continue;
    const uint8_t* block = nullptr;
    int32_t length = 0;
    std::atomic<uint8_t>* status = nullptr;
    int32_t index = 0;
    {
      std::lock_guard<std::mutex> ring(m_ringLock);
      index = m_out;
      block = m_frames[index];
      length = m_frameLengths[index];
      status = m_status[index];
      debugflags::AviExportAudio.Debug("Aloop 1... out:%d in %d, frames_[out_] = %p", m_out, m_in,
                                       static_cast<const void*>(block));
    }
    if (block == nullptr || length <= 0) {
      LogMessage("AUDSRCSTREAM::FillBuffer: framelens_[out_] = 0");
      m_ended = true;
      if (filled < size) std::memset(out + filled, 0, size_t(size - filled));
      sample.actualLength = filled;
      break;
    }
    const int32_t n = std::min(size - filled, length - m_offset);
    debugflags::AviExportAudio.Debug("AWrite %d from %d.%d to %d", n, index, m_offset, filled);
    std::memcpy(out + filled, block + m_offset, size_t(n));
    m_offset += n;
    filled += n;
    if (m_offset >= length) {
      if (status != nullptr) status->fetch_or(VIDSRCSTREAM::kWritten, std::memory_order_acq_rel);
      std::lock_guard<std::mutex> ring(m_ringLock);
      m_out = m_out + 1 == kRingEntries ? 0 : m_out + 1;
      m_offset = 0;
    }
  }
  if (filled == 0) {
    LogMessage("Audio stream ended");
    m_ended = true;
    sample.actualLength = 0;
    return kExportStreamEnded;
  }
  if (!m_ended) sample.actualLength = filled;
  sample.start = m_sampleCounter * 10000000 / rate;
  if (channels != 0) m_sampleCounter += filled / channels / 2;
  sample.end = m_sampleCounter * 10000000 / rate;
  return kExportSampleFilled;
}
