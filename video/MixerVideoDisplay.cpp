#include "video/MixerVideoDisplay.h"

#include <cstring>
#include <vector>

#include "actions/Actions.h"
#include "base/Log.h"
#include "engines/VAudioEngine.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "runtime/BitMap.h"
#include "timeline/model/VClip.h"  // before the mixer and playlist, which hold clips by Ptr
#include "mixer/Mixer.h"
#include "timeline/model/SimplePlaylist.h"
#include "media/store/VVideoSource.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/ClipMedia.h"
#include "video/CVideoCache.h"
#include "video/CVideoThumbnail.h"
#include "video/VideoFrameBuffers.h"

namespace {

/// The action that has the video window draw its picture again.
constexpr int32_t kUpdateVideoDisplay = 145;

Ptr<VTrack> TrackOfTheEngineInForce() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  const Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  return mixer ? mixer->GetVideoTrack() : Ptr<VTrack>();
}

Ptr<CVideoCache> CacheOf(const Ptr<VTrack>& track) {
  auto* video = dynamic_cast<VideoTrack*>(track.get());
  return video != nullptr ? PtrCast<CVideoCache>(video->GetVideoCache()) : Ptr<CVideoCache>();
}

/// The largest picture side a clip's source may describe.
constexpr int32_t kMaxPictureSide = 8192;

bool SizeFits(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= CVideoThumbnail::kMaxSide && height <= CVideoThumbnail::kMaxSide;
}

}  // namespace

MixerVideoDisplay::MixerVideoDisplay(TrackSource track) : m_track(std::move(track)) {
  if (!m_track) m_track = TrackOfTheEngineInForce;
}

MixerVideoDisplay::~MixerVideoDisplay() = default;

void MixerVideoDisplay::SetSkinFolder(const std::u16string& folder) { m_skinFolder = folder; }

Ptr<VTrack> MixerVideoDisplay::Track() { return m_track(); }

Ptr<VVideoFrameBuffer> MixerVideoDisplay::GetDisplayBuffer() {
  const Ptr<CVideoCache> cache = CacheOf(Track());
  return cache ? cache->GetRecordFrameBuffer() : Ptr<VVideoFrameBuffer>();
}

Ptr<VVideoFrameBuffer> MixerVideoDisplay::GetFrameBuffer(int64_t frame) {
  const Ptr<CVideoCache> cache = CacheOf(Track());
  if (!cache || cache->GetNumFrames() <= 0) return Ptr<VVideoFrameBuffer>();
  return cache->GetCacheFrameForFrame(FRAME(int32_t(frame)));
}

void MixerVideoDisplay::MarkShown(const Ptr<VVideoFrameBuffer>& buffer, int64_t frame) {
  if (!buffer) return;
  buffer->frameNumber = frame;
  buffer->valid = true;
  // A frame's slot written with a delivered picture now holds that frame, whatever
  // the cache had loaded there.
  const Ptr<CVideoCache> cache = CacheOf(Track());
  const FRAME f{static_cast<int32_t>(frame)};
  if (cache && cache->GetNumFrames() > 0 && cache->GetCacheFrameForFrame(f) == buffer) cache->MarkFrameFilled(f);
}

void MixerVideoDisplay::SetDisplayPaused(bool paused) {
  if (auto* video = dynamic_cast<VideoTrack*>(Track().get())) video->SetFlagB(paused);
}

bool MixerVideoDisplay::IsDisplayPaused() {
  auto* video = dynamic_cast<VideoTrack*>(Track().get());
  return video != nullptr && video->GetFlagB();
}

void MixerVideoDisplay::Redraw() { Actions::GetInstance().DoAction(kUpdateVideoDisplay); }

