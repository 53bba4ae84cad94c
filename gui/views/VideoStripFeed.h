// What the video track sees of the thumbnail strip: the track's fills (on the cache
// and profile threads) reach the strip through this, and the strip's pictures come from
// the track's video frame cache: a frame the cache holds, and that no other thread
// holds just now, is stretched to a thumbnail by the picture code of the video
// pipeline; any other frame shows the placeholder until a refresh finds it. No Qt here.
#pragma once

#include <mutex>

#include "gui/views/CVideoScroller.h"
#include "timeline/model/TrackScrollers.h"

class VideoTrack;

class VideoStripFeed : public VideoTrackScroller {
 public:
  /// The size of a thumbnail in its 100-pixel slot.
  static constexpr int kThumbnailWidth = 96, kThumbnailHeight = 72;

  explicit VideoStripFeed(Ptr<CVideoScroller> strip);
  ~VideoStripFeed() override;
  const char* GetClassName() const override { return "VideoStripFeed"; }

  void SetTrackName(const char16_t*) override {}
  void ForwardValue(int32_t) override {}
  void SetTrack(VTrack* track) override;
  void InitialBufFil(const SAMPLE64& time) override { m_strip->InitialBufFil(time); }
  void FillFrames(const SAMPLE64& time) override { m_strip->RefreshAt(time); }

  /// The thumbnail of `frame` when the track's cache holds it (false: not ready).
  bool FetchFrame(int64_t frame, PixelImage& picture);
  const Ptr<CVideoScroller>& Strip() const { return m_strip; }

 private:
  Ptr<CVideoScroller> m_strip;
  std::mutex m_trackLock;  // the track goes away under it
  VideoTrack* m_track = nullptr;
};
