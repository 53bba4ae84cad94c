// ClipMedia: what clips need of the media store, as narrow interfaces.
//
// Clips play sounds and video sources that the media store owns and finds by
// identity. Until the media object model is part of this library's dependencies,
// clips see media through these small interfaces; their operation names are those of
// the media store's own classes (VMedia, VSound, VVideoSource), so that the media
// classes take their place one for one.
//
//   ClipMedia        identity, type (0 audio, 1 video), online mark, imported flag,
//                    file name.
//   ClipSound        rate, channels, sample width, length, per-channel components.
//   ClipVideoSource  frame count, frame rate (writable), picture format, coding kind,
//                    and frame delivery into a ClipFrameBuffer.
//   ClipMediaStore   the lookup of media by identity; absent (null) while no media
//                    store runs, for instance while a project is read by a tool.
//
// Thread use: the media store pointer is set at start-up and read from any thread.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/MediaGuid.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"

class ClipMedia : public VObject {
 public:
  ~ClipMedia() override;

  /// 0 audio, 1 video.
  virtual int32_t GetMediaType() = 0;
  /// The media's identity.
  virtual MediaGuid GetGuid() = 0;
  /// False when the media was named but cannot be used.
  virtual bool IsOnline() = 0;
  /// True for media brought in by an importer.
  virtual bool IsImported() = 0;
  /// Writes the file's path into `path` (260 units); false when there is none.
  virtual bool GetFilename(char16_t* path) = 0;
  /// The file name ends in "wav" (any case).
  virtual bool IsWavFile() = 0;
};

class ClipSound : public ClipMedia {
 public:
  ~ClipSound() override;

  /// The sound's sample rate as a fraction.
  virtual void GetRate(int32_t& numerator, int32_t& denominator) = 0;
  virtual int32_t GetNumChannels() = 0;
  /// The stored sample format code: 1, 2, 3 or 4.
  virtual int32_t BytesPerSample() = 0;
  /// The length at the sound's own rate, as a time of the current domain.
  virtual SAMPLE64 GetLengthInSampleTime() = 0;
  virtual bool IsOpen() = 0;
  /// The profile component of a channel (empty when none).
  virtual Ptr<VObject> GetComponent(int32_t channel) = 0;
  /// Stores the profile component of a channel (empty clears it).
  virtual void SetComponent(int32_t channel, const Ptr<VObject>& component) = 0;
};

/// The frame record a video source fills for a clip: the frame asked for, the picture
/// flags the clip hands on, and the coding kind the source reports.
class ClipFrameBuffer : public VObject {
 public:
  ~ClipFrameBuffer() override;
  const char* GetClassName() const override;

  int32_t frameNumber = 0;
  uint8_t flipped = 0;
  uint8_t switchFields = 0;
  /// 1 DV, 2 MJPEG, 3 lossless 2:1; 0 unknown.
  int32_t codingKind = 0;
};

class ClipVideoSource : public ClipMedia {
 public:
  ~ClipVideoSource() override;

  virtual int32_t GetNumFrames() = 0;
  /// The source's frame rate; the third word (the drop flag) travels in FrameRate.
  virtual FrameRate GetFrameRate() = 0;
  virtual void SetFrameRate(const FrameRate& rate) = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
  /// 1 DV, 2 MJPEG, 3 lossless 2:1.
  virtual int32_t GetCodingKind() = 0;
  /// The number shown after "MJPEG".
  virtual int32_t GetCompressionQuality() = 0;
  /// Fills the buffer whose frame number is already set.
  virtual bool FillVideoFrameBuffer(const Ptr<ClipFrameBuffer>& buffer, int32_t a, int32_t b, int32_t flag) = 0;
};

class ClipMediaStore {
 public:
  virtual ~ClipMediaStore();
  /// The media of an identity, or an empty handle.
  virtual Ptr<ClipMedia> GetMediaFromGuid(const MediaGuid& guid, bool lookup) = 0;
};

/// The process-wide media store (null: none runs).
ClipMediaStore* GetClipMediaStore();
void SetClipMediaStore(ClipMediaStore* store);

/// The system record depth setting (bytes per sample of a recording = value + 2), as
/// the studio model answers it; -1 while no studio model answers.
int32_t GetSystemRecordDepth();
using RecordDepthQuery = int32_t (*)();
void SetRecordDepthQuery(RecordDepthQuery query);
