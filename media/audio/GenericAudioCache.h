// GenericAudioCache: a ring of interleaved frames between one producer and one
// consumer (a data sink's caller and its writer thread).
//
// Frame k lives at index k mod capacity; `read` <= `written` <= `read` + capacity. The
// counters are 64-bit, so a recording of any length never runs them over. The lock
// guards the counters; the copies run outside it, which is safe because the producer
// writes only free frames and the consumer reads only offered ones.
#pragma once

#include <cstdint>

#include <vector>

#include "base/KriticalSection.h"

class GenericAudioCache {
 public:
  GenericAudioCache() = default;
  GenericAudioCache(const GenericAudioCache&) = delete;
  GenericAudioCache& operator=(const GenericAudioCache&) = delete;

  /// Frames that can be written now.
  int64_t SamplesFree();
  /// Frames that can be read now; the reserve is held back unless `all`.
  int64_t SamplesAvailable(bool all);
  /// Copies up to `count` frames in; the frames written (0 when full or unconfigured).
  int64_t PutSamples(int64_t count, const void* source);
  /// Offers up to `wanted` frames as one or two regions without consuming them.
  int64_t GetReadRegions(int64_t wanted, uint8_t** first, int64_t* firstCount, uint8_t** second,
                         int64_t* secondCount);
  /// Consumes the frames of the last GetReadRegions.
  void CommitRead();
  /// Sets the format; the counters are kept.
  void Configure(int64_t capacity, int32_t bytesPerSample, int32_t channels, int64_t reserve);
  void SetReserve(int64_t reserve);
  /// Forgets every frame (a new recording).
  void Reset();
  int64_t GetCapacity();
  int64_t GetReserve();
  int32_t GetBytesPerSample();
  int32_t GetChannels();

 private:
  int64_t FreeLocked();
  int64_t AvailableLocked(bool all);
  int64_t FrameBytes() const { return int64_t(m_bytesPerSample) * m_channels; }

  KriticalSection m_lock;
  std::vector<uint8_t> m_data;  // capacity x channels x bytes per sample, sized by Configure
  int32_t m_bytesPerSample = 4;
  int32_t m_channels = 1;
  int64_t m_written = 0;
  int64_t m_read = 0;
  int64_t m_pendingRead = -1;
  int64_t m_capacity = 0;
  int64_t m_reserve = 0;
};
