// The LTC reader: bi-phase mark audio in float samples back to frames of linear
// timecode, at any sample rate, forward or in reverse, at 0.1 to 10 times play speed
// (as long as a half bit cell spans two samples or more).
//
// Edges are the zero crossings of the signal (a slow DC tracker removes offset; a
// hysteresis of a fifth of the peak level, never below -54 dBFS, keeps noise out),
// placed between samples by interpolation. The bit cell length starts at play speed,
// is learnt from the edge spacing and follows speed changes; a gap of more than two and
// a half cells (a dropout, a pause, a slow-down) learns the cell again. A frame is taken when the sync word closes the last
// 80 bits (forward) or opens them (reverse) and its digits are possible; each frame
// is stamped with the sample position of its frame boundary (the end of the sync word
// in forward order), so the caller can map it to its own clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/LtcFrame.h"

namespace plat {

struct LtcDecodedFrame {
  LtcFrame frame;
  bool reverse = false;
  double syncSample = 0;   // the frame boundary at the sync word's end, in input samples
  double startSample = 0;  // the first edge of the frame's bits in time
  double endSample = 0;    // the edge that ends them
  /// Play speed measured over the frame at the decoder's nominal rate (negative in reverse).
  double speed = 0;
};

class LtcDecoder {
 public:
  explicit LtcDecoder(double sampleRate, const LtcRate& rate = LtcRate::Fps25());

  /// The rate frames are checked against and speed is measured at.
  void SetRate(const LtcRate& rate);
  void Reset();

  /// Decodes `count` samples; complete frames are appended to `out`.
  void Decode(const float* samples, std::size_t count, std::vector<LtcDecodedFrame>& out);

  /// The input ended (a file): the bit in progress ends as if silence followed.
  void Finish(std::vector<LtcDecodedFrame>& out);

  /// Samples taken since construction or Reset.
  int64_t GetSamplePosition() const { return m_sample; }
  /// Frames whose sync word was found but whose digits were impossible.
  int64_t GetRejectedFrames() const { return m_rejected; }

 private:
  double NominalCell() const;
  void OnEdge(double at);
  void Timeout();
  void OnBit(int bit, double start, double end);

  double m_sampleRate;
  LtcRate m_rate;
  std::vector<LtcDecodedFrame>* m_out = nullptr;

  int64_t m_sample = 0;
  double m_dc = 0;
  double m_dcCoefficient;
  double m_envelope = 0;
  double m_envelopeDecay;
  int m_level = 0;           // +1 / -1 after hysteresis, 0 before the first edge
  float m_previous = 0;      // the previous sample, DC removed
  double m_lastZero = 0;     // the last zero crossing
  double m_lastEdge = -1;    // -1: none yet
  double m_cell = 0;         // learnt bit cell in samples (the nominal one at first)
  bool m_timedOut = false;   // no edge for a cell and a half
  bool m_halfPending = false;
  bool m_halfTaken = false;  // the pending one was given at its mid-cell edge (a sync's last bit)
  double m_halfStart = 0;

  unsigned __int128 m_bits = 0;  // newest bit in bit 0
  int m_bitCount = 0;            // bits since the last restart, up to 80
  double m_bitStart[80]{};       // start of each bit in the window, ring by m_ring
  int m_ring = 0;
  double m_lastBitEnd = 0;
  int64_t m_rejected = 0;
};

}  // namespace plat
