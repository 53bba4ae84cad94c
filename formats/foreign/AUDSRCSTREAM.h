// AUDSRCSTREAM: the sound queue between a video export sink and the writer thread that
// writes its sound.
//
// The sink queues blocks of 16-bit interleaved samples it owns, with a status byte as
// for VIDSRCSTREAM (bit 0 taken into the ring, bit 1 every byte copied out). The ring has
// 20 entries and holds at most 19 blocks; a full ring answers kRingFull.
//
// FillBuffer fills a whole sample from consecutive blocks: one sample may take bytes of
// several blocks and one block may feed several samples, and a block's status gets bit 1
// only when its last byte has gone out. The sample is stamped from the sample frames sent
// since the thread started: start = sent x 10,000,000 / rate, then the sample's frames are
// counted and end follows the same rule (64-bit integer arithmetic, truncating). A null
// block or one of 0 bytes ends the stream: a partly filled sample goes out with the bytes
// it has (the rest zeroed), an empty one ends the stream at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/SyncEvent.h"
#include "formats/foreign/ExportSample.h"

class AUDSRCSTREAM {
 public:
  static constexpr int32_t kRingEntries = 20;
  static constexpr int32_t kRingFull = 21;

  AUDSRCSTREAM();
  ~AUDSRCSTREAM();
  AUDSRCSTREAM(const AUDSRCSTREAM&) = delete;
  AUDSRCSTREAM& operator=(const AUDSRCSTREAM&) = delete;

  void GetFormat(int32_t* channels, int32_t* rate);
  void SetFormat(int32_t channels, int32_t rate);
  void GetBufferMs(int32_t* ms);
  /// The length of sound in one sample.
  void SetBufferMs(int32_t ms);
  /// Bytes of one sample: (length x rate x channels x 2) / 1000.
  int32_t GetSampleBytes();

  int32_t queue_buffer(const uint8_t* buffer, std::atomic<uint8_t>* status, int32_t length);
  bool IsActive();

  void OnThreadCreate();
  int32_t FillBuffer(ExportSample& sample);
  void Cancel();

 private:
  bool RingEmpty();

  int32_t m_channels = 2;
  int32_t m_rate = 44100;
  int32_t m_bufferMs = 200;
  std::mutex m_ringLock;
  SyncEvent m_dataEvent{true};
  int32_t m_in = 0;
  int32_t m_out = 0;
  bool m_ended = false;
  int32_t m_offset = 0;
  const uint8_t* m_frames[kRingEntries] = {};
  int32_t m_frameLengths[kRingEntries] = {};
  std::atomic<uint8_t>* m_status[kRingEntries] = {};
  std::mutex m_streamLock;
  int64_t m_sampleCounter = 0;
  std::atomic<bool> m_cancelled{false};
};
