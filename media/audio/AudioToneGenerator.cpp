/*
 * Fills an audio buffer with a faded test tone. The constructor and SetFrequency share one path,
 * which takes the rate from the global time domain, so that must exist before a generator is made.
 * SetAmplitude and SetLength only store values, which take effect at the next SetFrequency.
 */
#include "media/audio/AudioToneGenerator.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/Log.h"
#include "media/audio/SampleProcessing.h"
#include "runtime/TimeDomain.h"

AudioToneGenerator::AudioToneGenerator(int32_t length, float frequency, float amplitude)
    : AudioBuffer(length, 1, 4), m_frequency(frequency), m_requestedFrequency(frequency), m_amplitude(amplitude),
      m_amplitudeInUse(amplitude) {
  SetFrequency(frequency);
}

const char* AudioToneGenerator::GetClassName() const { return "AudioToneGenerator"; }

void AudioToneGenerator::SetFrequency(float frequency) {
  // Avoids a division by zero below; m_requestedFrequency still keeps the 0.
  m_frequency = frequency == 0.0f ? 1.0f : frequency;
  m_rateNumerator = g_pTimeDomain->GetSampleRateNumerator();
  m_rateDenominator = g_pTimeDomain->GetSampleRateDenominator();
  m_requestedFrequency = frequency;
  m_amplitudeInUse = m_amplitude;
  m_period = 0;

  const int64_t bytes = GetShapeBytes();
  uint8_t* block = bytes <= std::numeric_limits<int32_t>::max() ? GetBuffer(int32_t(bytes)) : nullptr;
  if (block == nullptr && bytes > 0) {
    // Nothing the mixer could read: the generator holds no samples rather than a
    // block it does not have.
    LogMessage("AudioToneGenerator::SetFrequency - no room for %d samples", int(m_sampleCount));
    // The count stays 0 afterwards, so SetLength has to be called before another SetFrequency can
    // make a tone.
    m_sampleCount = 0;
    return;
  }
  if (bytes <= 0) return;
  // Cleared first: a frequency that gives no period leaves silence, never the bytes
  // the block held before.
  std::memset(block, 0, size_t(bytes));

  const double rate = m_rateDenominator == 0 ? 0.0 : double(m_rateNumerator) / double(m_rateDenominator);
  // Whole samples only: 44100 / 1000 = 44.1 becomes 44, a tone of about 1002.3 Hz. A negative
  // frequency, or one above the rate, fails the test below and leaves silence.
  const double period = std::trunc(rate / double(m_frequency));
  if (std::isfinite(period) && period >= 1.0 && period <= double(std::numeric_limits<uint32_t>::max())) {
    m_period = uint32_t(period);
  }
  // 200 samples get no fade; 201 get 100 at each end, so the two fades don't overlap.
  const uint32_t fade = m_sampleCount > 2 * kFadeSamples ? uint32_t(kFadeSamples) : 0u;
  GenerateTone(block, m_period, m_bytesPerSample * 8, uint32_t(m_sampleCount), m_channels, fade, fade,
               m_amplitudeInUse, 0);
}
