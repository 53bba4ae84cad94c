/*
 * Runs offline effects over a range of audio that each process pulls in blocks through ReadInput.
 * ProcessBlock answers how many samples per channel it wrote into the caller's buffers. The gain
 * works in place and keeps nothing between calls, while the reverse and the delay carry samples
 * from one call to the next, so SetProcessingLength has to clear them before a new range.
 */
#include "effects/SystemOfflineProcesses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/WinText.h"

namespace {
std::u16string DecibelText(double db) {
  // %g drops trailing zeros, so -6.0 reads "-6" and 0.5 stays "0.5".
  char text[32];
  std::snprintf(text, sizeof text, "%g", db);
  return plat::Utf8ToUtf16(text);
}
}  // namespace

// The factor is worked out once: 20 dB gives 10, 0 dB gives 1 and -20 dB gives 0.1.
OfflineGain::OfflineGain(double db, bool firstChannelOnly)
    : m_factor(float(std::pow(10.0, db / 20.0))), m_db(db), m_firstOnly(firstChannelOnly) {}

std::u16string OfflineGain::GetName() { return (m_firstOnly ? u"One Channel Gain " : u"Gain ") + DecibelText(m_db); }

int32_t OfflineGain::GetOutputChannels(int32_t requested) { return m_firstOnly ? 1 : requested; }

int32_t OfflineGain::ProcessBlock(float* const* channels, int32_t count, int32_t length) {
  const int32_t k = ReadInput(channels, length);
  const int32_t processed = m_firstOnly ? std::min(count, 1) : count;
  for (int32_t c = 0; c < processed; ++c) {
    for (int32_t i = 0; i < k; ++i) channels[c][i] *= m_factor;
  }
  return k;
}

void OfflineReverse::SetProcessingLength(int32_t, int64_t) {
  m_held.clear();
  m_left = -1;
}

int32_t OfflineReverse::ProcessBlock(float* const* channels, int32_t count, int32_t length) {
  // The first call after a reset drains the whole input; later calls only hand out what is held.
  if (m_left < 0) {
    // The whole range first: its last sample is the first one out.
    m_held.assign(size_t(count), {});
    std::vector<std::vector<float>> block(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(length)));
    std::vector<float*> pointers(static_cast<size_t>(count));
    for (int32_t c = 0; c < count; ++c) pointers[size_t(c)] = block[size_t(c)].data();
    int64_t total = 0;
    for (int32_t k; (k = ReadInput(pointers.data(), length)) > 0;) {
      total += k;
      // Past the limit m_left becomes 0, not -1, so later calls answer 0 instead of reading again.
      if (total > kMaxSamples) {
        m_held.clear();
        m_left = 0;
        return 0;
      }
      for (int32_t c = 0; c < count; ++c) m_held[size_t(c)].insert(m_held[size_t(c)].end(), pointers[size_t(c)], pointers[size_t(c)] + k);
    }
    m_left = total;
  }
  const int32_t k = int32_t(std::min<int64_t>(length, m_left));
  for (int32_t c = 0; c < count; ++c) {
    const std::vector<float>& held = m_held[size_t(c)];
    // With 5 samples held and a length of 2, the calls give indexes 4 and 3, then 2 and 1, then 0.
    for (int32_t i = 0; i < k; ++i) channels[c][i] = held[size_t(m_left - 1 - i)];
  }
  m_left -= k;
  return k;
}

OfflineLatency::OfflineLatency(int32_t latency) : m_latency(std::max(0, latency)) {}

std::u16string OfflineLatency::GetName() { return u"Latency " + DecibelText(m_latency); }

void OfflineLatency::SetProcessingLength(int32_t, int64_t) {
  m_lines.clear();
  m_at = 0;
}

int32_t OfflineLatency::ProcessBlock(float* const* channels, int32_t count, int32_t length) {
  const int32_t k = ReadInput(channels, length);
  // The extra slot lets a sample be stored before the delayed one is fetched, so latency 0 returns
  // the sample just stored.
  if (m_lines.size() != size_t(count)) m_lines.assign(size_t(count), std::vector<float>(size_t(m_latency) + 1, 0.0f));
  const size_t n = size_t(m_latency) + 1;
  size_t at = m_at;
  for (int32_t c = 0; c < count; ++c) {
    // Channels share one position, so each starts from m_at, which moves on only after the last.
    at = m_at;
    std::vector<float>& line = m_lines[size_t(c)];
    for (int32_t i = 0; i < k; ++i) {
      line[at] = channels[c][i];
      // Adding n first keeps the unsigned difference from wrapping: latency 2 has n = 3, and at 0
      // reads slot 1.
      channels[c][i] = line[(at + n - size_t(m_latency)) % n];
      at = (at + 1) % n;
    }
  }
  m_at = at;
  return k;
}
