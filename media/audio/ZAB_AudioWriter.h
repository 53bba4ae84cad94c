// ZAB_AudioWriter: a data sink that records one mono channel into a new entry of a
// native audio container, converting the sample width when the caller delivers
// another width than the entry's. Multi-channel operations are refused.
//
// The owner opens or creates the container (GetZabFile) before Open. Used by one
// thread at a time (a recording's writer thread); no lock of its own.
#pragma once

#include <cstdint>

#include "base/AlignedDynamicBuffer.h"
#include "media/audio/VDatasink.h"
#include "media/audio/ZabFile.h"

class ZAB_AudioWriter : public VDatasink {
 public:
  ZAB_AudioWriter();
  /// Closes the container.
  ~ZAB_AudioWriter() override;
  const char* GetClassName() const override { return "ZAB_AudioWriter"; }

  /// Free bytes on the container's drive, 0 without a path, all bits set when unknown.
  int64_t SpaceAvailable() override;
  /// Always 0.
  uint64_t GetRemainingSamplesAvailable(int32_t channel, int32_t limits, int32_t* limitingFactor) override;
  /// One channel only: opens a little-endian recording entry. The take's identity
  /// (GetChannelGuid) is the container's identity with the new entry's index.
  bool Open(int32_t numChannels, uint32_t sampleRate, int32_t bytesPerSample, const MediaGuid* guids,
            int32_t multiChannelMode, bool alternateKind, int32_t trackNumber, const char16_t* nameInsert) override;
  /// Finishes the entry, then closes the container file. False when the take was cut
  /// short by a failed write (the entry keeps what reached the file).
  bool Close(const SinkMetadata* metadata, const char16_t* renameInsert) override;
  void Abort() override;
  /// `channel` not 0 is a multi-channel request and is refused. After a failed write
  /// the take's later blocks are refused.
  bool WriteSamples(int32_t channel, const void* samples, int64_t count, int32_t bytesPerSample = -1,
                    int32_t timeoutMs = -1) override;
  bool WriteInterleavedSamples(const void* samples, int64_t frames, int32_t timeoutMs = -1) override;
  bool OpenChannel(const SinkChannelRecord& record) override;
  void CloseChannel(int32_t channel, const SAMPLE64* endTime, const SinkMetadata* metadata,
                    const char16_t* renameInsert) override;
  MediaGuid GetChannelGuid(int32_t channel) override;
  /// Finishes the entry without closing the container.
  virtual bool CloseRecording();

  ZabFile& GetZabFile() { return m_zab; }

 private:
  MediaGuid m_guid;
  ZabFile m_zab;
  AlignedDynamicBuffer m_conversion{4096};
  bool m_writeFailed = false;  ///< a write of the open take failed; later blocks are refused
};
