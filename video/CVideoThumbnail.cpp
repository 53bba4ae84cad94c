/*
 * Makes a 32-bit thumbnail of a video track's picture at a given time, taken from the track's
 * frame cache. The frame's slot is read if loaded; otherwise the frame is loaded into the ring
 * first, which replaces what that slot held. The buffer stays locked while StretchPicture samples
 * it row by row into a new bitmap, so the result no longer depends on the cache. Every failure
 * gives an empty handle.
 */
#include "video/CVideoThumbnail.h"

#include <cstring>
#include <vector>

#include "base/Log.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "media/store/VVideoFrameBuffer.h"
#include "timeline/model/VClip.h"  // before the playlist, which holds clips by Ptr
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"
#include "video/PixelConversion.h"

namespace {

// The pixels and pitch of a locked cache buffer.
const uint8_t* Pixels(VVideoFrameBuffer& buffer, int* pitch) {
  // A DirectX buffer reports its own pitch and pixels, so it has to be tried before the plain
  // memory layout.
  if (auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(&buffer)) {
    *pitch = surface->GetPitch();
    return surface->GetPixels();
  }
  *pitch = buffer.bufferLineLength > 0 ? buffer.bufferLineLength : buffer.lineLength;
  return buffer.GetCapacity() > 0 ? buffer.GetData() : nullptr;
}

}  // namespace

BitmapHandle CVideoThumbnail::GetFrameBufferThumbnail(const Ptr<VTrack>& track, int32_t width, int32_t height,
                                                      const SAMPLE64& time) {
  auto* video = dynamic_cast<VideoTrack*>(track.get());
  const Ptr<SimplePlaylist> playlist = video != nullptr ? video->GetPlaylist() : Ptr<SimplePlaylist>();
  if (!playlist) return BitmapHandle();
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    LogMessage("DSVideoEngine::GetFrameBufferThumbnail - Failed to create rgbSurface");
    return BitmapHandle();
  }
  const Ptr<CVideoCache> cache = PtrCast<CVideoCache>(video->GetVideoCache());
  if (!cache || cache->GetNumFrames() <= 0) return BitmapHandle();
  const FRAME f(time);
  Ptr<VVideoFrameBuffer> buffer = cache->GetFrame(f);
  if (!buffer) {
    // Loaded into its slot like any other frame, so the slot's flags tell the truth
    // about what its pixels now show.
    cache->SetSource(playlist);
    // A result of 0 is only logged, because the GetFrame below decides: it may still give a
    // placeholder picture for the slot's status, or nothing.
    if (cache->LoadVideoFrameIntoCache(f, 0, false) == 0) {
      LogMessage("DSVideoEngine::GetFrameBufferThumbnai - Failed to fill YUV frame buffer");
    }
    buffer = cache->GetFrame(f);
    if (!buffer) return BitmapHandle();
  }
  // Two locks are taken, frame then pixels, and released in reverse; when the second fails, only
  // the first is undone.
  buffer->LockFrame();
  if (!buffer->Lock()) {
    buffer->UnlockFrame();
    return BitmapHandle();
  }
  int pitch = 0;
  const uint8_t* pixels = Pixels(*buffer, &pitch);
  const int sourceWidth = buffer->width;
  const int sourceLines = buffer->height;
  const int limitWidth = buffer->bufferWidth > 0 ? buffer->bufferWidth : sourceWidth;
  const int limitLines = buffer->bufferRows > 0 ? buffer->bufferRows : sourceLines;
  BitmapHandle bitmap;
  // The stretch assumes two bytes per pixel and reads full rows, so the picture must lie within
  // the allocated buffer; otherwise the bitmap stays empty and the locks are still released.
  if (pixels != nullptr && buffer->bufferBitsPerPixel == 16 && sourceWidth <= limitWidth && sourceLines <= limitLines) {
    bitmap = StretchPicture(pixels, pitch, sourceWidth, sourceLines, width, height);
  }
  buffer->Unlock();
  buffer->UnlockFrame();
  return bitmap;
}

BitmapHandle CVideoThumbnail::StretchPicture(const uint8_t* pixels, int pitch, int sourceWidth, int sourceLines,
                                             int32_t width, int32_t height) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || sourceWidth <= 0 ||
      sourceLines <= 0 || pitch < sourceWidth * 2) {
    return BitmapHandle();
  }
  auto bitmap = DeviceBitmap::Black32(width, height);
  // The picture stretched onto the thumbnail, nearest pixel, one source row at a time.
  std::vector<uint8_t> row(std::size_t(sourceWidth + 1) * 4);
  for (int y = 0; y < height; ++y) {
    // Rounding down keeps sy below sourceLines: with 576 lines and height 144, y = 143 gives 572.
    // The 64-bit product cannot overflow.
    const int sy = int(int64_t(y) * sourceLines / height);
    Convert_YUV422_To_BGR32_Auto(1, sourceWidth, pixels + std::ptrdiff_t(sy) * pitch, pitch, row.data(),
                                 int(row.size()));
    uint8_t* out = bitmap->bits.data() + std::size_t(y) * std::size_t(bitmap->widthBytes);
    for (int x = 0; x < width; ++x) {
      int sx = int(int64_t(x) * sourceWidth / width);
      // With an odd width the last column is replaced by its left neighbour: width 5 turns sx 4
      // into 3, while width 1 keeps 0.
      if (sx >= sourceWidth - 1 && sourceWidth % 2 == 1 && sx > 0) sx = sourceWidth - 2;  // odd last pixel
      std::memcpy(out + std::size_t(x) * 4, row.data() + std::size_t(sx) * 4, 4);
    }
  }
  return bitmap;
}
