// VideoLocatorThumbnails: the pictures of a project's video locators, made from the
// video track's frames and written beside the project as a ThumbnailArray.
#pragma once

#include "base/Ptr.h"
#include "timeline/edit/LocatorThumbnailSet.h"
#include "video/ThumbnailArray.h"

class VTrack;

class VideoLocatorThumbnails : public LocatorThumbnailSet {
 public:
  explicit VideoLocatorThumbnails(Ptr<VTrack> track);
  ~VideoLocatorThumbnails() override;

  /// The track is a video track with a video frame cache.
  bool CanDeliverPictures() override;
  bool AddPicture(const SAMPLE64& time) override;
  int32_t GetCount() override { return m_thumbnails.GetCount(); }
  bool Write(const char16_t* path) override { return m_thumbnails.Save(path); }
  const ThumbnailArray& GetThumbnails() const { return m_thumbnails; }

 private:
  Ptr<VTrack> m_track;
  ThumbnailArray m_thumbnails;
};
