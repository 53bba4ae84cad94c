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
// The threads live as long as the mixdown. Render is called by one thread at a time.
#pragma once

#include <cstdint>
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

  int GetThreads() const;
  int32_t GetBlockSamples() const { return m_blockSamples; }
  int32_t GetMaxRender() const { return m_maxRender; }

 private:
  class Pool;

  std::vector<Ptr<VPlaylist>> m_playlists;
  int32_t m_blockSamples = 0;
  int32_t m_maxRender = 0;
  std::vector<std::vector<float>> m_fills;  // one request's samples per track
  std::unique_ptr<Pool> m_pool;             // null with one thread
};