EngineBitmap MixerVideoDisplay::RenderThumbnail(const SAMPLE64& time, int32_t width, int32_t height) {
  const Ptr<VTrack> track = Track();
  auto* video = dynamic_cast<VideoTrack*>(track.get());
  const Ptr<SimplePlaylist> playlist = video != nullptr ? video->GetPlaylist() : Ptr<SimplePlaylist>();
  if (!playlist) return EngineBitmap();
  // Only a clip at the time has a picture of its own.
  const Ptr<PlaylistClip> entry = playlist->GetClipAtTime(time, nullptr, nullptr, nullptr, nullptr);
  const Ptr<VClip> clip = entry ? entry->GetClip() : Ptr<VClip>();
  if (!clip || clip->GetMediaType() != 1) return EngineBitmap();
  const Ptr<CVideoCache> cache = CacheOf(track);
  const FRAME f(time);
  // A picture the cache already holds is used as it is.
  if (cache && cache->GetFrame(f) && cache->GetFrameStatus(f) == CVideoCache::kStatusFilled) {
    if (EngineBitmap bitmap = CVideoThumbnail::GetFrameBufferThumbnail(track, width, height, time)) return bitmap;
  }
  // Otherwise the clip's own source gives it, so that making a thumbnail does not
  // push a frame near the play head out of the cache.
  if (EngineBitmap bitmap = ClipPicture(clip, time, width, height)) return bitmap;
  return CVideoThumbnail::GetFrameBufferThumbnail(track, width, height, time);
}

EngineBitmap MixerVideoDisplay::ClipPicture(const Ptr<VClip>& clip, const SAMPLE64& time, int32_t width,
                                            int32_t height) {
  auto* videoClip = dynamic_cast<VideoClip*>(clip.get());
  const Ptr<VVideoSource> source = videoClip != nullptr ? videoClip->GetVideoSource() : Ptr<VVideoSource>();
  if (!source || !SizeFits(width, height)) return EngineBitmap();
  const int32_t sourceWidth = source->GetWidth();
  const int32_t sourceHeight = source->GetHeight();
  if (sourceWidth <= 0 || sourceHeight <= 0 || sourceWidth > kMaxPictureSide || sourceHeight > kMaxPictureSide) {
    return EngineBitmap();
  }
  Ptr<UYVY422_8bitVideoFrameBuffer> picture(new UYVY422_8bitVideoFrameBuffer());
  if (!picture->Create(sourceWidth, sourceHeight)) return EngineBitmap();
  Ptr<ClipFrameBuffer> record(new ClipFrameBuffer());
  record->picture = picture;
  if (!clip->GetVideoFrame(time, record, 0, 0) || !picture->valid) return EngineBitmap();
  // What the source wrote must lie inside the buffer.
  const int32_t pitch = picture->bufferLineLength;
  if (picture->width <= 0 || picture->height <= 0 || picture->width > sourceWidth ||
      int64_t(pitch) * picture->height > picture->GetCapacity()) {
    return EngineBitmap();
  }
  return CVideoThumbnail::StretchPicture(picture->GetData(), pitch, picture->width, picture->height, width, height);
}

EngineBitmap MixerVideoDisplay::LoadSkinPicture(const char16_t* name, int32_t width, int32_t height) {
  if (name == nullptr) return EngineBitmap();
  std::u16string path;
  if (m_skinFolder.empty()) {
    path = GetGuixFolder(name);
  } else {
    path = m_skinFolder + u"\\" + name;
  }
  return LoadBitmapFile(plat::ToNativePath(path), width, height);
}

EngineBitmap MixerVideoDisplay::LoadBitmapFile(const std::string& nativePath, int32_t width, int32_t height) {
  if (!SizeFits(width, height)) return EngineBitmap();
  BitMap::Info info;
  if (!BitMap::ReadInfo(nativePath, info)) return EngineBitmap();
  if (info.bitsPerPixel != 24 && info.bitsPerPixel != 32) {
    LogMessage("Skin picture %s has %d bits a pixel: not shown", nativePath.c_str(), info.bitsPerPixel);
    return EngineBitmap();
  }
  // ReadInfo has checked the sizes against the file, so they may be allocated.
  std::vector<uint8_t> lines(std::size_t(info.bytesPerLine) * std::size_t(info.height));
  if (!BitMap::Load(nativePath, lines.data(), lines.size())) return EngineBitmap();
  auto bitmap = DeviceBitmap::Black32(width, height);
  const int32_t pixelBytes = info.bitsPerPixel / 8;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t sy = int32_t(int64_t(y) * info.height / height);
    const uint8_t* from = lines.data() + std::size_t(sy) * std::size_t(info.bytesPerLine);  // top line first
    uint8_t* to = bitmap->bits.data() + std::size_t(y) * std::size_t(bitmap->widthBytes);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = int32_t(int64_t(x) * info.width / width);
      std::memcpy(to + std::size_t(x) * 4, from + std::size_t(sx) * std::size_t(pixelBytes), 3);
      to[std::size_t(x) * 4 + 3] = 0;
    }
  }
  return bitmap;
}
