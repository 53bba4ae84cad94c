// ClipMedia: what clips need of the media store beyond its media classes.
//
// Audio clips play VSound objects and video clips VVideoSource objects, and find them
// by identity through the media store's services (MediaStoreServices::GetMediaFromGuid).
// A video clip delivers a frame into a ClipFrameBuffer: the record of the frame number,
// the picture flags the clip hands on and the coding kind, with the picture memory the
// source decodes into.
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
  /// What the playlist delivered: 0 the picture of a clip, 1 no clip at that time, 2
  /// the clip could not give its picture.
  int32_t status = 0;
};

class VSound;
class VVideoSource;

/// The media the media store knows under an identity (empty when none).
Ptr<VMedia> FindMediaByGuid(const MediaGuid& guid);
/// `media` as a sound (empty when it is none, or not audio).
Ptr<VSound> AsSound(const Ptr<VMedia>& media);
/// `media` as a video source (empty when it is none, or not video).
Ptr<VVideoSource> AsVideoSource(const Ptr<VMedia>& media);

/// The system record depth setting (bytes per sample of a recording = value + 2), as
/// the studio model answers it; -1 while no studio model answers.
int32_t GetSystemRecordDepth();
using RecordDepthQuery = int32_t (*)();
void SetRecordDepthQuery(RecordDepthQuery query);
