/*
 * Computes a mono test signal from the sample position alone, with no state carried from one read
 * to the next. FillBufferWithSamples turns the start time into a phase and then either calls the
 * shared tone and ramp generators or builds the frame-locked pattern in floats and converts it.
 * Rate, length and phase come from the time domain current at the call, so they follow a change of
 * the project rate.
 */
#include "media/store/OscillatorSound.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "platform/WinFormat.h"
#include "runtime/TimeDomain.h"

namespace {

const DynamicNames g_registration("OscillatorSound", [] { return Ptr<VObject>(new OscillatorSound()); });

constexpr uint32_t kSinePeriod = 48;
constexpr uint32_t kRampPeriod = 2000;
constexpr int64_t kSeconds = 60;

double ProjectRate() {
  const TimeDomain& domain = CurrentTimeDomain();
  // A zero denominator gives rate 0 instead of a division by zero, and GetNumSamples then returns
  // 0.
  return domain.GetSampleRateDenominator() == 0
             ? 0.0
             : double(domain.GetSampleRateNumerator()) / double(domain.GetSampleRateDenominator());
}

/// The sync pattern: `e` samples into a frame of `frameSamples`.
float SyncValue(int64_t e) {
  // Sample 0 gives 1.0, 50 gives 0.5 and 99 gives 0.01; 100 alone is -1.0. After that a ramp from
  // 0 to 0.99 repeats every 100 samples.
  if (e < 100) return float(100 - e) / 100.0f;
  if (e == 100) return -1.0f;
  return float((e - 100) % 100) / 100.0f;
}

}  // namespace

OscillatorSound::OscillatorSound() : OscillatorSound(kSine) {}

OscillatorSound::OscillatorSound(int32_t waveform) : m_waveform(waveform) {
  m_guid = AllocMediaGuid(MediaGuid::kKindGenerated);
  SetOnline(true);
}

OscillatorSound::~OscillatorSound() = default;

const char* OscillatorSound::GetClassName() const { return "OscillatorSound"; }

void OscillatorSound::Serialize(VArchive& archive) {
  // The order of the two calls is the stored layout. The identity is not stored, so an object read
  // back keeps the one its constructor allocated.
  archive.Archive(m_waveform);
  archive.Archive(m_rateLabel);
}

bool OscillatorSound::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  // The caller's buffer must hold 260 characters.
  plat::FormatW(path, 260, u"Oscillator: %s %2.2f", m_waveform == kTriangle ? u"Triangle" : u"Sine", m_rateLabel);
  return true;
}

void OscillatorSound::GetRate(int32_t& numerator, int32_t& denominator) {
  numerator = CurrentTimeDomain().GetSampleRateNumerator();
  denominator = CurrentTimeDomain().GetSampleRateDenominator();
}

int32_t OscillatorSound::GetNumChannels() { return 1; }

SAMPLE64 OscillatorSound::GetLengthInSampleTime() { return SAMPLE64(PTU(kSeconds * kPtuPerSecond)); }

int64_t OscillatorSound::GetNumSamples() { return int64_t(double(kSeconds) * ProjectRate() + 0.5); }

int32_t OscillatorSound::BytesPerSample() { return 4; }

MediaGuid OscillatorSound::GetGeneratorGuid() { return m_guid; }

void OscillatorSound::SetGeneratorParameters(int32_t, int32_t, int32_t, int32_t) {}

bool OscillatorSound::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t,
                                            int32_t destinationBytesPerSample) {
  if (destination == nullptr || count <= 0) return true;
  const TimeDomain& domain = CurrentTimeDomain();
  const int64_t position = domain.PtuToWholeSamples(start.IsUndefined() ? 0 : start.GetPtu());
  const int bits = destinationBytesPerSample * 8;
  const bool supported = bits == 8 || bits == 16 || bits == 32;
  if (m_waveform != kSync) {
    if (!supported) {
      LogMessage("Unsupported Generate Tone bit depth");
      // Unsupported widths, 3 bytes among them, get silence and still return true. The max keeps a
      // negative width from becoming a huge size.
      std::memset(destination, 0, size_t(int64_t(count) * std::max(destinationBytesPerSample, 0)));
      return true;
    }
    if (m_waveform == kTriangle) {
      // The remainder is the phase within the period, so adjoining reads join without a jump:
      // position 4100 starts 100 samples into the ramp.
      GenerateRamp(destination, bits, uint32_t(count), 1.0f, uint32_t(position % kRampPeriod));
    } else {
      GenerateTone(destination, kSinePeriod, bits, uint32_t(count), 1, 0, 0, 1.0f, uint32_t(position % kSinePeriod));
    }
    return true;
  }
  // The sync pattern, counted from the start of the video frame holding `start`.
  const int64_t ptuPerSample = domain.GetPtuPerSample();
  // At least 1, since the loop below takes a remainder by it.
  const int64_t frameSamples = std::max<int64_t>(1, domain.GetPtuPerFrame() / ptuPerSample);
  int64_t e = (start.IsUndefined() ? 0 : start.GetPtu() % domain.GetPtuPerFrame()) / ptuPerSample;
  std::vector<float> scratch;
  float* values = static_cast<float*>(destination);
  // Four-byte output is written straight into the destination; other widths need floats first.
  if (destinationBytesPerSample != 4) {
    scratch.resize(size_t(count));
    values = scratch.data();
  }
  for (int32_t i = 0; i < count; ++i) {
    values[i] = SyncValue(e);
    e = (e + 1) % frameSamples;
  }
  if (destinationBytesPerSample == 2) {
    ConvertFloatBufferTo16Bit(static_cast<int16_t*>(destination), values, count, nullptr);
  } else if (destinationBytesPerSample == 3) {
    ConvertFloatBufferTo24Bit(values, static_cast<uint8_t*>(destination), count, nullptr);
  } else if (destinationBytesPerSample == 1) {
    auto* out = static_cast<int8_t*>(destination);
    // The scale of 127 maps 1.0 to 127 and -1.0 to -127, and the cast drops fractions toward zero.
    for (int32_t i = 0; i < count; ++i) out[i] = int8_t(std::max(-128.0f, std::min(127.0f, values[i] * 127.0f)));
  }
  return true;
}
