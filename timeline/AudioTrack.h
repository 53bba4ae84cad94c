// AudioTrack: the track that plays sound.
//
// Its class name is "SimpleTrack": archives that store simple tracks load audio
// tracks. The per-track audio cache and the waveform scroller feed attach here; until
// the cache is given (SetCache by the edit engine) every cache and scroller operation
// answers as a track without a cache does (0, false).
#pragma once

#include "timeline/SimpleTrack.h"

class AudioTrack : public SimpleTrack {
 public:
  AudioTrack();
  ~AudioTrack() override;

  const char* GetClassName() const override { return "SimpleTrack"; }
  Ptr<VTrack> CreateEmpty() override;
  bool SetupScroller(const SAMPLE64& time, int32_t direction) override;
  bool ScrollerBufFill(const SAMPLE64& time, int32_t bytesPerSample, int32_t direction, bool updateDirection) override;
  bool RefreshScroller() override;
  bool MoveScroller(const SAMPLE64& time) override;
  int32_t SetupCache(const Ptr<VObject>& engine, bool force, bool partial) override;
  int32_t UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) override;
  void ResetCache(int32_t status, int32_t a, int32_t b, int32_t c) override;
  bool IsCacheBusy() override;
};
