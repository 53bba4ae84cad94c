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

  /// `threads` 0: one per processor (at most kMaxThreads). Blocks hold at most
  /// `blockSamples` samples.
  PlaylistMixdown(std::vector<Ptr<VPlaylist>> playlists, int32_t blockSamples, int threads);
  ~PlaylistMixdown();
  PlaylistMixdown(const PlaylistMixdown&) = delete;
  PlaylistMixdown& operator=(const PlaylistMixdown&) = delete;

  /// Mixes the `count` samples (at most the block) of every track from `from` into
  /// `mix`. False when a track could not be filled: its part of the mix is silence (as
  /// its fill leaves it) and the other tracks are mixed.
  bool Render(const SAMPLE64& from, int32_t count, float* mix);

  int GetThreads() const;
  int32_t GetBlockSamples() const { return m_blockSamples; }

 private:
  class Pool;

  std::vector<Ptr<VPlaylist>> m_playlists;
  int32_t m_blockSamples = 0;
  std::vector<std::vector<float>> m_fills;  // one block per track
  std::unique_ptr<Pool> m_pool;             // null with one thread
};
