// LocatorThumbnailSet: what the edit engine needs of the video side to keep small
// pictures of a project's video locators beside the project file: whether pictures
// can be had, a picture of the frame at a time, and the writing of the set. The video
// pipeline provides it; the file format of the set is the video side's.
#pragma once

#include <cstdint>

#include "runtime/Sample64.h"

class LocatorThumbnailSet {
 public:
  static constexpr int32_t kPictureSize = 64;

  virtual ~LocatorThumbnailSet() = default;
  /// Whether the video source can deliver pictures at all.
  virtual bool CanDeliverPictures() = 0;
  /// Adds a kPictureSize x kPictureSize picture of the frame at `time`; false when
  /// that frame gives none.
  virtual bool AddPicture(const SAMPLE64& time) = 0;
  virtual int32_t GetCount() = 0;
  /// Writes the set to `path`; whether it was written.
  virtual bool Write(const char16_t* path) = 0;
};
