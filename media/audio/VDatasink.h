// VDatasink: the interface through which recorded and rendered audio reaches new
// media files (the mixer's record path, offline processing, exporters).
//
// SimpleDataSink writes WAV/BWF files in the background; ZAB_AudioWriter records one
// channel into an entry of a native container. A sink tells its listener (the media
// device of its folder) about every file it finishes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"

class PunchUndo;
class VSound;
struct ClipMetadataTiming;

/// Told about every file a sink finishes (a media device).
class DatasinkListener : public VObject {
 public:
  virtual void MediaFileWritten(const MediaGuid& guid, const char16_t* path) = 0;
};

/// Metadata written into each file as it is closed: scene, take, project and tape texts
/// and an optional timing block (the iXML document of the broadcast kinds).
struct SinkMetadata {
  const char16_t* scene = u"";
  const char16_t* take = u"";
  const char16_t* project = u"";
  const char16_t* tape = u"";
  const ClipMetadataTiming* timing = nullptr;
};

/// What OpenChannel needs to know of one channel's file.
struct SinkChannelRecord {
  int32_t channel = 0;
  uint32_t fileRate = 48000;
  int32_t bytesPerSample = 2;
  MediaGuid guid;
  SAMPLE64 startTime;
  bool alternateKind = false;       ///< BWF with iXML instead of WAV
  int32_t incomingRate = -1;        ///< -1: the same as the file
  const char16_t* nameInsert = nullptr;
  Ptr<VSound> existingSound;        ///< a destructive punch-in overwrites its file
  int64_t overwritePosition = 0;    ///< samples
  Ptr<VObject> punchedClip;         ///< the clip on the timeline that plays the existing sound
};

class VDatasink : public VObject {
 public:
  enum : int32_t { kLimitFileSize = 1, kLimitDiskSpace = 2 };

  ~VDatasink() override;

  /// Free bytes on the drive of the sink's files; -1 when unknown.
  virtual int64_t SpaceAvailable() = 0;
  /// Samples that can still be recorded on `channel` under the `limits` asked; the
  /// smaller limit goes to `limitingFactor` (1 file size, 2 disk space).
  virtual uint64_t GetRemainingSamplesAvailable(int32_t channel, int32_t limits, int32_t* limitingFactor) = 0;
  virtual bool Open(int32_t numChannels, uint32_t sampleRate, int32_t bytesPerSample, const MediaGuid* guids,
                    int32_t multiChannelMode, bool alternateKind, int32_t trackNumber, const char16_t* nameInsert) = 0;
  virtual bool Close(const SinkMetadata* metadata, const char16_t* renameInsert) = 0;
  virtual void Abort() = 0;
  /// Queues `count` samples of one channel in `bytesPerSample` (-1: the sink's);
  /// waits at most `timeoutMs` (-1: 2000) for room.
  virtual bool WriteSamples(int32_t channel, const void* samples, int64_t count, int32_t bytesPerSample = -1,
                            int32_t timeoutMs = -1) = 0;
  virtual bool WriteInterleavedSamples(const void* samples, int64_t frames, int32_t timeoutMs = -1) = 0;
  virtual bool OpenChannel(const SinkChannelRecord& record) = 0;
  virtual void CloseChannel(int32_t channel, const SAMPLE64* endTime, const SinkMetadata* metadata,
                            const char16_t* renameInsert) = 0;
  virtual MediaGuid GetChannelGuid(int32_t channel) = 0;
  virtual void SetListener(const Ptr<DatasinkListener>& listener) { m_listener = listener; }
  virtual bool SupportsSeparateChannels() { return false; }
  virtual void SetHeaderUpdateInterval(uint32_t /*ms*/) {}
  virtual const char16_t* GetChannelFilename(int32_t /*index*/) { return nullptr; }
  virtual bool IsOverwritingExisting(int32_t /*index*/) { return false; }
  /// What the punch-in just closed on `channel` overwrote, for the recorder's undo
  /// history (null when the channel punched nothing in, or it was taken already).
  virtual std::unique_ptr<PunchUndo> TakePunchUndo(int32_t /*channel*/);
  /// The folder new files go into (program form); empty when the sink has none.
  virtual std::u16string GetFolder() { return std::u16string(); }

 protected:
  Ptr<DatasinkListener> m_listener;
};
