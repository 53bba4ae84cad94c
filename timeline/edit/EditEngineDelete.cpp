// Deleting the clips an edit applies to: inside the edit range (cut at its ends first)
// or the selection, or only a fade under the play head; rippling edits then close the
// gap on the selected tracks.
#include <exception>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "timeline/edit/ClipWalk.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimplePlaylist.h"
#include "media/audio/SampleProcessing.h"
#include "timeline/model/VClip.h"

namespace {

struct DoomedClip {
  Ptr<VClip> clip;
  Ptr<VTrack> track;
};

bool Within(const SAMPLE64& time, const SAMPLE64& from, const SAMPLE64& to) { return time >= from && time <= to; }

}  // namespace

bool EditEngine::DeleteClips(const SAMPLE64& time, bool fadesOnly) {
  AutoLockCS lock(m_lock);
  FunctionTimer timer("EditEngine::DeleteClips");
  if (!CheckSelectedTracksEditable()) return false;
  if (GetTrackCount() == 0) return false;
  // Only the Insert and Drag edit modes close the gap a delete leaves. A razor-depth
  // delete in Normal mode leaves it open, as the fill from the clipboard does not open
  // one either.
  const bool ripple = m_editMode == 1 || m_editMode == 2;
  EditRange range;
  const bool inRange = GetRange(range, time);
  bool undone = false;
  if (inRange) {
    CreateUndo(63);
    undone = true;
    SplitRange(&range, false, false);
  } else {
    range.start = SAMPLE64(int64_t(0));
    range.end = SAMPLE64(int64_t(0));
  }
  // The walk is taken whole before anything changes under it.
  std::vector<DoomedClip> doomed;
  {
    ClipWalkOptions options;
    options.inside = true;
    options.deselectAfterTrack = true;
    options.time = time;
    options.range = inRange ? &range : nullptr;
    ClipWalk walk(*this, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) doomed.push_back({clip, walk.GetTrack()});
  }
  if (!doomed.empty() && !undone) {
    CreateUndo(63);
    undone = true;
  }
  std::vector<Ptr<VTrack>> touched;
  for (const DoomedClip& entry : doomed) {
    if (!entry.track) continue;
    if (touched.empty() || touched.back().get() != entry.track.get()) touched.push_back(entry.track);
    const Ptr<VClip>& clip = entry.clip;
    if (fadesOnly && !inRange) {
      const SAMPLE64 start = clip->GetStart();
      const SAMPLE64 end = clip->GetEnd();
      // Only a fade of the clip's own counts (not the short soft edit every clip has).
      const bool ownFadeIn = clip->GetFadeIn()->length.GetPtu() != 0;
      const bool ownFadeOut = clip->GetFadeOut()->length.GetPtu() != 0;
      const SAMPLE64 fadeIn = clip->GetFadeInLength();
      const SAMPLE64 fadeOut = clip->GetFadeOutLength();
      if (ownFadeIn && Within(time, start, start + fadeIn)) {
        clip->SetFadeInLength(SAMPLE64(int64_t(0)));
        clip->SetFadeInClip(Ptr<VClip>());
        continue;
      }
      if (ownFadeOut && Within(time, end - fadeOut, end)) {
        clip->SetFadeOutLength(SAMPLE64(int64_t(0)));
        clip->SetFadeOutClip(Ptr<VClip>());
        continue;
      }
    }
    entry.track->RemoveClip(clip, false);
  }
  // Settling rebuilds a track's playlist; the tracks the close-up moves are settled by it.
  for (const Ptr<VTrack>& track : touched) {
    if (!ripple || !track->IsSelected() || track->IsSafe()) track->SettleLayers(0);
  }
  if (ripple) {
    if (!undone) {
      CreateUndo(63);
      undone = true;
    }
    if (!OffsetTracks(range.start, SAMPLE64(int64_t(0)) - (range.end - range.start))) {
      LogMessage("EditEngine::DeleteClips - OffsetTracks returned false, going back to last Undo");
      Undo(1);
      return false;
    }
  }
  if (inRange) SelectClipsToMatchCurrentRange();
  return undone;
}

// Deleting tracks -------------------------------------------------------------------

