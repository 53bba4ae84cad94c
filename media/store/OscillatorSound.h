// OscillatorSound: a generated test tone, sixty seconds long at the project rate.
//
// Waveform 0 is a full-scale sine of 48 samples (1 kHz at 48 kHz), 1 a rising ramp
// repeating every 2000 samples ("Triangle"), 3 a pattern locked to the video frame
// (1.0 at each frame start, falling to -1.0 exactly 100 samples in). Samples depend
// only on their position, so any range can be read at any time from any thread.
//
// Archived as "OscillatorSound": the waveform and the rate shown in its name.
#pragma once

#include <cstdint>

#include "media/store/VSound.h"

class OscillatorSound : public VSound {
 public:
  enum Waveform : int32_t { kSine = 0, kTriangle = 1, kSync = 3 };

  /// A sine; takes a new identity of the generated kind and is online.
  OscillatorSound();
  explicit OscillatorSound(int32_t waveform);
  ~OscillatorSound() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  /// "Oscillator: Sine 48000.00" (or "Triangle").
  bool GetFilename(char16_t* path) override;
  /// The project sample rate.
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  /// Sixty seconds.
  SAMPLE64 GetLengthInSampleTime() override;
  /// Sixty seconds of samples at the project rate.
  int64_t GetNumSamples() override;
  int32_t BytesPerSample() override;

  // Slots 31 and 32 ----------------------------------------------------------------
  /// The sound's identity.
  virtual MediaGuid GetGeneratorGuid();
  /// Takes four generator values; nothing uses them.
  virtual void SetGeneratorParameters(int32_t a, int32_t b, int32_t c, int32_t d);

  int32_t GetWaveform() const { return m_waveform; }
  double GetRateLabel() const { return m_rateLabel; }

 private:
  int32_t m_waveform = kSine;
  double m_rateLabel = 48000.0;
};
