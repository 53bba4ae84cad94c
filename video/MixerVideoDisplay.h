// MixerVideoDisplay: where the engines put pictures. The display is the video track of
// the mixer in force: its frame cache holds the buffer the video window shows (the
// cache's record frame buffer) and the buffer of each frame of the ring; the track's
// byte flag pauses the window's redraw; a redraw is asked for with the action
// "UpdateVideoDisplay". Without a mixer, a video track or a cache there is no buffer
// to write into.
//
// Thumbnails for locators are made from the track's pictures at a time: the clip there
// is loaded through the cache, converted to 32-bit RGB and stretched to the size asked
// for. Skin pictures are bitmaps of the skin folder, stretched the same way.
#pragma once

#include <functional>
#include <string>

#include "engines/CDXVideoEngine.h"

class VClip;
class VTrack;

class MixerVideoDisplay : public EngineVideoDisplay {
 public:
  /// The video track pictures go to; the default asks the mixer of the engine in force.
  using TrackSource = std::function<Ptr<VTrack>()>;

  explicit MixerVideoDisplay(TrackSource track = {});
  ~MixerVideoDisplay() override;

  const char* GetClassName() const override { return "MixerVideoDisplay"; }

  /// The folder skin pictures are read from (empty: the program's skin folder).
  void SetSkinFolder(const std::u16string& folder);

  Ptr<VVideoFrameBuffer> GetDisplayBuffer() override;
  Ptr<VVideoFrameBuffer> GetFrameBuffer(int64_t frame) override;
  void MarkShown(const Ptr<VVideoFrameBuffer>& buffer, int64_t frame) override;
  void SetDisplayPaused(bool paused) override;
  /// True while the window's redraw of the track's picture is paused.
  bool IsDisplayPaused();
  void Redraw() override;
  EngineBitmap RenderThumbnail(const SAMPLE64& time, int32_t width, int32_t height) override;
  EngineBitmap LoadSkinPicture(const char16_t* name, int32_t width, int32_t height) override;

  /// A bitmap file read and stretched to `width` x `height` (32 bits a pixel, top row
  /// first); null when the file cannot be read or the size is not 1 to 1,024 a side.
  static EngineBitmap LoadBitmapFile(const std::string& nativePath, int32_t width, int32_t height);

 private:
  Ptr<VTrack> Track();
  /// The picture of `clip` at `time` from the clip's own source, stretched.
  EngineBitmap ClipPicture(const Ptr<VClip>& clip, const SAMPLE64& time, int32_t width, int32_t height);

  TrackSource m_track;
  std::u16string m_skinFolder;
};
