// VIDSRCSTREAM: the frame queue between a video export sink and the writer thread that
// encodes its frames.
//
// The sink queues frames it owns (queue_buffer copies nothing) with a status byte of
// its own: bit 0 (kQueued) is set when the entry is taken into the ring, bit 1
// (kWritten) when the writer no longer needs the bytes. The sink may refill a buffer
// whose status is anything but exactly kQueued. The ring has 20 entries and holds at
// most 19 queued frames; a queue_buffer that finds it full answers kRingFull and stores
// nothing. A null buffer is the end marker: the writer's FillBuffer meets it, ends the
// stream and answers kExportStreamEnded from then on, and IsActive turns false.
//
// FillBuffer waits for a frame (looking again every 500 ms when a signal is missed),
// copies it into the sample (the smaller of the two sizes) or lends the queued frame
// itself to a sample without memory, and stamps the sample from the stream time: frame
// n lasts from n x frame duration to (n + 1) x frame duration, in 100 ns units.
//
// The ring lock guards the entries and both indices and is held briefly; the stream lock
// is held by FillBuffer throughout, waits included, and by IsActive. queue_buffer never
// takes the stream lock. Cancel ends a waiting FillBuffer: the writer of an abandoned
// export stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/SyncEvent.h"
#include "formats/foreign/ExportSample.h"

/// The picture format of the frames: the bitmap header fields the writers use.
struct ExportBitmapHeader {
  int32_t size = 40;
  int32_t width = 320;
  int32_t height = 200;  // negative: rows top-down
  int16_t planes = 1;
  int16_t bitCount = 24;
  uint32_t compression = 0;  // BI_RGB
  int32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
};

class VIDSRCSTREAM {
 public:
  static constexpr int32_t kRingEntries = 20;
  static constexpr int32_t kRingFull = 21;
  static constexpr uint8_t kQueued = 1;
  static constexpr uint8_t kWritten = 2;

  VIDSRCSTREAM();
  ~VIDSRCSTREAM();
  VIDSRCSTREAM(const VIDSRCSTREAM&) = delete;
  VIDSRCSTREAM& operator=(const VIDSRCSTREAM&) = delete;

  void GetFormat(ExportBitmapHeader* header);
  void SetFormat(const ExportBitmapHeader& header);
  /// The duration of one frame, 100 ns units.
  void SetFrameTime(int64_t duration);
  int64_t GetFrameTime();

  /// 0 queued, kRingFull when 19 entries wait. A null buffer is the end marker.
  int32_t queue_buffer(const uint8_t* buffer, std::atomic<uint8_t>* status, int32_t length);
  /// True until the writer has met the end marker.
  bool IsActive();

  /// The writer thread starts: stream time back to 0.
  void OnThreadCreate();
  /// The next frame into `sample`; kExportStreamEnded at the end marker or after Cancel.
  int32_t FillBuffer(ExportSample& sample);
  /// The frame lent to the last sample without memory has been used.
  void ReleaseSample();
  /// Makes a waiting or later FillBuffer end the stream.
  void Cancel();
  /// Frames queued and not yet taken.
  int32_t QueuedCount();

 private:
  ExportBitmapHeader m_header;
  const uint8_t* m_frames[kRingEntries] = {};
  int32_t m_frameLengths[kRingEntries] = {};
  std::atomic<uint8_t>* m_status[kRingEntries] = {};
  int64_t m_frameDuration = 1000000;
  std::mutex m_streamLock;
  int64_t m_streamTime = 0;
  std::mutex m_ringLock;
  SyncEvent m_dataEvent{true};
  int32_t m_in = 0;
  int32_t m_out = 0;
  bool m_ended = false;
  std::atomic<bool> m_cancelled{false};
  std::atomic<uint8_t>* m_lent = nullptr;
};
