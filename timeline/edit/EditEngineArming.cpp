// Track arming through the mixer's record side, re-syncing clips to where their
// material was recorded, and setting the clips' sync points.
//
// Audio track n records from input n, or n - 1 when the first track is the video
// track (which the mixer's video record arms). The clip commands hold the engine lock
// from the first clip to the last, so an action on another thread never changes the
// clips between the walk and the edit.
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kReSyncAction = 126;
constexpr int32_t kSetSyncPointsAction = 132;
constexpr int32_t kDisarm = 0;
constexpr int32_t kArm = 1;
constexpr int32_t kToggle = 2;

/// The clips an edit at `time` applies to, as the clip commands take them.
ClipWalkOptions ClipCommandWalk(const SAMPLE64& time) {
  ClipWalkOptions options;
  options.inside = true;
  options.time = time;
  return options;
}

}  // namespace

void EditEngine::ArmTrack(int32_t number, int32_t mode) {
  AutoLockCS lock(m_lock);
  if (number < 0 || number >= GetTrackCount()) {
    UserWarning(u"Track number out of range for arming.");
    return;
  }
  if (mode != kDisarm && mode != kArm && mode != kToggle) return;
  const Ptr<EditEngineMixer> mixer = m_mixer;
  const bool videoFirst = HasVideoTrack();
  if (videoFirst && number == 0) {
    if (!mixer || !mixer->CanRecordVideo()) {
      UserWarning(u"Engine does not have video record capability.");
      return;
    }
    const bool armed = mixer->IsVideoArmed();
    if (armed && mode != kArm) {
      mixer->DisarmVideoTrack(true);
    } else if (!armed && mode != kDisarm) {
      mixer->ArmVideoTrack(true);
    }
    return;
  }
  if (!mixer) {
    LogMessage("EditEngine::ArmTrack: no mixer to record with");
    return;
  }
  const int32_t input = videoFirst ? number - 1 : number;
  const int32_t armedTrack = mixer->GetTrackRecordChannel(input);
  if (armedTrack != -1 && mode != kArm) {
    mixer->DisarmInput(input);
    if (const Ptr<VTrack> track = GetTrack(armedTrack)) track->SetArmed(false);
  } else if (armedTrack == -1 && mode != kDisarm) {
    mixer->ArmTrack(input, GetTrack(number));
  }
}

void EditEngine::ReSyncClips(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, ClipCommandWalk(time));
  if (clips.empty()) return;
  CreateUndo(kReSyncAction);
  for (const WalkedClip& walked : clips) {
    if (!walked.track) continue;
    const Ptr<VClip>& clip = walked.clip;
    const SAMPLE64 from = clip->GetStart();
    walked.track->RemoveClip(clip, false);
    clip->SetStart(clip->GetOriginTimeAtStart());
    if (!walked.track->InsertClip(clip, clip->GetLayer(), true, true)) {
      // A clip the track will not take where it was recorded stays where it was.
      LogMessageW(u"EditEngine::ReSyncClips: clip at %s could not be moved", from.ToString());
      clip->SetStart(from);
      walked.track->AddClipOnTop(clip, true);
    }
  }
}

void EditEngine::SetSyncPoints(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, ClipCommandWalk(time));
  if (clips.empty()) return;
  CreateUndo(kSetSyncPointsAction);
  for (const WalkedClip& walked : clips) walked.clip->SetSyncPointTime(time);
}
