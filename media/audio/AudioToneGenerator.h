// AudioToneGenerator: a buffer holding one test tone (the mixer's ADR beeps): a sine
// at a frequency, at the sample rate of the time domain when it was made, with fades
// of 100 samples at both ends when the buffer is long enough for them.
//
// The tone is computed once per change, not per block: SetFrequency (re)makes it for
// the sample count, amplitude and time-domain rate of that moment. The buffer always
// holds what it says: a frequency that gives no whole-sample period at the rate (0
// samples, or one that cannot be represented) makes silence, and a buffer that cannot
// be had holds no samples.
//
// Thread use: no lock; the mixer guards its generators with its tone lock.
#pragma once

#include <cstdint>

#include "media/audio/AudioBuffer.h"

class AudioToneGenerator : public AudioBuffer {
 public:
  /// One channel of `length` float samples holding the tone at `frequency` (Hz) with
  /// peak `amplitude`.
  AudioToneGenerator(int32_t length, float frequency, float amplitude);
  /// "AudioToneGenerator".
  const char* GetClassName() const override;

  /// Makes the tone again at `frequency` (0 is taken as 1 Hz) for the present sample
  /// count and amplitude, at the time domain's sample rate.
  void SetFrequency(float frequency);
  /// The samples of the tone (GetSampleCount() of them, interleaved); null when there
  /// are none.
  const uint8_t* GetSamples() const { return GetSampleCount() > 0 ? GetData() : nullptr; }

  /// The peak for the next SetFrequency.
  void SetAmplitude(float amplitude) { m_amplitude = amplitude; }
  /// The sample count for the next SetFrequency.
  void SetLength(int32_t length) { m_sampleCount = length < 0 ? 0 : length; }

  float GetFrequency() const { return m_frequency; }
  float GetRequestedFrequency() const { return m_requestedFrequency; }
  int32_t GetRateNumerator() const { return m_rateNumerator; }
  int32_t GetRateDenominator() const { return m_rateDenominator; }
  float GetAmplitude() const { return m_amplitude; }
  float GetAmplitudeInUse() const { return m_amplitudeInUse; }
  /// The period of the tone now in the buffer, in whole samples; 0 for silence.
  uint32_t GetPeriod() const { return m_period; }

  /// Samples of fade at each end, when the buffer holds more than twice as many.
  static constexpr int32_t kFadeSamples = 100;

 private:
  float m_frequency = 1.0f;
  float m_requestedFrequency = 0.0f;
  int32_t m_rateNumerator = 48000;
  int32_t m_rateDenominator = 1;
  float m_amplitude = 0.0f;
  float m_amplitudeInUse = 0.0f;
  uint32_t m_period = 0;
};
