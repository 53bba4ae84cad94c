// PlaylistMixdown: the playlists of a set of tracks rendered and summed into one mono
// float signal, block after block, for offline renders (the render tool, bounces).
//
// Each block's tracks are filled on several threads at once: one track by one thread,
// into a buffer of its own, through the playlist's own sample fill (gain and EQ
// applied, fades and crossfades rendered by their clips). The tracks are then summed
// in track order, each thread taking a slice of the block, so the mix is the same to
// the bit for any number of threads, and the same as filling and adding the tracks one
// after another. A clip sits on one track, so no clip is ever filled by two threads at
// once; the media under clips serve readers on many threads.
//
// A render request may span several blocks: each track's thread then fills them one
// after another, as a render block by block would, and the threads meet once per
// request rather than once per block.
//
// RenderAll renders a whole span request after request and hands each request's mix
// on in timeline order; the threads fill the tracks of one request while they sum the
// request before and the one before that is handed on, meeting once per request. Its
// mixes are Render's to the bit.
//
// The threads live as long as the mixdown. Render and RenderAll are called by one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/Ptr.h"

class SAMPLE64;
class VPlaylist;

class PlaylistMixdown {
 public:
  static constexpr int kMaxThreads = 16;

  /// `threads` 0: one per processor (at most kMaxThreads). Tracks are filled in blocks
  /// of `blockSamples` samples; one Render takes up to `blocksPerRender` blocks.
  PlaylistMixdown(std::vector<Ptr<VPlaylist>> playlists, int32_t blockSamples, int threads,
                  int32_t blocksPerRender = 1);
  ~PlaylistMixdown();
  PlaylistMixdown(const PlaylistMixdown&) = delete;
  PlaylistMixdown& operator=(const PlaylistMixdown&) = delete;

  /// Mixes the `count` samples (at most GetMaxRender) of every track from `from` into
  /// `mix`. False when a track could not be filled: its part of the mix is silence (as
  /// its fill leaves it) and the other tracks are mixed.
  bool Render(const SAMPLE64& from, int32_t count, float* mix);

  /// Takes a request's mix (`count` samples, in timeline order); false stops the render.
  using Deliver = std::function<bool(float* mix, int32_t count)>;
  /// Renders the `count` samples from `from` in requests of GetMaxRender samples, each
  /// mixed as Render mixes it and handed to `deliver` on one of the threads, one request
  /// at a time. False when a track could not be filled (the render stops after that
  /// request, which is not handed on) or when `deliver` refused a request (`refused`
  /// then says so).
  bool RenderAll(const SAMPLE64& from, int64_t count, const Deliver& deliver, bool* refused = nullptr);

  int GetThreads() const;
  int32_t GetBlockSamples() const { return m_blockSamples; }
  int32_t GetMaxRender() const { return m_maxRender; }

 private:
  class Pool;

  /// Fills track `t`'s part of request `set` ([from, from + count)) block by block.
  bool FillTrack(int set, int t, const SAMPLE64& from, int32_t count);
  /// Sums slice `s` of request `set` (`count` samples) over the tracks, in track order.
  void SumSlice(int set, int s, int32_t count, float* mix);

  std::vector<Ptr<VPlaylist>> m_playlists;
  int32_t m_blockSamples = 0;
  int32_t m_maxRender = 0;
  // One request's samples per track; RenderAll fills the second set while the first
  // is summed.
  std::vector<std::vector<float>> m_fills[2];
  std::unique_ptr<Pool> m_pool;             // null with one thread
};
