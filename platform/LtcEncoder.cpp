#include "platform/LtcEncoder.h"

#include <algorithm>
#include <cmath>

namespace plat {

LtcEncoder::LtcEncoder(double sampleRate, const LtcRate& rate) : m_sampleRate(sampleRate), m_rate(rate) {
  m_rise = std::max(1.0, sampleRate * 25e-6);
}

void LtcEncoder::SetSpeed(double speed) {
  const double size = std::fabs(speed);
  if (size < 0.01 || size > 100) return;
  m_speed = speed;
}

// Writes samples up to (not including) `at`, then flips the level with a linear ramp
// that starts at `at`; the ramp's samples are written by the next call.
void LtcEncoder::Edge(double at, std::vector<float>& out) {
  const float from = m_state;
  const float to = -m_state;
  m_state = to;
  const int64_t end = int64_t(std::ceil(at + m_rise));
  // Samples before the edge keep the old level; inside the ramp they move linearly.
  while (m_written < end) {
    const double t = double(m_written);
    float v;
    if (t < at) {
      v = from;
    } else {
      const double a = std::min(1.0, (t - at) / m_rise);
      v = float(from + (to - from) * a);
    }
    // A ramp may be cut short by the next edge; that edge continues from here.
    out.push_back(v * m_level);
    ++m_written;
    if (double(m_written) >= at + m_rise) break;
  }
}

void LtcEncoder::Encode(const LtcFrame& frame, std::vector<float>& out) {
  const std::array<uint8_t, 10> bits = frame.ToBits(m_rate.fps);
  const double cell = m_sampleRate / (m_rate.framesPerSecond * 80.0 * std::fabs(m_speed));
  for (int i = 0; i < 80; ++i) {
    const int k = m_speed < 0 ? 79 - i : i;
    const bool one = (bits[k / 8] >> (k % 8)) & 1;
    // Fill the previous level up to the cell start, then the edge.
    while (double(m_written) < m_position) {
      out.push_back(m_state * m_level);
      ++m_written;
    }
    Edge(m_position, out);
    if (one) {
      const double mid = m_position + cell / 2;
      while (double(m_written) < mid) {
        out.push_back(m_state * m_level);
        ++m_written;
      }
      Edge(mid, out);
    }
    m_position += cell;
  }
  while (double(m_written) < m_position) {
    out.push_back(m_state * m_level);
    ++m_written;
  }
}

void LtcEncoder::Silence(int64_t samples, std::vector<float>& out) {
  for (int64_t i = 0; i < samples; ++i) out.push_back(0.0f);
  m_written += samples;
  m_position = double(m_written);
}

}  // namespace plat
