// AudioTrack: the track that plays sound.
//
// Its class name is "SimpleTrack": archives that store simple tracks load audio
// tracks. On top of SimpleTrack it owns the track's audio cache, through which the
// engine and the mixer read the track's rendered samples ahead of the play head, and
// it feeds the track's waveform scroller: from the cache samples when the view is
// zoomed in (at most 330 samples a value), from the media's level profiles through
// the playlist when zoomed out.
//
// The edit engine gives every audio track its cache (SetCache) when it adds the track
// or loads a project, before the cache threads see the track. A track made by the
// class registry or by CreateEmpty has none until then: every cache operation answers
// 0 (false) and the scroller is never filled.
//
// The engine handed to SetupCache and UpdateCache is the play engine, which answers
// the cache's questions through AudioCacheEngine; any other object is refused (0).
//
// Thread use: ScrollerBufFill runs on the display thread and the cache and scroller
// threads; two fills of one track never overlap (the second returns at once).
#pragma once

#include "timeline/model/SimpleTrack.h"

class AudioCache;
class AudioCacheReader;
class AudioTrackScroller;

class AudioTrack : public SimpleTrack {
 public:
  /// Zoomed-in views (at most this many samples a value) draw from the cache.
  static constexpr int32_t kCacheDrawLimit = 330;

  AudioTrack();
  explicit AudioTrack(const Ptr<AudioCache>& cache);
  ~AudioTrack() override;

  const char* GetClassName() const override { return "SimpleTrack"; }
  Ptr<VTrack> CreateEmpty() override;
  bool SetupScroller(const SAMPLE64& time, int32_t direction) override;
  bool ScrollerBufFill(const SAMPLE64& time, int32_t bytesPerSample, int32_t direction, bool updateDirection) override;
  bool RefreshScroller() override;
  bool MoveScroller(const SAMPLE64& time) override;
  int32_t SetupCache(const Ptr<VObject>& engine, bool force, bool partial) override;
  int32_t UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) override;
  bool GetCachedSamples(void* buffer, const SAMPLE64& time, int32_t count, SAMPLE64* outTime,
                        int32_t* outCount) override;
  void ResetCache(int32_t status, int32_t a, int32_t b, int32_t c) override;
  bool IsCacheBusy() override;
  bool TakeCacheReloaded() override;

  /// Hands the cache's samples of [time, time + count) to `reader` where they lie in its
  /// ring (AudioCache::ReadSamples); false when the cache does not hold the whole span.
  bool ReadCachedSamples(const SAMPLE64& time, int32_t count, AudioCacheReader& reader);
  /// Asks the processor ahead for what ReadCachedSamples will touch: the cache's own
  /// fields (`samples` false) or the samples of the span (true).
  void PrefetchCache(const SAMPLE64& time, int32_t count, bool samples);

  /// Replaces the cache, releasing the former one.
  void SetCache(const Ptr<AudioCache>& cache);
  Ptr<AudioCache> GetCache() const;

 private:
  /// The scroller as an audio scroller, or null.
  Ptr<AudioTrackScroller> GetAudioScroller();
  bool FillScroller(AudioTrackScroller& scroller, AudioCache& cache, const SAMPLE64& time, int32_t bytesPerSample,
                    int32_t direction, bool updateDirection);

  Ptr<AudioCache> m_cache;
};
