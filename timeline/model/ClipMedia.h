// ClipMedia: what clips need of the media store beyond its media classes.
//
// Audio clips play VSound objects and find them by identity through the media store's
// services (MediaStoreServices::GetMediaFromGuid). Video clips need of their sources
// more than VVideoSource answers yet: the coding kind (1 DV, 2 MJPEG, 3 lossless 2:1),
// the compression quality, and frame delivery into a record that carries the frame
// number and the flip and field-switch flags. Until the video pipeline gives video
// sources those, clips see them through ClipVideoSource, a VMedia with exactly these
// operations, and fill a ClipFrameBuffer.
//
// The record depth of a tape-mode recording comes from the studio model; until that
// exists, a query installed here answers it (none: -1, so no clip qualifies).
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"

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
  /// The picture memory the frame is delivered into, with the format asked for; null
  /// when only the frame is asked for. The filler marks it valid.
  Ptr<VVideoFrameBuffer> picture;
  /// False while the picture is being written.
  bool ready = true;
};

/// The video side of the clip's media: VVideoSource's frame count, rate and picture
/// format, with the coding kind and compression quality of the video pipeline's
/// sources, and frame delivery into a ClipFrameBuffer.
class ClipVideoSource : public VMedia {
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
  /// Fills the buffer whose frame number is already set (and its picture memory, when
  /// it has some).
  virtual bool FillVideoFrameBuffer(const Ptr<ClipFrameBuffer>& buffer, int32_t a, int32_t b, int32_t flag) = 0;
};

class VSound;

/// The media the media store knows under an identity (empty when none).
Ptr<VMedia> FindMediaByGuid(const MediaGuid& guid);
/// `media` as a sound (empty when it is none, or not audio).
Ptr<VSound> AsSound(const Ptr<VMedia>& media);
/// `media` as a clip video source (empty when it is none, or not such a source).
Ptr<ClipVideoSource> AsVideoSource(const Ptr<VMedia>& media);

/// The system record depth setting (bytes per sample of a recording = value + 2), as
/// the studio model answers it; -1 while no studio model answers.
int32_t GetSystemRecordDepth();
using RecordDepthQuery = int32_t (*)();
void SetRecordDepthQuery(RecordDepthQuery query);
