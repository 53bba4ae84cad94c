// What the audio and video tracks need of the scrollers that draw them.
//
// The track view implements these. An audio scroller draws a strip of waveform peak
// values, `GetWidth` values wide at `GetSamplesPerValue` samples a value, filled from
// its backward edge to its forward edge; a video scroller draws frames. The tracks
// only feed them: the set-up gives a scroller its first complete strip, the periodic
// fill appends at whichever edge the play direction needs.
#pragma once

#include <cstdint>

#include "timeline/model/VTrack.h"

/// The waveform scroller of an audio track.
class AudioTrackScroller : public VTrackScroller {
 public:
  /// The number of profile values (columns) the scroller shows.
  virtual int32_t GetWidth() = 0;
  virtual double GetSamplesPerValue() = 0;
  virtual void SetSamplesPerValue(int32_t samplesPerValue) = 0;
  virtual bool IsReady() = 0;
  /// Redraws the title from the scroller's name.
  virtual void DrawTitle() = 0;
  /// First complete fill: `count` values from `start` (values may be null with count 0).
  virtual bool InitialBufFil(const int16_t* values, int32_t count, const SAMPLE64& start,
                             const Ptr<SimplePlaylist>& playlist) = 0;
  /// Appends `count` values, the first at `start`, at the forward edge, or at the
  /// backward edge when `backward`.
  virtual void bufFill(const int16_t* values, int32_t count, const SAMPLE64& start,
                       const Ptr<SimplePlaylist>& playlist, bool backward) = 0;
  virtual bool RedrawFromPlaylist(const Ptr<SimplePlaylist>& playlist) = 0;
  /// The samples still to draw in `direction`; count -1 when the scroller is not ready.
  virtual void GetFillRequest(SAMPLE64* start, int32_t* count, int32_t direction) = 0;
  /// Sets the global scroll direction (SetGlobalScrollDirection) from `direction`.
  virtual void UpdateScrollDirection(int32_t direction) = 0;
  virtual SAMPLE64 GetCurrentTime() = 0;
  virtual void SetCurrentTime(const SAMPLE64& time) = 0;
  /// Scrolls the drawn waveform by a signed number of samples.
  virtual void ScrollBy(int64_t samples) = 0;
  /// The time up to which the strip is filled at its forward edge.
  virtual SAMPLE64 GetForwardEdge() = 0;
  /// The time from which the strip is filled at its backward edge.
  virtual SAMPLE64 GetBackwardEdge() = 0;

  // The clipboard ghost: the picture of what a paste would put on the track.
  /// Where a ghost drawn around `reference` starts, how many peak values it takes (half
  /// the width) and the samples behind each (the samples per pixel, truncated); the
  /// ghost begins a quarter of the width before the reference.
  virtual void GetGhostGeometry(const SAMPLE64& reference, SAMPLE64* start, int32_t* count,
                                int32_t* samplesPerValue) {
    const int32_t width = GetWidth();
    const int32_t spp = static_cast<int32_t>(GetSamplesPerValue());
    *samplesPerValue = spp;
    *count = width / 2;
    *start = reference - SAMPLE64(int64_t(width / 4) * spp);
  }
  /// Shows `count` peak values (copied) as the ghost; false, logged, for no values or
  /// fewer than the ghost needs.
  virtual bool CreateCopySurface(const int16_t* values, int32_t count) {
    (void)values, (void)count;
    return false;
  }
  /// Removes the ghost picture.
  virtual void DestroyCopySurface() {}

  /// The direction every audio scroller scrolls in: -1 backwards, 0 still, +1 forwards.
  static int32_t GetGlobalScrollDirection();
  static void SetGlobalScrollDirection(int32_t direction);
};

/// The frame scroller of a video track.
class VideoTrackScroller : public VTrackScroller {
 public:
  /// The track the scroller draws; null when the track goes away.
  virtual void SetTrack(VTrack* track) = 0;
  /// Sets the scroller up for `time`.
  virtual void InitialBufFil(const SAMPLE64& time) = 0;
  /// Fills the frames due at `time`.
  virtual void FillFrames(const SAMPLE64& time) = 0;
};
