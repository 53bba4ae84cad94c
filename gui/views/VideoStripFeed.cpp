#include "gui/views/VideoStripFeed.h"

#include <cstdint>

#include "engines/DirectXVideoFrameBuffer.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"
#include "video/CVideoThumbnail.h"

VideoStripFeed::VideoStripFeed(Ptr<CVideoScroller> strip) : m_strip(std::move(strip)) {
  m_strip->SetSource([this](int64_t frame, PixelImage& picture) { return FetchFrame(frame, picture); });
}

VideoStripFeed::~VideoStripFeed() { m_strip->SetSource(nullptr); }

void VideoStripFeed::SetTrack(VTrack* track) {
  std::lock_guard<std::mutex> hold(m_trackLock);
  m_track = dynamic_cast<VideoTrack*>(track);
}

bool VideoStripFeed::FetchFrame(int64_t frame, PixelImage& picture) {
  std::lock_guard<std::mutex> hold(m_trackLock);
  if (!m_track || !g_pTimeDomain) return false;
  const Ptr<CVideoCache> cache = PtrCast<CVideoCache>(m_track->GetVideoCache());
  if (!cache) return false;
  if (frame < INT32_MIN + 1 || frame > INT32_MAX) return false;
  const Ptr<VVideoFrameBuffer> buffer = cache->GetFrame(FRAME(static_cast<int32_t>(frame)));
  auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(buffer.get());
  // A frame another thread holds (being loaded or shown) is left for a later refresh.
  if (!surface || !surface->valid || surface->IsFrameLocked() || surface->bufferBitsPerPixel != 16) return false;
  if (!surface->LockFrame()) return false;
  BitmapHandle thumbnail;
  if (surface->Lock()) {
    const int limitWidth = surface->bufferWidth > 0 ? surface->bufferWidth : surface->width;
    const int limitLines = surface->bufferRows > 0 ? surface->bufferRows : surface->height;
    if (surface->GetPixels() && surface->width <= limitWidth && surface->height <= limitLines)
      thumbnail = CVideoThumbnail::StretchPicture(surface->GetPixels(), surface->GetPitch(), surface->width,
                                                  surface->height, kThumbnailWidth, kThumbnailHeight);
    surface->Unlock();
  }
  surface->UnlockFrame();
  if (!thumbnail || thumbnail->bitsPerPixel != 32) return false;
  PixelImage out(thumbnail->width, thumbnail->height);
  if (out.IsNull()) return false;
  for (int y = 0; y < thumbnail->height; ++y) {
    const uint8_t* row = thumbnail->bits.data() + std::size_t(y) * std::size_t(thumbnail->widthBytes);
    uint32_t* line = out.Line(y);
    for (int x = 0; x < thumbnail->width; ++x) {
      const uint8_t* p = row + std::size_t(x) * 4;  // B, G, R, unused
      line[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  picture = std::move(out);
  return true;
}
