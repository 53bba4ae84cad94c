/*
 * Connects a picture track to its frame cache and its on-screen scroller, and measures the clips
 * in its playlist. Cache calls take the pointer set by SetVideoCache and pass the request on, with
 * the current playlist added for set-up and update. Scroller calls go through GetVideoScroller,
 * which yields null for a scroller of another kind. Both helpers may therefore be missing at any
 * time, and the code tests for that on each call.
 */
#include "timeline/model/VideoTrack.h"

#include <algorithm>
#include <cstring>

#include "base/AutoLockCS.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "runtime/VUI.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackScrollers.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {
const DynamicNames g_videoTrackName("VideoTrack", [] { return Ptr<VObject>(new VideoTrack()); });
const DynamicNames g_videoLocatorName("VideoLocator", [] { return Ptr<VObject>(new VideoLocator()); });
}  // namespace

VideoTrack::VideoTrack() { SetName(u"Video"); }

VideoTrack::~VideoTrack() {
  // SetScroller gave the scroller a plain pointer to this track, so it has to be cleared before
  // the track is gone.
  const Ptr<VideoTrackScroller> scroller = GetVideoScroller();
  if (scroller) scroller->SetTrack(nullptr);
}

void VideoTrack::SetVideoCache(const Ptr<VCache>& cache) { m_videoCache = cache; }
Ptr<VCache> VideoTrack::GetVideoCache() const { return m_videoCache; }

Ptr<VTrack> VideoTrack::CreateEmpty() { return Ptr<VTrack>(new VideoTrack()); }

Ptr<VideoTrackScroller> VideoTrack::GetVideoScroller() {
  // The cast gives null both when no scroller is attached and when it isn't a video one, so
  // callers need a single test.
  return Ptr<VideoTrackScroller>(dynamic_cast<VideoTrackScroller*>(m_scroller.get()));
}

void VideoTrack::SetScroller(const Ptr<VTrackScroller>& scroller) {
  m_scroller = scroller;
  // A null scroller detaches and leaves m_shown as it was. Any other scroller marks the track as
  // shown, even one that is not a video scroller and so never learns of the track.
  if (!scroller) return;
  auto* video = dynamic_cast<VideoTrackScroller*>(scroller.get());
  if (video != nullptr) video->SetTrack(this);
  m_shown = 1;
}

// Succeeds without a scroller too: a track that is not drawn has nothing to prepare.
bool VideoTrack::SetupScroller(const SAMPLE64& time, int32_t) {
  const Ptr<VideoTrackScroller> scroller = GetVideoScroller();
  if (scroller) scroller->InitialBufFil(time);
  return true;
}

bool VideoTrack::ScrollerBufFill(const SAMPLE64& time, int32_t, int32_t, bool) {
  const Ptr<VideoTrackScroller> scroller = GetVideoScroller();
  if (scroller) scroller->FillFrames(time);
  return true;
}

int32_t VideoTrack::SetupCache(const Ptr<VObject>& engine, bool force, bool partial) {
  // The local pointer holds the cache for the length of the call, even if SetVideoCache swaps the
  // member meanwhile. The other forwarding methods do the same.
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->Setup(GetPlaylist(), engine, force, partial, 0) : 0;
}

int32_t VideoTrack::UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->Update(GetPlaylist(), engine, position) : 0;
}

void VideoTrack::ResetCache(int32_t, int32_t, int32_t, int32_t) {
  const Ptr<VCache> cache = m_videoCache;
  if (cache) cache->RequestReset();
  // The displays are refreshed whether or not there is a cache to reset.
  UpdateAllDisplays();
}

bool VideoTrack::IsCacheBusy() {
  const Ptr<VCache> cache = m_videoCache;
  return cache && cache->IsBusy();
}

bool VideoTrack::TakeCacheReloaded() {
  const Ptr<VCache> cache = m_videoCache;
  return cache && cache->TakeReloaded();
}

// Without a cache the result is null and *frame is left untouched, so callers should go by the
// returned pointer.
Ptr<VVideoFrameBuffer> VideoTrack::GetCacheFrame(Ptr<VVideoFrameBuffer>* frame, int32_t request) {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->GetFrame(frame, request) : Ptr<VVideoFrameBuffer>();
}

