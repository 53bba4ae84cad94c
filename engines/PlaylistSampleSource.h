// PlaylistSampleSource: the playlists of a set of tracks, mixed down as an offline
// render mixes them, played on both channels. Serves the engine without a studio's
// mixer (the play tool, tests).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Ptr.h"
#include "engines/EngineSampleSource.h"

class PlaylistMixdown;
class VPlaylist;

class PlaylistSampleSource : public EngineSampleSource {
 public:
  static constexpr int32_t kBlock = 8192;
  /// `threads` as PlaylistMixdown takes them (0: one per processor).
  PlaylistSampleSource(std::vector<Ptr<VPlaylist>> playlists, int threads);
  /// Track `insertTrack` (0-based) is mixed apart and passed through its insert (the
  /// installed TrackInsertBridge) before it joins the others, as the mixer does.
  PlaylistSampleSource(std::vector<Ptr<VPlaylist>> playlists, int threads, int32_t insertTrack);
  ~PlaylistSampleSource() override;
  const char* GetClassName() const override { return "PlaylistSampleSource"; }
  bool Pull(const SAMPLE64& time, int32_t count, float* left, float* right) override;

 private:
  std::unique_ptr<PlaylistMixdown> m_mixdown;  // none when the insert track is the only one
  std::unique_ptr<PlaylistMixdown> m_insertMixdown;
  std::vector<float> m_insertSamples;
  int32_t m_insertTrack = -1;
};
