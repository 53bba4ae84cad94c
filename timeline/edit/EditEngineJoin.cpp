// Joining the two pieces a split left, and overlapping them for a cross-fade.
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

/// The two pieces meeting at `time` on one track: the clip under the time and the
/// top clip of the edit list that ends there.
struct SplitPieces {
  // Null when there is no clip under the time, no edit list, or no clip ending there.
  Ptr<VClip> earlier;
  Ptr<VClip> later;
};

SplitPieces FindPieces(const Ptr<VTrack>& track, const SAMPLE64& time) {
  SplitPieces pieces;
  // Without a clip under the time the search stops, and both pieces stay null. A filled pair is
  // not yet a split: the callers check that the two differ, and JoinSplit also that they continue
  // one another.
  pieces.later = track->GetTopLayeredClip(time);
  if (!pieces.later) return pieces;
  const int number = int(track->GetTrackNumber());
  // Only decides what is logged; a time inside the clip still returns it.
  if (pieces.later->GetStart() == time || pieces.later->GetEnd() == time) {
    LogMessageW(u"Got a clip %s on track %d", pieces.later->GetName(), number);
  }
  if (const Ptr<EditList> list = track->GetEditList()) pieces.earlier = list->GetTopClipEndingAt(time);
  if (pieces.earlier) LogMessageW(u"Got from clip %s on track %d", pieces.earlier->GetName(), number);
  return pieces;
}

/// Both pieces play on from one another: same media, touching, and the media running
/// on without a gap.
bool Continues(const SplitPieces& pieces) {
  const Ptr<VClip>& a = pieces.earlier;
  const Ptr<VClip>& b = pieces.later;
  if (!a || !b || a.get() == b.get()) return false;
  if (!(a->GetMediaGuid() == b->GetMediaGuid())) return false;
  if (a->GetEnd() != b->GetStart()) return false;
  // Exact, without tolerance: an earlier piece with offset 1000 and duration 500 needs a later one
  // with offset 1500. A piece that was slipped or trimmed after the split fails here.
  return b->GetSourceOffset() == a->GetSourceOffset() + a->GetDuration();
}

}  // namespace

// Joins on each selected track that is not safe, at the given time or, if that is undefined, at
// the current time. The earlier clip object survives and grows over the later one, so its start,
// source offset and name carry on.
bool EditEngine::JoinSplit(const SAMPLE64& requested) {
  const SAMPLE64 time = requested.IsUndefined() ? GetCurrentTime() : requested;
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return false;
  bool joined = false;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (!track || track->IsSafe() || !track->IsSelected()) continue;
    const SplitPieces pieces = FindPieces(track, time);
    if (!Continues(pieces)) continue;
    // Made just before the first change: one undo step covers all tracks, and a call that joins
    // nothing leaves none.
    if (!joined) CreateUndo(310);
    joined = true;
    const Ptr<VClip>& earlier = pieces.earlier;
    const Ptr<VClip>& later = pieces.later;
    // Read before the removal, so the joined clip goes back to the layer it came from.
    const int32_t layer = earlier->GetLayer();
    track->RemoveClip(earlier, false);
    track->RemoveClip(later, false);
    // The pieces touch and their media runs on, so the durations simply add: 500 and 300 give 800.
    // The later clip is off the track by now, but pieces still holds it for this and for its fade.
    earlier->SetDuration(earlier->GetDuration() + later->GetDuration());
    // The joined clip ends where the later piece ended, with that piece's fade-out.
    if (const FadeRecord* fadeOut = later->GetFadeOut()) earlier->SetFadeOut(*fadeOut);
    track->InsertClip(earlier, layer, true, true);
    track->SettleLayers(0);
    track->ResetCache(1, 0, 0, 0);
  }
  if (joined) RequestDisplayUpdate(1, false);
  return joined;
}

