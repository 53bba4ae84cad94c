// DecklinkSourceFilterAudioOutputPin: the sound of the output card. The card takes the
// program's mix with the picture, as 16-bit PCM at 48 kHz on its own clock. The pin
// pulls it from the engine's sample source (two channels; further channels are
// silent) at the timeline position of the filter's reference frame plus the samples
// delivered since, so a nudge of the reference frame moves the sound with the picture.
//
// The sync test replaces the mix: one 600 Hz beep (80-sample period, amplitude 0.1,
// one frame long) at the start of every frame whose number is a whole second, in step
// with the white flash frames the video cache writes in the same test.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/Ptr.h"
#include "platform/VideoOutputDevice.h"

class DecklinkSourceFilter;
class EngineSampleSource;

/// The diagnostics switch of the sync test (flash frames and beeps), process-wide.
void SetDecklinkSyncTest(bool on);
bool DecklinkSyncTest();

class DecklinkSourceFilterAudioOutputPin : public plat::AudioOutputFeed {
 public:
  explicit DecklinkSourceFilterAudioOutputPin(DecklinkSourceFilter* owner);
  ~DecklinkSourceFilterAudioOutputPin() override;

  /// 2 … 8 (clamped).
  void SetChannels(int32_t n);
  int32_t GetChannels() const;
  void SetFrameRate(double rate);
  /// Bytes of one buffer of five frames of sound: ⌊48,000 / rate × 2 × channels × 5 + 0.5⌋.
  int32_t BufferBytes() const;
  /// The alignment asked for that buffer: 8 for 40,040 bytes, else 16.
  int32_t BufferAlignment() const;
  /// The source of the mix (replaced each time play starts).
  void SetMixer(const Ptr<EngineSampleSource>& source);

  void ChangeStart(int64_t start, int64_t stop);
  void ChangeStop(int64_t stop);
  int64_t GetSamplesDelivered() const;

  void OnStartPlay() override;
  void NextAudio(int16_t* buffer, int32_t samples, int32_t channels) override;

 private:
  void FillBuffer(int16_t* buffer, int32_t samples, int32_t channels);

  DecklinkSourceFilter* m_owner;
  mutable std::mutex m_pinLock;
  int32_t m_channels = 2;
  double m_frameRate = 25.0;
  int64_t m_segmentStart = 0;
  int64_t m_segmentStop = 0;
  int64_t m_samplesDelivered = 0;
  int64_t m_mediaTime = 0;
  Ptr<EngineSampleSource> m_mixer;
  std::vector<float> m_left;
  std::vector<float> m_right;
  int32_t m_rateWarnings = 0;
};