Ptr<VVideoFrameBuffer> VideoTrack::FindCacheFrame(Ptr<VVideoFrameBuffer>* frame, int32_t value) {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->FindFrame(frame, value) : Ptr<VVideoFrameBuffer>();
}

Ptr<VVideoFrameBuffer> VideoTrack::AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t a, int32_t b) {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->AddTimeCodeToFrame(frame, a, b) : Ptr<VVideoFrameBuffer>();
}

Ptr<VVideoFrameBuffer> VideoTrack::GetCacheFrameAt(Ptr<VVideoFrameBuffer>* frame, int32_t index) {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->GetFrameAt(frame, index) : Ptr<VVideoFrameBuffer>();
}

Ptr<VVideoFrameBuffer> VideoTrack::GetCacheHeldFrame(Ptr<VVideoFrameBuffer>* frame) {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->GetHeldFrame(frame) : Ptr<VVideoFrameBuffer>();
}

void VideoTrack::ClearCacheFrameFlags() {
  const Ptr<VCache> cache = m_videoCache;
  if (cache) cache->ClearFrameFlags();
}

void VideoTrack::GetCacheDimensions(int32_t* first, int32_t* second) {
  const Ptr<VCache> cache = m_videoCache;
  // Without a cache neither output is written; callers must set their own starting values.
  if (cache) cache->GetDimensions(first, second);
}

void VideoTrack::GetCacheTextExtent(int32_t* width, int32_t* height) {
  const Ptr<VCache> cache = m_videoCache;
  if (cache) cache->GetTextExtent(width, height);
}

int32_t VideoTrack::GetCacheMode() {
  const Ptr<VCache> cache = m_videoCache;
  return cache ? cache->GetMode() : 0;
}

void VideoTrack::PrepareCacheFrames(int32_t a, int32_t b, const Ptr<VObject>& target) {
  const Ptr<VCache> cache = m_videoCache;
  if (cache) cache->PrepareFrames(a, b, target);
}

void VideoTrack::NotifyCache(int32_t a, int32_t b, int32_t c) {
  const Ptr<VCache> cache = m_videoCache;
  if (cache) cache->Notify(a, b, c);
}

void VideoTrack::SetCacheFlag(uint8_t value) {
  const Ptr<VCache> cache = m_videoCache;
  if (cache) cache->SetFlag(value);
}

bool VideoTrack::GetLargestFrameSize(int32_t* width, int32_t* height) {
  const Ptr<SimplePlaylist> playlist = GetPlaylist();
  if (!playlist) return false;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  {
    // Held for the whole walk, so the playlist can't change under the position. The block ends
    // before the results are handed out, which frees the lock early.
    AutoLockCS hold(*playlist->GetLock());
    VPlaylist::Position position;
    int32_t version = 0;
    // The version filled in by GetFirst goes into each later step and ties the walk to the
    // playlist state it began with.
    for (Ptr<PlaylistClip> entry = playlist->GetFirst(nullptr, &position, &version); entry;
         entry = playlist->GetNextNoWrap(nullptr, &position, version)) {
      const Ptr<VClip>& clip = entry->GetClip();
      if (!clip) continue;
      const char* name = clip->GetClassName();
      // Ten characters take in the terminating zero, so this is an exact match: a name that merely
      // starts with "VideoClip" is rejected.
      if (std::strncmp(name, "VideoClip", 10) != 0) {
        LogMessage("WARNING - a non video clip on a video track. Type = %s", name);
        continue;
      }
      const Ptr<VideoClip> video = PtrCast<VideoClip>(clip);
      const Ptr<VVideoSource> source = video ? video->GetVideoSource() : Ptr<VVideoSource>();
      if (!source) continue;
      // Width and height are maximised apart and may come from different clips: 720x576 and
      // 640x600 give 720x600.
      maxWidth = std::max(maxWidth, source->GetWidth());
      maxHeight = std::max(maxHeight, source->GetHeight());
    }
  }
  // An empty playlist, or one whose clips are all offline, ends here with the outputs unchanged.
  if (maxWidth <= 0 || maxHeight <= 0) return false;
  if (width != nullptr) *width = maxWidth;
  if (height != nullptr) *height = maxHeight;
  return true;
}
