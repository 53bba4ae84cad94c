// The clipboard ghost: each clipboard edit list rendered as a row of peak values and
// shown by the waveform scroller of the audio track a paste would put it on.
#include <algorithm>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/audio/Profiler.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackScrollers.h"

namespace {

// Clipboard lists are paired with tracks from the destination track downwards; each pair's peaks
// sit in the m_ghostBuffers slot with the track's own index, and the scroller draws from that
// slot. A slot is rendered only when it is empty, so emptying it is what makes the next build
// render afresh. Freeing and building both hold the engine lock; rendering takes none itself and
// runs inside the build's lock, where it also sets m_ghostPointCount, the one point count shared
// by the slots.
constexpr int32_t kRenderBlock = 40000;  // samples rendered at a time

AudioTrackScroller* ScrollerOf(const Ptr<VTrack>& track) {
  if (!track->HasScroller()) return nullptr;
  return dynamic_cast<AudioTrackScroller*>(track->GetScroller().get());
}

}  // namespace

void EditEngine::FreeClipboardGhostBuffers() {
  AutoLockCS lock(m_lock);
  int32_t i = 0;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  // The index i advances for tracks of other media types too, so that slot i stays the slot of
  // track i, as in the build.
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position), ++i) {
    if (!track->IsOfMediaType(kAudio)) continue;
    // The scroller was handed a bare pointer into this slot, so its surface goes first and the
    // samples after it.
    if (AudioTrackScroller* scroller = ScrollerOf(track)) scroller->DestroyCopySurface();
    if (i < static_cast<int32_t>(m_ghostBuffers.size())) m_ghostBuffers[i].clear();
  }
}

void EditEngine::BuildClipboardGhost() {
  AutoLockCS lock(m_lock);
  if (!IsClipboardGhostOn()) return;
  std::vector<Ptr<VTrack>> tracks;
  {
    const Ptr<TrackList> list = Current().tracks;
    TrackList::Position position;
    for (Ptr<VTrack> track = list->GetFirst(position); position; track = list->GetNext(position)) {
      tracks.push_back(track);
    }
  }
  std::vector<Ptr<EditList>> lists;
  {
    VList<Ptr<EditList>>::Position position;
    for (Ptr<EditList> list = m_clipboard.GetFirst(position); position; list = m_clipboard.GetNext(position)) {
      lists.push_back(list);
    }
  }
  const int32_t destination = std::max(m_destinationTrack, 0);
  if (static_cast<int32_t>(m_ghostBuffers.size()) < static_cast<int32_t>(tracks.size())) {
    m_ghostBuffers.resize(tracks.size());
  }
  for (int32_t i = 0; i < destination && i < static_cast<int32_t>(tracks.size()); ++i) {
    if (AudioTrackScroller* scroller = ScrollerOf(tracks[i])) scroller->DestroyCopySurface();
    m_ghostBuffers[i].clear();
  }
  std::size_t next = 0;
  while (next < lists.size() && (!lists[next] || lists[next]->IsEmpty())) ++next;  // leading empty lists
  int32_t i = destination;
  for (; i < static_cast<int32_t>(tracks.size()) && next < lists.size(); ++i, ++next) {
    const Ptr<VTrack>& track = tracks[i];
    AudioTrackScroller* scroller = track->IsOfMediaType(kAudio) ? ScrollerOf(track) : nullptr;
    if (scroller == nullptr) continue;  // the list is used up all the same
    scroller->DestroyCopySurface();
    if (!lists[next] || lists[next]->IsEmpty()) {
      m_ghostBuffers[i].clear();
      continue;
    }
    if (m_ghostBuffers[i].empty()) m_ghostBuffers[i] = RenderClipboardGhostBuffer(track, lists[next], m_clipboardOffset);
    scroller->CreateCopySurface(m_ghostBuffers[i].data(), m_ghostPointCount);
  }
  for (; i < static_cast<int32_t>(tracks.size()); ++i) {
    if (AudioTrackScroller* scroller = ScrollerOf(tracks[i])) scroller->DestroyCopySurface();
  }
}

std::vector<int16_t> EditEngine::RenderClipboardGhostBuffer(const Ptr<VTrack>& track, const Ptr<EditList>& list,
                                                             const SAMPLE64& time) {
  AudioTrackScroller* scroller = ScrollerOf(track);
  if (scroller == nullptr || !list) return {};
  SAMPLE64 start;
  int32_t count = 0;
  int32_t spp = 0;
  scroller->GetGhostGeometry(time, &start, &count, &spp);
  if (count <= 0 || spp <= 0) return {};
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  std::vector<int16_t> peaks(static_cast<std::size_t>(count) + 100, 0);
  std::vector<int16_t> work(kRenderBlock);
  // Widened before the multiplication, since points times samples per point can pass the 32-bit
  // range on a long view.
  int64_t remaining = int64_t(count) * spp;
  SAMPLE64 position = start;
  int32_t written = 0;
  int16_t carried = 0;
  int32_t phase = 0;
  while (remaining > 0 && written < count + 100) {
    const int32_t c = static_cast<int32_t>(std::min<int64_t>(remaining, kRenderBlock));
    // The work buffer is reused, so without this any stretch the playlist leaves unwritten would
    // show the previous block's samples.
    std::fill(work.begin(), work.begin() + c, int16_t(0));
    playlist->FillBufferWithSamples(work.data(), position, c, 2, false, false, false);
    // A block need not end on a point boundary: at 256 samples per point, 40000 samples make 156
    // points and leave 64 samples over. The phase handed back by one call therefore goes into the
    // next, and written moves on by the points returned.
    written += profiles::ComputePeakProfile16(spp, carried, work.data(), peaks.data() + written, c, phase, false,
                                              &phase);
    position += SAMPLE64(int64_t(c));
    remaining -= c;
  }
  m_ghostPointCount = count;
  return peaks;
}
