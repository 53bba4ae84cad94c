// Edits that move clips without cutting them: spacing the selected clips out on a
// grid, rotating and popping layers, taking every clip from a time on as a track's
// selection; and the project's extent.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "media/store/VContext.h"
#include "base/Log.h"
#include "base/VException.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kAboveEveryLayer = 100000;

ClipWalkOptions SpacingWalk(const SAMPLE64& time) {
  ClipWalkOptions options;
  options.inside = true;
  options.time = time;
  return options;
}

SAMPLE64 ToNearestFrame(const SAMPLE64& time) { return SAMPLE64(time.ToNearestFrame()); }

}  // namespace

bool EditEngine::SpaceSelectedClips(const SAMPLE64& time) {
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return false;
    ClipWalk walk(*this, SpacingWalk(time));
    if (!walk.First()) {
      UserMessage(u"No clips selected");
      return false;
    }
  }
  // The question is asked with the engine lock released, so that other threads' edits
  // go on while the user answers; the clips are looked up again afterwards.
  SAMPLE64 spacing(int64_t(0));
  bool flag = false;
  bool asked = false;
  if (!GetUserTime(u"Specify spacing", &spacing, &flag, 0, 0, &asked)) return false;
  return SpaceSelectedClips(time, spacing);
}

bool EditEngine::SpaceSelectedClips(const SAMPLE64& time, const SAMPLE64& given) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return false;
  std::vector<WalkedClip> clips = GatherClipWalk(*this, SpacingWalk(time));
  if (clips.empty()) {
    UserMessage(u"No clips selected");
    return false;
  }
  SAMPLE64 earliest = clips.front().clip->GetStart();
  bool video = false;
  for (const WalkedClip& entry : clips) {
    if (entry.clip->GetStart() < earliest) earliest = entry.clip->GetStart();
    if (entry.clip->GetClipType() == kClipTypeVideo) video = true;
  }
  SAMPLE64 spacing = given;
  if (video) {
    earliest = ToNearestFrame(earliest);
    spacing = ToNearestFrame(spacing);
  }
  // A grid without a positive step has no next point.
  if (spacing.IsUndefined() || std::llround(spacing.GetSamples()) <= 0 || spacing.GetSamples() > 43200.0 * 48000.0) {
    UserWarning(u"The spacing must be greater than zero");
    return false;
  }
  CreateUndo(204);
  for (const WalkedClip& entry : clips) {
    if (!entry.track) continue;
    entry.track->RemoveClip(entry.clip, false);
    entry.clip->SetTrackIndex(entry.track->GetTrackNumber());
  }
  const int64_t step = std::llround(spacing.GetSamples());
  int32_t previousIndex = -1;
  Ptr<VTrack> current;
  int64_t next = 0;
  const int64_t first = std::llround(earliest.GetSamples());
  for (const WalkedClip& entry : clips) {
    const Ptr<VClip>& clip = entry.clip;
    const int32_t index = clip->GetTrackIndex();
    if (index != previousIndex) next = first;
    clip->SetStart(SAMPLE64(next));
    const int64_t end = next + std::llround(clip->GetDuration().GetSamples());
    if (!current || current->GetTrackNumber() != index) {
      current = GetTrack(index);
      const int32_t media = clip->GetClipType() == kClipTypeVideo ? kVideo : kAudio;
      if (!current || !current->IsOfMediaType(media)) current = GetNthTrackOfType(media, 0);
    }
    if (current) current->InsertClip(clip, clip->GetLayer(), true, true);
    previousIndex = clip->GetTrackIndex();
    next += step;
    if (next < end) next += ((end - next + step - 1) / step) * step;
  }
  return true;
}

void EditEngine::SelectClipsFromTime(const Ptr<VTrack>& track, const SAMPLE64& time) {
  if (!track) ORVIX_THROW_NONFATAL(u"NULL track was used in Drag Mode");
  const Ptr<EditList> list = track->GetEditList();
  if (!list || time.IsUndefined()) return;
  track->ClearSelectedClips();
  std::vector<Ptr<VClip>> later;
  {
    AutoLockCS listLock(list->GetLock());
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      const Ptr<EditList::Layer> row = list->GetLayer(layer);
      if (!row) continue;
      EditList::Layer::Position at;
      for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) {
        clip->SetSelected(false);
        if (clip->GetStart() >= time) later.push_back(clip);
      }
    }
  }
  const Ptr<ClipList> selected = track->GetSelectedClips();
  for (const Ptr<VClip>& clip : later) {
    clip->SetSelected(true);
    selected->AddTail(clip);
  }
}

bool EditEngine::Rotate(const SAMPLE64& time, bool backwards) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  CreateUndo(99);
  int32_t oldDepth = 0;
  SetEditDepth(0, true, &oldDepth);
  if (!backwards) {
    ClipWalkOptions options;
    options.inside = true;
    options.deselectAfterTrack = true;
    options.forceTime = true;
    options.time = time;
    for (const WalkedClip& entry : GatherClipWalk(*this, options)) {
      if (!entry.track) continue;
      entry.track->RemoveClip(entry.clip, false);
      entry.track->InsertClip(entry.clip, 0, true, true);
    }
  } else {
    const int32_t count = GetTrackCount();
    for (int32_t i = 0; i < count; ++i) {
      const Ptr<VTrack> track = GetTrack(i);
      const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
      if (!list || !track->IsSelected()) continue;
      const Ptr<VClip> bottom = list->GetClipAtTime(0, time);
      if (!bottom) continue;
      track->RemoveClip(bottom, true);
      track->InsertClip(bottom, kAboveEveryLayer, true, true);
    }
  }
  SetEditDepth(oldDepth, true);
  return true;
}

