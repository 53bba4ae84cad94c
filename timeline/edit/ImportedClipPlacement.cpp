#include "timeline/edit/ImportedClipPlacement.h"

#include <set>

#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

int32_t InsertImportedClips(EditEngine& engine, const std::vector<std::pair<Ptr<VClip>, Ptr<VTrack>>>& clips,
                            int32_t undoType) {
  if (clips.empty()) return 0;
  engine.CreateUndo(undoType);
  int32_t placed = 0;
  std::set<VTrack*> touched;
  std::vector<Ptr<VTrack>> tracks;
  for (const auto& [clip, track] : clips) {
    if (!clip || !track) continue;
    if (engine.InsertClipOntoTrack(clip, track, false, false, false, true)) ++placed;
    if (touched.insert(track.get()).second) tracks.push_back(track);
  }
  for (const Ptr<VTrack>& track : tracks) track->CalculatePlaylist();
  return placed;
}
