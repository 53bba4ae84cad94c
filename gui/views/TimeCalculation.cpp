#include "gui/views/TimeCalculation.h"

CalculatorValues ShowDuration(int64_t samples, int64_t frames, const CalculatorRates& rates) {
  CalculatorValues v;
  const double r = rates.sampleRate > 0 ? rates.sampleRate : 0.0;
  if (r > 0) {
    v.seconds = int64_t(double(samples) / r);
    v.milliseconds = int64_t(double(samples) * 1000.0 / r);
    v.hundredths = int64_t(double(samples) * 100.0 / r);
  }
  v.frames = frames;
  v.samples = int32_t(uint32_t(uint64_t(samples)));
  v.bytes = int64_t(v.samples) * rates.bytesPerSample;
  return v;
}

bool DurationFromInput(CalculatorUnit unit, int64_t input, const CalculatorRates& rates, int64_t* samples) {
  const double r = rates.sampleRate;
  switch (unit) {
    case CalculatorUnit::kSeconds: *samples = int64_t(r * double(input)); return true;
    case CalculatorUnit::kMilliseconds: *samples = int64_t(r * double(input) / 1000.0); return true;
    case CalculatorUnit::kFrames:
      if (rates.frameRate <= 0) return false;
      *samples = int64_t(r * double(input) / rates.frameRate);
      return true;
    case CalculatorUnit::kSamples: *samples = input; return true;
    case CalculatorUnit::kBytes:
      if (rates.bytesPerSample <= 0) return false;
      *samples = input / rates.bytesPerSample;
      return true;
    case CalculatorUnit::kHundredths: *samples = int64_t(r * double(input) / 100.0); return true;
  }
  return false;
}