bool EditEngine::PopClip(int32_t index, int32_t layer, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  const Ptr<VTrack> track = GetTrack(index);
  if (!track) return false;
  if (track->IsSafe()) {
    UserWarning(u"PopClip:Track is Safe");
    return false;
  }
  const Ptr<EditList> list = track->GetEditList();
  const Ptr<VClip> clip = list && layer >= 0 ? list->GetClipAtTime(layer, time) : Ptr<VClip>();
  if (!clip) {
    UserWarning(u"PopClip: Specified clip doesnt exist");
    return false;
  }
  CreateUndo(100);
  track->RemoveClip(clip, false);
  track->InsertClip(clip, kAboveEveryLayer, true, true);
  track->SettleLayers(0);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::GetProjectExtent(SAMPLE64& start, SAMPLE64& end, bool force) {
  (void)force;
  AutoLockCS lock(m_lock);
  start = SAMPLE64::Undefined();
  end = SAMPLE64::Undefined();
  const int32_t count = GetTrackCount();
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = GetTrack(i);
    const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
    if (!list || list->IsEmpty()) continue;
    const SAMPLE64 s = list->GetStartTime();
    const SAMPLE64 e = list->GetEndTime();
    if (start.IsUndefined() || s < start) start = s;
    if (end.IsUndefined() || e > end) end = e;
  }
  EditProject& project = Current();
  if (start.IsDefined() && (project.storedRangeValid == 0 || start < project.storedRangeStart)) {
    project.storedRangeStart = start;
  }
  if (end.IsDefined() && (project.storedRangeValid == 0 || end > project.storedRangeEnd)) {
    project.storedRangeEnd = end;
  }
  if (start.IsUndefined() || end.IsUndefined()) return false;
  project.storedRangeValid = 1;
  return true;
}

bool EditEngine::GetStoredProjectExtent(SAMPLE64& start, SAMPLE64& end) {
  AutoLockCS lock(m_lock);
  const EditProject& project = Current();
  start = project.storedRangeStart;
  end = project.storedRangeEnd;
  return project.storedRangeValid != 0;
}

void EditEngine::SetStoredProjectExtent(const SAMPLE64& start, const SAMPLE64& end) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  project.storedRangeStart = start;
  project.storedRangeEnd = end;
  project.storedRangeValid = 1;
}

namespace {

/// The selected, unsafe tracks that record a take now, in track-list order.
std::vector<Ptr<VTrack>> RecordingSelectedTracks(const Ptr<TrackList>& tracks) {
  std::vector<Ptr<VTrack>> found;
  if (!tracks) return found;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track && track->IsSelected() && !track->IsSafe() && track->IsRecording()) found.push_back(track);
  }
  return found;
}

}  // namespace

bool EditEngine::RenameClip(const SAMPLE64& time) {
  constexpr int kLongestName = 64;
  char16_t name[kLongestName + 1] = {};
  int length = kLongestName;
  bool recording = false;
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return true;
    recording = !RecordingSelectedTracks(Current().tracks).empty();
    // The project's format may keep shorter names.
    if (const Ptr<VContext> context = GetContext()) {
      const int32_t limit = context->GetMaxClipNameLength();
      if (limit > 0 && limit < kLongestName) length = limit;
    }
  }
  if (recording) {
    // While a selected track records, the name is its take's: the clips stay as they are.
    const std::u16string offered = u"Recorded Audio";
    std::copy(offered.begin(), offered.end(), name);
    if (!GetUserString(u"Enter a name for the recording clip(s)", name, length, false, 0)) return false;
    name[length] = 0;
    AutoLockCS lock(m_lock);
    for (const Ptr<VTrack>& track : RecordingSelectedTracks(Current().tracks)) track->SetNextClipName(name);
    return true;
  }
  {
    AutoLockCS lock(m_lock);
    if (!CheckSelectedTracksEditable()) return true;
    ClipWalk walk(*this, SpacingWalk(time));
    const Ptr<VClip> first = walk.First();
    if (!first) return false;
    const char16_t* current = first->GetName();
    for (int i = 0; current != nullptr && current[i] != 0 && i < length; ++i) name[i] = current[i];
  }
  // Asked with the engine lock released; the clips are looked up again afterwards.
  if (!GetUserString(u"Enter the new clip name", name, length, false, 0)) return false;
  name[length] = 0;  // a longer answer is cut to the format's length
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  const std::vector<WalkedClip> clips = GatherClipWalk(*this, SpacingWalk(time));
  if (clips.empty()) return false;
  CreateUndo(10014);
  for (const WalkedClip& entry : clips) entry.clip->SetName(name);
  return true;
}
