// VideoTrack: the track that carries picture. Only picture clips (media type 1) are
// placed on it; mute and solo do not apply. The video cache and the video scroller
// attach here once they exist; until then the forwarding operations answer as a
// track without a cache does.
#pragma once

#include "timeline/SimpleTrack.h"

class VideoTrack : public SimpleTrack {
 public:
  VideoTrack();
  ~VideoTrack() override;

  const char* GetClassName() const override { return "VideoTrack"; }
  Ptr<VTrack> CreateEmpty() override;
  bool IsOfMediaType(int32_t mediaType) override { return mediaType == 1; }
  int32_t GetMediaType() override { return 1; }
  bool SetupScroller(const SAMPLE64&, int32_t) override { return true; }
  bool ScrollerBufFill(const SAMPLE64&, int32_t, int32_t, bool) override { return true; }
  bool RefreshScroller() override { return false; }
  bool MoveScroller(const SAMPLE64&) override { return false; }
  int32_t SetupCache(const Ptr<VObject>&, bool, bool) override { return 0; }
  int32_t UpdateCache(const Ptr<VObject>&, const SAMPLE64&) override { return 0; }
  void ResetCache(int32_t, int32_t, int32_t, int32_t) override {}
  bool IsCacheBusy() override { return false; }
  void SetMute(bool) override {}
  bool CanMute() override { return false; }
  void SetSolo(bool) override {}
  bool CanSolo() override { return false; }
};
