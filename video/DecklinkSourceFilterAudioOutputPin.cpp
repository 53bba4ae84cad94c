/*
 * Supplies the card with interleaved 16-bit sound, pulled from the mixer or, while the sync test
 * is on, made of a tone on frame numbers divisible by the frame rate. The position asked for is
 * the filter's reference frame in samples plus the samples delivered, so sound follows the same
 * reference as the picture. One plain mutex guards the pin's state and stays held during the pull,
 * so the mixer must not call back into the pin's locking methods.
 */
#include "video/DecklinkSourceFilterAudioOutputPin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "engines/EngineSampleSource.h"
#include "media/audio/SampleProcessing.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "video/DecklinkSourceFilter.h"

namespace {
std::atomic<bool> g_syncTest{false};
constexpr int64_t kCardRate = plat::VideoOutputFormat::kAudioRate;
}  // namespace

void SetDecklinkSyncTest(bool on) { g_syncTest.store(on); }
bool DecklinkSyncTest() { return g_syncTest.load(); }

DecklinkSourceFilterAudioOutputPin::DecklinkSourceFilterAudioOutputPin(DecklinkSourceFilter* owner)
    : m_owner(owner) {}

DecklinkSourceFilterAudioOutputPin::~DecklinkSourceFilterAudioOutputPin() = default;

void DecklinkSourceFilterAudioOutputPin::SetChannels(int32_t n) {
  std::lock_guard<std::mutex> lock(m_pinLock);
  m_channels = std::clamp(n, 2, 8);
}

int32_t DecklinkSourceFilterAudioOutputPin::GetChannels() const {
  std::lock_guard<std::mutex> lock(m_pinLock);
  return m_channels;
}

void DecklinkSourceFilterAudioOutputPin::SetFrameRate(double rate) {
  std::lock_guard<std::mutex> lock(m_pinLock);
  if (rate > 0.0 && std::isfinite(rate)) m_frameRate = rate;
}

int32_t DecklinkSourceFilterAudioOutputPin::BufferBytes() const {
  std::lock_guard<std::mutex> lock(m_pinLock);
  // Bytes of five frames of 16-bit sound, rounded to nearest: 25 frames a second with 2 channels
  // give 1920 * 2 * 2 * 5 = 38400.
  return int32_t(std::floor(48000.0 / m_frameRate * 2.0 * m_channels * 5.0 + 0.5));
}

// 40040 bytes arise with 2 channels at 24000/1001, 2002 samples a frame; that is a multiple of 8
// but not of 16.
int32_t DecklinkSourceFilterAudioOutputPin::BufferAlignment() const { return BufferBytes() == 40040 ? 8 : 16; }

void DecklinkSourceFilterAudioOutputPin::SetMixer(const Ptr<EngineSampleSource>& source) {
  std::lock_guard<std::mutex> lock(m_pinLock);
  m_mixer = source;
}

void DecklinkSourceFilterAudioOutputPin::ChangeStart(int64_t start, int64_t stop) {
  std::lock_guard<std::mutex> lock(m_pinLock);
  m_segmentStart = start;
  // The seek time becomes samples at the time domain's rate: 10,000,000 at 48000/1 gives 48000.
  // The max prevents division by zero.
  m_samplesDelivered = int64_t(double(start) / 10000000.0 * double(CurrentTimeDomain().GetSampleRateNumerator()) /
                               std::max(1, CurrentTimeDomain().GetSampleRateDenominator()));
  m_segmentStop = stop;
}

void DecklinkSourceFilterAudioOutputPin::ChangeStop(int64_t stop) {
  std::lock_guard<std::mutex> lock(m_pinLock);
  m_segmentStop = stop;
}

int64_t DecklinkSourceFilterAudioOutputPin::GetSamplesDelivered() const {
  std::lock_guard<std::mutex> lock(m_pinLock);
  return m_samplesDelivered;
}

void DecklinkSourceFilterAudioOutputPin::OnStartPlay() {
  // The engine is read before the lock is taken; the counts then restart at zero, so the first
  // buffer begins at the reference frame itself.
  m_owner->referenceFrame.store(m_owner->EngineFrame());
  std::lock_guard<std::mutex> lock(m_pinLock);
  m_segmentStart = 0;
  m_samplesDelivered = 0;
  m_mediaTime = 0;
}

void DecklinkSourceFilterAudioOutputPin::NextAudio(int16_t* buffer, int32_t samples, int32_t channels) {
  std::lock_guard<std::mutex> lock(m_pinLock);
  FillBuffer(buffer, samples, channels);
  // The counts advance even when the buffer stayed silent, so the position keeps pace with the
  // card: 1920 samples add 400000 units of 100 ns.
  m_segmentStart += int64_t(samples) * 10000000 / kCardRate;
  m_samplesDelivered += samples;
  m_mediaTime += samples;
}

void DecklinkSourceFilterAudioOutputPin::FillBuffer(int16_t* buffer, int32_t n, int32_t channels) {
  // The early returns below and the channels after the second rely on this silence.
  std::memset(buffer, 0, std::size_t(n) * std::size_t(channels) * sizeof(int16_t));
  const TimeDomain& domain = CurrentTimeDomain();
  const SAMPLE64 reference = SAMPLE64(FRAME(m_owner->referenceFrame.load()));
  const int64_t position = int64_t(std::llround(reference.GetSamples())) + m_samplesDelivered;
  if (domain.GetSampleRateNumerator() != kCardRate && (m_rateWarnings++ % 50) == 0) {
    LogMessage("Warning - Orvix sample rate doesnt match decklink ");
  }
  if (DecklinkSyncTest()) {
    const int32_t fps = domain.GetFramesPerSecond();
    const int32_t s = fps == 25 ? 9600 : 8008;  // samples per five frames
    const double frames = double(n) / s * 5.0;
    // 1920 samples at 25 frames a second give exactly 1 frame; 1601 against 8008 give 0.9996,
    // which the tolerance accepts; 1000 at 25 give 0.52 and leave the buffer silent.
    if (std::fabs(frames - std::round(frames)) > 0.05) {
      LogMessage("Not integral");
      return;
    }
    const int32_t perFrame = s / 5;
    for (int32_t k = 0; k < int32_t(std::lround(frames)); ++k) {
      const FRAME f(SAMPLE64(position + int64_t(perFrame) * k));
      if (fps > 0 && f.GetValue() % fps == 0) {
        GenerateTone(buffer + std::size_t(perFrame) * k * channels, 80, 16, fps == 25 ? 1920 : 1601, channels, 0, 0,
                     0.1f, 0);
      }
    }
    return;
  }
  if (!m_mixer) return;
  m_left.assign(std::size_t(n), 0.0f);
  m_right.assign(std::size_t(n), 0.0f);
  m_mixer->Pull(SAMPLE64(position), n, m_left.data(), m_right.data());
  const auto toPcm = [](float v) {
    // The clamp keeps 1.5 from becoming 49151, which does not fit 16 bits; full scale gives 32767
    // and -32767.
    return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
  };
  for (int32_t i = 0; i < n; ++i) {
    buffer[std::size_t(i) * channels] = toPcm(m_left[std::size_t(i)]);
    if (channels > 1) buffer[std::size_t(i) * channels + 1] = toPcm(m_right[std::size_t(i)]);
  }
}
