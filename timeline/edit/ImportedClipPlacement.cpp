#include "timeline/edit/ImportedClipPlacement.h"

#include <set>

#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

int32_t InsertImportedClips(EditEngine& engine, const std::vector<std::pair<Ptr<VClip>, Ptr<VTrack>>>& clips,
                            int32_t undoType, bool calculatePlaylists) {
  if (clips.empty()) return 0;
  engine.CreateUndo(undoType);
  int32_t placed = 0;
  std::set<VTrack*> touched;
  std::vector<Ptr<VTrack>> tracks;
  // The clips of one track that follow one another are placed in one go, in order.
  std::vector<Ptr<VClip>> run;
  Ptr<VTrack> runTrack;
  const auto placeRun = [&] {
    if (!run.empty()) placed += engine.InsertClipsOntoTrack(run, runTrack, true);
    run.clear();
  };
  for (const auto& [clip, track] : clips) {
    if (!clip || !track) continue;
    if (track.get() != runTrack.get()) {
      placeRun();
      runTrack = track;
    }
    run.push_back(clip);
    if (touched.insert(track.get()).second) tracks.push_back(track);
  }
  placeRun();
  if (calculatePlaylists) {
    for (const Ptr<VTrack>& track : tracks) track->CalculatePlaylist();
  }
  return placed;
}
