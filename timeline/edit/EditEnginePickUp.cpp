// Mouse pick-up and drop of clips: the track view grabs a clip, carries it with the
// pointer and puts it down on another place, track or layer; the engine holds the
// carried clip and does the edits. A selected or linked clip is not carried alone: the
// selection goes to the clipboard and the view carries that.
//
// One undo point, made at the pick-up, covers the whole move. A clip taken out of its
// track and refused at the drop (a safe track) goes back where it came from.
#include <cstring>

#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kSetTrackSelectionAction = 40;
constexpr int32_t kPickUpUndo = 10012;
constexpr int32_t kPickUpCopyUndo = 10013;

[[noreturn]] void ThrowTrackOutOfRange(int32_t row) {
  ORVIX_THROW_NONFATAL(u"The track number (%d) is out of range", row);
}

bool IsLinked(const Ptr<VClip>& clip) {
  if (std::strcmp(clip->GetClassName(), "GroupClip") == 0) {
    const GroupClip* group = dynamic_cast<const GroupClip*>(clip.get());
    return group != nullptr && static_cast<bool>(group->GetMasterGroup());
  }
  return clip->GetLinkGroup() != 0;
}

}  // namespace

Ptr<VClip> EditEngine::FindClipToPickUp(const Ptr<VTrack>& track, int32_t& layer, const SAMPLE64& time) {
  if (GetShowLayerInformation() && layer != -1) return track->GetClipAtTime(time, layer);
  const Ptr<VClip> clip = track->GetTopLayeredClip(time);
  if (clip) layer = clip->GetLayer();
  return clip;
}

void EditEngine::PlacePickedUpClip(const ClipDropPosition* drop, bool trim, const SAMPLE64& time) {
  const Ptr<VClip> clip = m_pickedUpClip;
  if (!clip) return;
  if (drop == nullptr) {
    m_grabOffset = time - clip->GetStart();
    return;
  }
  if (trim) {
    // The part before the pointer is cut away; the rest starts at the drop time.
    const SAMPLE64 cut = time - clip->GetStart();
    const SAMPLE64 duration = clip->GetDuration();
    clip->SetSourceOffset(clip->GetSourceOffset() + cut);
    clip->SetStart(drop->time);
    clip->SetDuration(duration - cut);
  } else {
    clip->SetStart(clip->GetStart() + (drop->time - time));
  }
  clip->SetTrackIndex(drop->trackIndex);
  clip->SetLayer(static_cast<int16_t>(drop->layer));
  m_grabOffset = drop->time - clip->GetStart();
}

bool EditEngine::PickUpClip(int32_t row, int32_t& layer, bool trim, bool& asClipboard, const ClipDropPosition* drop,
                            SAMPLE64* clipEnd, SAMPLE64* clipStart, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  asClipboard = false;
  const int32_t rows = GetDisplayedTrackCount();
  if (rows == 0) return false;
  if (row < 0 || row >= rows) ThrowTrackOutOfRange(row);
  const Ptr<VTrack> track = GetDisplayedTrack(row);
  if (!track) return false;
  if (track->IsSafe()) {
    UserWarning(u"Track is safe");
    return false;
  }
  if (!IsRangeAllowed()) DeselectAllClips();
  const Ptr<VClip> clip = FindClipToPickUp(track, layer, time);
  if (!clip) return false;
  m_pickedUpClip = clip;
  m_pickUpOrigin = PickUpOrigin();

  const int32_t index = DisplayedTrackToTrackIndex(row);
  if (!track->IsSelected()) Actions::GetInstance().DoActionWithInts(kSetTrackSelectionAction, index, 1);
  SetCurrentTrack(index);
  if (clipStart != nullptr) *clipStart = clip->GetStart();
  if (clipEnd != nullptr) *clipEnd = clip->GetEnd();

  bool selected = IsClipInSelectedList(track, clip);
  const bool linked = IsLinked(clip);
  if (!selected) {
    DeselectAllClips();
    SetRangeOn(0, false);
    if (linked) {
      ToggleClipSelection(row, layer, false, time);
      selected = true;
    }
  }
  CreateUndo(kPickUpUndo);

  if (selected) {
    m_pickedUpClip.Release();
    SelectedClipsToClipboard(time, false, 0, false);
    asClipboard = true;
    return true;
  }
  m_pickUpOrigin.track = track;
  m_pickUpOrigin.start = clip->GetStart();
  m_pickUpOrigin.duration = clip->GetDuration();
  m_pickUpOrigin.sourceOffset = clip->GetSourceOffset();
  m_pickUpOrigin.layer = clip->GetLayer();
  m_pickUpOrigin.trackIndex = clip->GetTrackIndex();
  track->RemoveClip(clip, true);
  PlacePickedUpClip(drop, trim, time);
  return true;
}