// Lets both clips grow into media they do not show: the earlier one past its end, the later one
// before its start, each by at most a second. Unlike JoinSplit it does not ask for the same media
// or for touching edges, only for two different clips.
bool EditEngine::MakeCrossFade(const SAMPLE64& time, bool selectedOnly) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return false;
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return false;
  const SAMPLE64 zero(int64_t(0));
  // One second in whole samples: 48000/1 gives 48000, 48000000/1001 gives 47952. An unset project
  // rate gives 0, which holds both extensions at 0.
  const SAMPLE64 second(m_projectSampleRateDenominator > 0 && m_projectSampleRateNumerator > 0
                            ? int64_t(m_projectSampleRateNumerator / m_projectSampleRateDenominator)
                            : int64_t(0));
  bool made = false;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (!track || track->IsSafe() || (selectedOnly && !track->IsSelected())) continue;
    const SplitPieces pieces = FindPieces(track, time);
    if (!pieces.earlier || !pieces.later || pieces.earlier.get() == pieces.later.get()) continue;
    if (!made) CreateUndo(10019);
    made = true;
    const Ptr<VClip>& earlier = pieces.earlier;
    const Ptr<VClip>& later = pieces.later;
    // What the media still has after the clip's end, held between 0 and one second.
    SAMPLE64 tail = earlier->GetTailLength();
    if (tail < zero) tail = zero;
    if (second < tail) tail = second;
    // The source offset is the media before the clip's start: 20000 samples allow 20000, 96000
    // allow only 48000 at a 48 kHz project rate.
    SAMPLE64 head = later->GetSourceOffset();
    if (head < zero) head = zero;
    if (second < head) head = second;
    const int32_t earlierLayer = earlier->GetLayer();
    const int32_t laterLayer = later->GetLayer();
    track->RemoveClip(earlier, false);
    track->RemoveClip(later, false);
    earlier->SetDuration(earlier->GetDuration() + tail);
    // The end is noted before the start moves, because it must stay put. Start 100000, end 300000
    // and offset 20000 become start 80000, offset 0 and duration 220000, so every sample still
    // plays at its old time.
    const SAMPLE64 end = later->GetEnd();
    later->SetStart(later->GetStart() - head);
    later->SetSourceOffset(later->GetSourceOffset() - head);
    later->SetDuration(end - later->GetStart());
    track->InsertClip(earlier, earlierLayer, true, true);
    // Each clip returns to its own layer; SettleLayers then runs once, with both in place.
    track->InsertClip(later, laterLayer, true, true);
    track->SettleLayers(0);
    track->ResetCache(1, 0, 0, 0);
  }
  if (made) RequestDisplayUpdate(1, false);
  return made;
}

bool EditEngine::MergeTrackClips(const Ptr<VTrack>& source, const Ptr<VTrack>& destination) {
  const Ptr<EditList> from = source ? source->GetEditList() : Ptr<EditList>();
  const Ptr<EditList> to = destination ? destination->GetEditList() : Ptr<EditList>();
  // False only says that a track or its edit list is missing; MergeImportedTracks ignores it and
  // goes on.
  if (!from || !to) return false;
  // On top of the destination's layers, from time 0, without an end limit.
  return to->InsertEditList(from, nullptr, 100000, nullptr, nullptr, nullptr, false, nullptr,
                            destination->GetTrackNumber(), true, SAMPLE64(int64_t(0)));
}

bool EditEngine::MergeImportedTracks(const Ptr<TrackList>& imported) {
  // Indexed by the media type itself, hence the check below that lets only kAudio and kVideo
  // through.
  int32_t counters[2] = {0, 0};  // audio, video
  if (imported) {
    TrackList::Position position;
    for (Ptr<VTrack> track = imported->GetFirst(position); position; track = imported->GetNext(position)) {
      if (!track) continue;
      if (const Ptr<EditList> list = track->GetEditList()) {
        // The imported layers are put in order before their clips are merged into the project's
        // list.
        list->SortAllLayers();
        track->SettleLayers(0);
      }
      const int32_t type = track->GetMediaType();
      if (type != kAudio && type != kVideo) continue;
      // The n-th imported track of a type lands on the n-th track of that type; those
      // beyond the project's tracks are dropped.
      const Ptr<VTrack> destination = GetNthTrackOfType(type, counters[type]++);
      if (!destination) continue;
      MergeTrackClips(track, destination);
      // Once the clips are merged, the playlist is made anew and the cache reset, since both stem
      // from the track as it was.
      destination->CalculatePlaylist();
      destination->ResetCache(1, 0, 0, 0);
    }
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}
