#include "engines/PlaylistSampleSource.h"

#include <algorithm>

#include "mixer/MixerInterfaces.h"
#include "runtime/Sample64.h"
#include "timeline/model/PlaylistMixdown.h"
#include "timeline/model/VClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

PlaylistSampleSource::PlaylistSampleSource(std::vector<Ptr<VPlaylist>> playlists, int threads)
    : m_mixdown(std::make_unique<PlaylistMixdown>(std::move(playlists), kBlock, threads)) {}

PlaylistSampleSource::PlaylistSampleSource(std::vector<Ptr<VPlaylist>> playlists, int threads, int32_t insertTrack) {
  if (insertTrack < 0 || size_t(insertTrack) >= playlists.size()) {
    m_mixdown = std::make_unique<PlaylistMixdown>(std::move(playlists), kBlock, threads);
    return;
  }
  m_insertTrack = insertTrack;
  std::vector<Ptr<VPlaylist>> alone{playlists[size_t(insertTrack)]};
  playlists.erase(playlists.begin() + insertTrack);
  m_insertMixdown = std::make_unique<PlaylistMixdown>(std::move(alone), kBlock, threads);
  if (!playlists.empty()) m_mixdown = std::make_unique<PlaylistMixdown>(std::move(playlists), kBlock, threads);
  m_insertSamples.assign(kBlock, 0.0f);
}

PlaylistSampleSource::~PlaylistSampleSource() = default;

bool PlaylistSampleSource::Pull(const SAMPLE64& time, int32_t count, float* left, float* right) {
  bool ok = true;
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(count - done, kBlock);
    if (m_mixdown) {
      if (!m_mixdown->Render(time + done, n, left + done)) ok = false;
    } else {
      std::fill_n(left + done, n, 0.0f);
    }
    if (m_insertMixdown) {
      float* track = m_insertSamples.data();
      // Read ahead by the insert's latency, as the mixer reads such a track.
      TrackInsertBridge* bridge = TrackInsertBridge::GetInstance();
      const int32_t ahead = bridge != nullptr ? bridge->GetInsertDelay(m_insertTrack) : 0;
      if (!m_insertMixdown->Render(time + done + ahead, n, track)) ok = false;
      if (bridge != nullptr) bridge->ProcessTrackInsert(m_insertTrack, track, n, 4);
      for (int32_t i = 0; i < n; ++i) left[done + i] += track[i];
    }
    done += n;
  }
  std::copy_n(left, count, right);
  return ok;
}