bool EditEngine::PickUpClipCopy(int32_t row, int32_t& layer, bool trim, const ClipDropPosition* drop,
                                const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  const int32_t rows = GetDisplayedTrackCount();
  if (rows == 0) return false;
  if (row < 0 || row >= rows) ThrowTrackOutOfRange(row);
  const Ptr<VTrack> track = GetDisplayedTrack(row);
  if (!track) return false;
  const Ptr<VClip> clip = FindClipToPickUp(track, layer, time);
  if (!clip) return false;
  const Ptr<VClip> copy = clip->Clone();
  if (!copy) return false;
  CreateUndo(kPickUpCopyUndo);
  m_pickedUpClip = copy;
  m_pickUpOrigin = PickUpOrigin();
  PlacePickedUpClip(drop, trim, time);
  return true;
}

Ptr<VClip> EditEngine::GetPickedUpClip() {
  AutoLockCS lock(m_lock);
  return m_pickedUpClip;
}

bool EditEngine::MovePickedUpClip(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (m_pickedUpClip) m_pickedUpClip->SetStart(time - m_grabOffset);
  return true;
}

bool EditEngine::DropPickedUpClip(int32_t row, int32_t layer, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (row < 0 || row >= GetDisplayedTrackCount()) ThrowTrackOutOfRange(row);
  const Ptr<VClip> clip = m_pickedUpClip;
  if (!clip) return false;
  clip->SetStart(time - m_grabOffset);
  const Ptr<VTrack> track = GetDisplayedTrack(row);
  if (!track) return false;
  if (track->IsSafe()) {
    UserWarning(u"Track is safe");
    // A clip taken out of its track goes back there as it was; a copy goes nowhere.
    const PickUpOrigin origin = m_pickUpOrigin;
    m_pickedUpClip.Release();
    m_pickUpOrigin = PickUpOrigin();
    if (origin.track) {
      clip->SetStart(origin.start);
      clip->SetSourceOffset(origin.sourceOffset);
      clip->SetDuration(origin.duration);
      clip->SetTrackIndex(origin.trackIndex);
      clip->SetLayer(static_cast<int16_t>(origin.layer));
      if (!origin.track->InsertClip(clip, origin.layer, true, true)) {
        LogMessageW(u"EditEngine::DropPickedUpClip - clip %s could not go back to its track", clip->GetName());
      }
    }
    return false;
  }
  const bool inserted = track->InsertClip(clip, layer, true, true);
  m_pickedUpClip.Release();
  m_pickUpOrigin = PickUpOrigin();
  return inserted;
}

bool EditEngine::IsPickedUpClipVideo() {
  AutoLockCS lock(m_lock);
  return m_pickedUpClip && std::strcmp(m_pickedUpClip->GetClassName(), "VideoClip") == 0;
}

void EditEngine::ReleasePickedUpClip() {
  AutoLockCS lock(m_lock);
  m_pickedUpClip.Release();
  m_pickUpOrigin = PickUpOrigin();
}

bool EditEngine::IsClipInSelectedList(const Ptr<VTrack>& track, const Ptr<VClip>& clip) {
  if (!track || !clip) return false;
  const Ptr<ClipList> selected = track->GetSelectedClips();
  if (!selected) return false;
  ClipList::Position position;
  for (Ptr<VClip> c = selected->GetFirst(position); position; c = selected->GetNext(position)) {
    if (c.get() == clip.get()) return true;
  }
  return false;
}
