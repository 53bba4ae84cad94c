// The LTC generator: frames of linear timecode as bi-phase mark audio in float samples
// at any sample rate. Each bit cell starts with a level change and a 1 bit has a
// second one in the middle of its cell; edges rise over 25 microseconds. The cell
// length follows the frame rate and the play speed, with the fraction of a sample
// carried from frame to frame, so 29.97 fps at 48 kHz averages 1601.6 samples a frame.
// At a negative speed the frame's bits go out last to first (reverse play).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/LtcFrame.h"

namespace plat {

class LtcEncoder {
 public:
  LtcEncoder(double sampleRate, const LtcRate& rate);

  void SetRate(const LtcRate& rate) { m_rate = rate; }
  const LtcRate& GetRate() const { return m_rate; }
  /// Play speed: 1 normal, 2 twice as fast, -1 reverse play. Its size must lie in
  /// 0.01 .. 100.
  void SetSpeed(double speed);
  /// Peak level (0 .. 1; 0.5 by default).
  void SetLevel(float level) { m_level = level; }

  /// Appends the samples of one frame.
  void Encode(const LtcFrame& frame, std::vector<float>& out);
  /// Appends `samples` samples at the current level without edges (no LTC).
  void Silence(int64_t samples, std::vector<float>& out);
  /// Samples written since construction (the next sample's index).
  int64_t GetSamplePosition() const { return m_written; }

 private:
  void Edge(double at, std::vector<float>& out);

  double m_sampleRate;
  LtcRate m_rate;
  double m_speed = 1.0;
  float m_level = 0.5f;
  float m_state = 1.0f;        // the current level, +1 or -1
  double m_position = 0.0;     // exact time of the next bit cell, in samples
  int64_t m_written = 0;
  double m_rise = 1.0;         // edge rise time in samples
};

}  // namespace plat
