// VideoTrack: the track that carries picture. Only picture clips (media type 1) are
// placed on it; mute and solo do not apply.
//
// It mostly forwards to its video frame cache (VCache), which the edit engine hands
// it when it adds the project's first video track and when it loads a project;
// without a cache every forwarding operation answers as the table of each says and
// has no effect. The video scroller is told which track it draws while it is
// attached, and that the track is gone when the track is destroyed.
#pragma once

#include "timeline/model/SimpleTrack.h"

class VCache;
class VVideoFrameBuffer;
class VideoTrackScroller;

class VideoTrack : public SimpleTrack {
 public:
  VideoTrack();
  ~VideoTrack() override;

  const char* GetClassName() const override { return "VideoTrack"; }
  Ptr<VTrack> CreateEmpty() override;
  bool IsOfMediaType(int32_t mediaType) override { return mediaType == 1; }
  int32_t GetMediaType() override { return 1; }
  bool SetupScroller(const SAMPLE64& time, int32_t direction) override;
  bool ScrollerBufFill(const SAMPLE64& time, int32_t bytesPerSample, int32_t direction, bool updateDirection) override;
  void SetScroller(const Ptr<VTrackScroller>& scroller) override;
  bool RefreshScroller() override { return false; }
  bool MoveScroller(const SAMPLE64&) override { return false; }
  int32_t SetupCache(const Ptr<VObject>& engine, bool force, bool partial) override;
  int32_t UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) override;
  void ResetCache(int32_t status, int32_t a, int32_t b, int32_t c) override;
  bool IsCacheBusy() override;
  bool TakeCacheReloaded() override;
  void SetMute(bool) override {}
  bool CanMute() override { return false; }
  void SetSolo(bool) override {}
  bool CanSolo() override { return false; }

  void SetVideoCache(const Ptr<VCache>& cache);
  Ptr<VCache> GetVideoCache() const;

  // Forwarded to the video cache; without one they answer null, 0 or nothing.
  Ptr<VVideoFrameBuffer> GetCacheFrame(Ptr<VVideoFrameBuffer>* frame, int32_t request);
  Ptr<VVideoFrameBuffer> FindCacheFrame(Ptr<VVideoFrameBuffer>* frame, int32_t value);
  Ptr<VVideoFrameBuffer> AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t a, int32_t b);
  Ptr<VVideoFrameBuffer> GetCacheFrameAt(Ptr<VVideoFrameBuffer>* frame, int32_t index);
  Ptr<VVideoFrameBuffer> GetCacheHeldFrame(Ptr<VVideoFrameBuffer>* frame);
  void ClearCacheFrameFlags();
  void GetCacheDimensions(int32_t* first, int32_t* second);
  void GetCacheTextExtent(int32_t* width, int32_t* height);
  int32_t GetCacheMode();
  void PrepareCacheFrames(int32_t a, int32_t b, const Ptr<VObject>& target);
  void NotifyCache(int32_t a, int32_t b, int32_t c);
  void SetCacheFlag(uint8_t value);

  /// The largest frame width and height among the video clips of the playlist;
  /// false when there is none (other clips are logged and skipped).
  bool GetLargestFrameSize(int32_t* width, int32_t* height);

 private:
  Ptr<VideoTrackScroller> GetVideoScroller();

  Ptr<VCache> m_videoCache;
};
