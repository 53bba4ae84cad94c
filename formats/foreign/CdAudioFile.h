// CdAudioFile: the audio file of a stretch of an audio CD (a track, or sectors from an
// LBA), 44.1 kHz 16-bit stereo, read as raw 2,352-byte sectors through ReadCdSectors.
//
// Each request asks for at most 16 sectors (20 while jitter correction is on) from
// where the read stands; the sectors arrive in the shared CD read buffer, and only the
// sectors the drive delivered are copied out: a request served as a shorter read moves
// the read on by the sectors it held, never by the count asked for. A request the drive
// fails ends the read with the bytes read so far.
//
// The file keeps a device handle of its own, for the system's audio read. The shared
// buffer is process-wide: every CD read takes its lock from the request to the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/audio/AudioFile.h"
#include "platform/CdDevice.h"

class CdAudioFile : public AudioFile {
 public:
  static constexpr int32_t kSectorsPerRequest = 16;
  static constexpr int32_t kJitterSectorsPerRequest = 20;
  static constexpr int32_t kSectorBytes = 2352;

  CdAudioFile();
  ~CdAudioFile() override;

  /// Opens `sectorCount` sectors from `firstLba` on the CD drive of `letter`.
  bool OpenSectors(char letter, int32_t firstLba, int32_t sectorCount);
  /// Opens track `track` of the disc in the drive of `letter`, from its table of contents.
  bool OpenTrack(char letter, int32_t track);
  void SetJitterCorrection(bool on) { m_jitterCorrection = on; }
  int32_t GetSectorsPerRequest() const { return m_jitterCorrection ? kJitterSectorsPerRequest : kSectorsPerRequest; }
  int32_t GetFirstLba() const { return m_firstLba; }
  int32_t GetSectorCount() const { return m_sectorCount; }
  plat::CdDevice* GetDeviceHandle() const { return m_device.get(); }
  /// ReadCdSectors calls made.
  uint64_t GetRequestCount() const { return m_requests; }

  // The audio file's operations.
  uint32_t Read(void* buffer, uint32_t count) override;
  int32_t GetBitsPerSample() override { return 16; }
  int64_t GetNumSamples() override { return int64_t(m_sectorCount) * (kSectorBytes / 4); }
  int32_t GetNumChannels() override { return 2; }
  int32_t GetSampleRate() override { return 44100; }
  uint32_t ReadBytes(void* buffer, uint32_t count) override { return Read(buffer, count); }
  /// Raw audio from the read position on, `count` bytes at most; the bytes read.
  uint32_t ReadCdSectors(void* buffer, uint32_t count) override;
  int32_t ReadSamplesAt(int64_t position, void* buffer, int32_t count) override;
  int32_t FillBufferWithSamplesUnbuffered(int64_t position, int32_t count, void* buffer, uint32_t bufferSize,
                                          uint32_t sectorSize, uint32_t* offset) override;
  bool SeekToSample(int64_t position) override;
  int64_t GetFileLength() override { return int64_t(m_sectorCount) * kSectorBytes; }

 private:
  /// Copies `bytes` bytes of the stretch from byte `at` into `out`; the bytes copied.
  uint32_t CopyBytes(int64_t at, uint8_t* out, uint32_t bytes);

  std::unique_ptr<plat::CdDevice> m_device;
  int32_t m_firstLba = 0;
  int32_t m_sectorCount = 0;
  int64_t m_position = 0;
  bool m_jitterCorrection = false;
  uint64_t m_requests = 0;
};

/// The shared CD read buffer: 2,408,448 bytes (1,024 sectors), made once.
uint8_t* GetCdReadBuffer();
uint32_t GetCdReadBufferLength();
/// Held from a read into the shared buffer until its sectors are copied out.
std::mutex& GetCdReadBufferLock();
