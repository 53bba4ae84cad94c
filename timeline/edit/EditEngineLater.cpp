// Operations whose bodies come with the later parts of the engine (clip walks and
// selection, ranges, clipboard, editing operations, undo, load and save, media). Until
// then each one logs that it is not built yet and answers its failure value.
#include "base/Log.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

bool EditEngine::ExtendClipToTime(const Ptr<VTrack>&, const Ptr<VClip>&, const SAMPLE64&) {
  return NotBuilt("ExtendClipToTime");
}

bool EditEngine::DeselectClipsOutsideRange(bool, const EditRange*) { return NotBuilt("DeselectClipsOutsideRange"); }


bool EditEngine::CopySelectedClips(const SAMPLE64&) { return NotBuilt("CopySelectedClips"); }
bool EditEngine::SelectedClipsToClipboard(const SAMPLE64&, bool, bool, bool, bool) {
  return NotBuilt("SelectedClipsToClipboard");
}

bool EditEngine::OffsetTracks(const SAMPLE64&, const SAMPLE64&) { return NotBuilt("OffsetTracks"); }
bool EditEngine::OffsetRegionOfTrack(const Ptr<VTrack>&, std::map<int32_t, std::vector<Ptr<VClip>>>&,
                                     const SAMPLE64&, const SAMPLE64&) {
  return NotBuilt("OffsetRegionOfTrack");
}
bool EditEngine::SplitRange(bool, bool) { return NotBuilt("SplitRange"); }
bool EditEngine::TrimSelectedClips(const SAMPLE64&) { return NotBuilt("TrimSelectedClips"); }
bool EditEngine::OffsetMediaInSelectedClips(const SAMPLE64&, const SAMPLE64&) {
  return NotBuilt("OffsetMediaInSelectedClips");
}
bool EditEngine::MuteSelectedClips(const SAMPLE64&, int32_t) { return NotBuilt("MuteSelectedClips"); }
bool EditEngine::NudgeSelectedClips(const SAMPLE64&, const SAMPLE64&) { return NotBuilt("NudgeSelectedClips"); }
bool EditEngine::NudgeSyncSelectedClips(const SAMPLE64&, const SAMPLE64&, bool, bool) {
  return NotBuilt("NudgeSyncSelectedClips");
}
bool EditEngine::InsertSpace(const SAMPLE64&, bool) { return NotBuilt("InsertSpace"); }
SAMPLE64 EditEngine::FindNextEventTime(const SAMPLE64&) {
  NotBuilt("FindNextEventTime");
  return SAMPLE64::Undefined();
}
SAMPLE64 EditEngine::FindPrevEventTime(const SAMPLE64&) {
  NotBuilt("FindPrevEventTime");
  return SAMPLE64::Undefined();
}
