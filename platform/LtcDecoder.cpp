#include "platform/LtcDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plat {

namespace {

constexpr uint32_t kForwardSync = 0x3FFD;  // the sync word in time order, newest bit low
constexpr uint32_t kReverseSync = 0xBFFC;  // the same sent last to first
constexpr double kMinimumThreshold = 0.002;

}  // namespace

LtcDecoder::LtcDecoder(double sampleRate, const LtcRate& rate) : m_sampleRate(sampleRate), m_rate(rate) {
  m_dcCoefficient = 1.0 / (sampleRate * 0.1);
  // The peak level falls to a tenth in 50 ms: longer than any cell at a tenth of speed.
  m_envelopeDecay = std::exp(std::log(0.1) / (sampleRate * 0.05));
  m_cell = NominalCell();
}

double LtcDecoder::NominalCell() const { return m_sampleRate / (m_rate.framesPerSecond * 80.0); }

void LtcDecoder::SetRate(const LtcRate& rate) {
  m_rate = rate;
  if (m_lastEdge < 0) m_cell = NominalCell();
}

void LtcDecoder::Reset() {
  const LtcRate rate = m_rate;
  *this = LtcDecoder(m_sampleRate, rate);
}

void LtcDecoder::Decode(const float* samples, std::size_t count, std::vector<LtcDecodedFrame>& out) {
  m_out = &out;
  for (std::size_t i = 0; i < count; ++i, ++m_sample) {
    const double raw = samples[i];
    m_dc += (raw - m_dc) * m_dcCoefficient;
    const float x = float(raw - m_dc);
    const double size = std::fabs(x);
    m_envelope = size > m_envelope ? size : m_envelope * m_envelopeDecay;
    const double t = double(m_sample);
    if ((x >= 0) != (m_previous >= 0)) {
      // Where the line between the two samples crosses zero.
      const double d = double(x) - double(m_previous);
      m_lastZero = d != 0 ? t - double(x) / d : t;
    }
    m_previous = x;
    if (!m_timedOut && m_lastEdge >= 0 && t - m_lastEdge > 1.5 * m_cell) Timeout();
    const double threshold = std::max(kMinimumThreshold, m_envelope * 0.2);
    int level = m_level;
    if (x > threshold) level = 1;
    else if (x < -threshold) level = -1;
    if (level != m_level) {
      // The first level out of silence is an edge too: the first bit cell starts there.
      OnEdge(m_level != 0 ? m_lastZero : t);
      m_level = level;
    }
  }
  m_out = nullptr;
}

void LtcDecoder::OnEdge(double at) {
  if (m_lastEdge < 0) {
    m_lastEdge = at;
    return;
  }
  const double interval = at - m_lastEdge;
  const double start = m_lastEdge;
  m_lastEdge = at;
  if (interval <= 0) return;
  if (m_timedOut) {
    // After a pause or a dropout, or much slower than before: learn the cell again from
    // this interval (a whole or a half cell; the steps below settle which).
    m_timedOut = false;
    m_cell = interval;
    return;
  }
  if (interval > 1.5 * m_cell) {
    m_cell = interval;  // slower than learnt: a whole cell
  } else if (interval < 0.375 * m_cell) {
    m_cell = 2 * interval;  // faster: a half cell
  }
  if (interval < 0.75 * m_cell) {
    m_cell = 0.8 * m_cell + 0.2 * (2 * interval);
    if (!m_halfPending) {
      m_halfPending = true;
      m_halfStart = start;
      // The sync word ends with a one: played forward, that bit's mid-cell edge already
      // completes the frame, half a cell before it ends, rather than the edge after it.
      m_halfTaken = m_bitCount >= 79 && ((uint32_t(m_bits) << 1 | 1u) & 0xFFFFu) == kForwardSync;
      if (m_halfTaken) OnBit(1, start, start + m_cell);
      return;
    }
    m_halfPending = false;
    if (m_halfTaken) {
      m_halfTaken = false;
      return;
    }
    OnBit(1, m_halfStart, at);
  } else {
    m_cell = 0.8 * m_cell + 0.2 * interval;
    // A lone half cell before a whole one was out of step: drop it.
    m_halfPending = false;
    m_halfTaken = false;
    OnBit(0, start, at);
  }
}

void LtcDecoder::Finish(std::vector<LtcDecodedFrame>& out) {
  m_out = &out;
  if (!m_timedOut && m_lastEdge >= 0) Timeout();
  m_out = nullptr;
}

// No edge came when one was due: the signal stopped, paused or slowed down. The bit in
// progress ends where its cell would (the last bit of a frame has no edge after it
// when nothing follows), and the next interval is learnt afresh.
void LtcDecoder::Timeout() {
  if (m_halfPending) {
    if (!m_halfTaken) OnBit(1, m_halfStart, m_halfStart + m_cell);
  } else {
    OnBit(0, m_lastEdge, m_lastEdge + m_cell);
  }
  m_halfPending = false;
  m_halfTaken = false;
  m_bitCount = 0;
  m_timedOut = true;
}

void LtcDecoder::OnBit(int bit, double start, double end) {
  m_bits = (m_bits << 1) | unsigned(bit);
  m_bitStart[m_ring] = start;
  m_ring = (m_ring + 1) % 80;
  m_lastBitEnd = end;
  if (m_bitCount < 80) ++m_bitCount;
  if (m_bitCount < 80) return;
  const uint32_t newest = uint32_t(m_bits) & 0xFFFF;
  const uint32_t oldest = uint32_t(m_bits >> 64) & 0xFFFF;
  const bool forward = newest == kForwardSync;
  const bool reverse = oldest == kReverseSync;
  if (forward == reverse) return;
  std::array<uint8_t, 10> bits{};
  for (int k = 0; k < 80; ++k) {
    const int shift = forward ? 79 - k : k;
    if (int(m_bits >> shift) & 1) bits[k / 8] |= uint8_t(1u << (k % 8));
  }
  const std::optional<LtcFrame> frame = LtcFrame::FromBits(bits);
  LtcRate check = m_rate;
  if (frame && check.fps == 30) check.drop = frame->drop;
  if (!frame || !frame->IsValid(check)) {
    ++m_rejected;
    return;
  }
  LtcDecodedFrame decoded;
  decoded.frame = *frame;
  decoded.reverse = reverse;
  decoded.startSample = m_bitStart[m_ring];  // the oldest bit of the window
  decoded.endSample = end;
  decoded.syncSample = forward ? end : decoded.startSample;
  const double length = end - decoded.startSample;
  const double nominal = m_sampleRate / m_rate.framesPerSecond;
  decoded.speed = length > 0 ? (reverse ? -nominal : nominal) / length : 0;
  m_out->push_back(decoded);
  // The next frame needs 80 bits of its own.
  m_bitCount = 0;
}

}  // namespace plat
