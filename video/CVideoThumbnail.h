// CVideoThumbnail: small pictures of a video track's frames, made from the track's
// video frame cache. A frame that is not cached is loaded into the ring slot that
// would hold it, so the cache then holds that frame.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "runtime/Sample64.h"
#include "video/BitmapThumbnail.h"

class VTrack;

class CVideoThumbnail {
 public:
  /// The largest side of a thumbnail.
  static constexpr int32_t kMaxSide = 1024;

  /// A width × height 32-bit picture of the track's frame at `time`, or null (logged)
  /// when the track has no playlist or cache, the size is not 1 … 1024 a side, or the
  /// frame's buffer cannot be had.
  static BitmapHandle GetFrameBufferThumbnail(const Ptr<VTrack>& track, int32_t width, int32_t height,
                                              const SAMPLE64& time);
  /// A width × height 32-bit picture of an 8-bit 4:2:2 picture of `sourceWidth` ×
  /// `sourceLines` at `pitch` bytes a line, stretched by nearest pixel; null when a
  /// size is not 1 … 1024 (the thumbnail) or not positive (the source), or the lines
  /// are too short for the width.
  static BitmapHandle StretchPicture(const uint8_t* pixels, int pitch, int sourceWidth, int sourceLines,
                                     int32_t width, int32_t height);
};
