// VideoCachePictures: the two placeholder pictures of the video cache, "NoMedia.vmu"
// (shown where no clip is) and "MediaOffline.vmu" (where a clip's media is offline),
// read from native video files of the pictures folder into 720 x 576 surface buffers.
// Each is loaded only while its "Video" setting ("displayNoMedia",
// "displayMediaOffline") is on; an unloaded picture's slot is cleared. A failure is
// logged and leaves that slot as it was; the media-offline picture is not tried after
// the no-media picture failed.
#pragma once

#include <string>

#include "base/Ptr.h"

class CVideoCache;
class DirectXVideoFrameBuffer;

class VideoCachePictures {
 public:
  static constexpr int kWidth = 720, kHeight = 576;

  VideoCachePictures();
  ~VideoCachePictures();

  /// (Re)loads both pictures from `folder` into `cache`; false when one failed.
  bool Load(CVideoCache& cache, const std::u16string& folder, bool noMedia, bool mediaOffline);

 private:
  bool LoadOne(Ptr<DirectXVideoFrameBuffer>& buffer, const std::u16string& path, const char* file,
               const char* bufferName);

  Ptr<DirectXVideoFrameBuffer> m_noMedia;
  Ptr<DirectXVideoFrameBuffer> m_mediaOffline;
};
