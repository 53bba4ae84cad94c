// The arithmetic of the time calculator: a duration in samples shown as seconds,
// milliseconds, frames, samples, bytes and hundredths of a second, and a value typed in
// one of those units turned back into samples. No Qt.
#pragma once

#include <cstdint>

/// The rates the calculator works at: samples and frames per second, bytes a sample.
struct CalculatorRates {
  double sampleRate = 48000.0;
  double frameRate = 25.0;
  int32_t bytesPerSample = 0;  // 0: no engine to tell
};

struct CalculatorValues {
  int64_t seconds = 0;
  int64_t milliseconds = 0;
  int64_t frames = 0;
  int32_t samples = 0;  // the duration's low 32 bits
  int64_t bytes = 0;
  int64_t hundredths = 0;
};

/// The units of the calculator's input, as its radio buttons name them.
enum class CalculatorUnit { kSeconds, kMilliseconds, kFrames, kSamples, kBytes, kHundredths };

/// The values shown for a duration of `samples`; `frames` is the duration's frame
/// count in the current time domain.
CalculatorValues ShowDuration(int64_t samples, int64_t frames, const CalculatorRates& rates);
/// The duration in samples of `input` in `unit`; false (the duration unchanged) when
/// the unit needs a rate that is zero (bytes without an engine).
bool DurationFromInput(CalculatorUnit unit, int64_t input, const CalculatorRates& rates, int64_t* samples);
