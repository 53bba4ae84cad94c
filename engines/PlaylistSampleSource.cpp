#include "engines/PlaylistSampleSource.h"

#include <algorithm>

#include "runtime/Sample64.h"
#include "timeline/model/PlaylistMixdown.h"
#include "timeline/model/VClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

PlaylistSampleSource::PlaylistSampleSource(std::vector<Ptr<VPlaylist>> playlists, int threads)
    : m_mixdown(std::make_unique<PlaylistMixdown>(std::move(playlists), kBlock, threads)) {}

PlaylistSampleSource::~PlaylistSampleSource() = default;

bool PlaylistSampleSource::Pull(const SAMPLE64& time, int32_t count, float* left, float* right) {
  bool ok = true;
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(count - done, kBlock);
    if (!m_mixdown->Render(time + done, n, left + done)) ok = false;
    done += n;
  }
  std::copy_n(left, count, right);
  return ok;
}