namespace {

/// Removes `item` from the list; false when it is not there.
bool RemoveFromList(TrackList& list, const Ptr<VTrack>& item) {
  TrackList::Position position;
  for (Ptr<VTrack> track = list.GetFirst(position); position; track = list.GetNext(position)) {
    if (track.get() == item.get()) return list.RemoveItem(position);
  }
  return false;
}

}  // namespace

bool EditEngine::ReleaseTrackFromMixer(const Ptr<VTrack>& track) {
  if (!m_mixer) return true;
  // Asked before anything of the project changes: a track the mixer cannot let go of
  // stays where it is.
  try {
    m_mixer->RemoveTrack(track);
    return true;
  } catch (const VException& record) {
    ReportNonFatalException(record);
    LogMessageW(u"EditEngine - the mixer did not let go of track %d: %s", int(track->GetTrackNumber()),
                record.GetMessage());
  } catch (const std::exception& error) {
    LogMessage("EditEngine - the mixer did not let go of track %d: %s", int(track->GetTrackNumber()), error.what());
  }
  UserMessage(u"The track cannot be deleted: the mixer could not remove it.");
  return false;
}

void EditEngine::RemoveTrackFromProject(const Ptr<VTrack>& track) {
  EditProject& project = Current();
  const int32_t type = track->IsOfMediaType(kVideo) ? kVideo : kAudio;
  const int32_t channel = track->GetChannel();
  const int32_t index = track->GetTrackNumber();
  RemoveFromList(*project.displayedTracks, track);
  RemoveFromList(*project.tracks, track);
  // The display set names tracks by their number within the type: the later ones of
  // the type move up by one.
  const std::vector<OrderedMediaTrackSet::Entry> entries = project.displaySet.GetEntries();
  project.displaySet.Clear();
  for (const OrderedMediaTrackSet::Entry& entry : entries) {
    if (entry.mediaType == type && entry.track == channel) continue;
    project.displaySet.Add(entry.mediaType,
                           entry.mediaType == type && entry.track > channel ? entry.track - 1 : entry.track);
  }
  if (track->GetGroupTrack()) track->SetGroupTrack(Ptr<GroupTrack>());
  if (project.currentTrack == index) {
    SetCurrentTrack(-1);
  } else if (project.currentTrack > index) {
    SetCurrentTrack(project.currentTrack - 1);
  }
  {
    AutoLockCS selection(m_trackSelectStatesLock);
    if (index >= 0 && index < static_cast<int32_t>(m_trackSelectStates.size())) {
      m_trackSelectStates.erase(m_trackSelectStates.begin() + index);
    }
  }
  if (m_destinationTrack > index) --m_destinationTrack;
  RenumberTracks();
  if (m_destinationTrack >= GetTrackCount()) m_destinationTrack = GetTrackCount() > 0 ? GetTrackCount() - 1 : 0;
  project.storedDestinationTrack = m_destinationTrack;
  ForEachTrack([this](const Ptr<VTrack>& t) { StampClipsWithTrackIndex(t); });
  ResetAllTrackCaches();
  SyncTrackSelection(true);
  SyncTrackSafe();
  ClearClipboard();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

bool EditEngine::DeleteTrack(int32_t number) {
  AutoLockCS lock(m_lock);
  if (Current().readOnly) {
    UserWarning(u"Read only project. Cant Delete track");
    return false;
  }
  int32_t index = -1;
  const Ptr<VTrack> track = GetNthTrackOfType(kAllMedia, number, index);
  if (!track) {
    LogMessage("The track number (%d) is out of range", number);
    return false;
  }
  if (track->IsFolded()) {
    UserMessage(u"Cannot delete folded group tracks.");
    return false;
  }
  if (!ReleaseTrackFromMixer(track)) return false;
  CreateUndo(161);
  RemoveTrackFromProject(track);
  return true;
}

bool EditEngine::DeleteDisplayedTrack(int32_t row) {
  AutoLockCS lock(m_lock);
  if (row < 0 || row >= GetDisplayedTrackCount()) {
    LogMessage("The track number (%d) is out of range", row);
    return false;
  }
  const Ptr<VTrack> track = GetDisplayedTrack(row);
  if (!track) return false;
  if (track->IsFolded()) {
    UserMessage(u"Cannot delete folded group tracks.");
    return false;
  }
  if (!ReleaseTrackFromMixer(track)) return false;
  CreateUndo(160);
  RemoveTrackFromProject(track);
  return true;
}
