#include "video/VideoLocatorThumbnails.h"

#include "timeline/model/VCache.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoThumbnail.h"

VideoLocatorThumbnails::VideoLocatorThumbnails(Ptr<VTrack> track) : m_track(std::move(track)) {}
VideoLocatorThumbnails::~VideoLocatorThumbnails() = default;

bool VideoLocatorThumbnails::CanDeliverPictures() {
  auto* video = dynamic_cast<VideoTrack*>(m_track.get());
  return video != nullptr && video->GetVideoCache();
}

bool VideoLocatorThumbnails::AddPicture(const SAMPLE64& time) {
  BitmapHandle bitmap = CVideoThumbnail::GetFrameBufferThumbnail(m_track, kPictureSize, kPictureSize, time);
  if (!bitmap) return false;
  m_thumbnails.AddImage(std::move(bitmap));
  return true;
}
