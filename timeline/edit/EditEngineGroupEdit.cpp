// Group edit mode and ungrouping.
//
// Group edit mode edits the clips inside group clips with the ordinary track tools: the
// project's track lists are put aside and one temporary audio track per group clip of
// the multi-track group takes their place, with the inner clips where the group clip
// shows them on the timeline. Returning moves the temporary tracks' clips back into the
// group clips and gives the project its own tracks again.
//
// The project's undo history is kept whole across the mode: while the mode is on the
// undo points go to undo files of their own (EditProject::groupEditState makes them
// group undo files) and leave the project's history entries alone; the project's undo
// position comes back on return, followed by one undo point for the change the group
// clips take, so that an undo after returning gives back the group as it was.
#include <cstring>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/AudioCache.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kUnGroupClipsAction = 122;
constexpr int32_t kReturnFromEditGroupAction = 124;
constexpr int32_t kTemporaryTrackLayer = 100000;
constexpr int32_t kInnerListLayer = 1000;

/// What group edit mode keeps of the project beside its track lists and undo position.
class GroupEditState : public VObject {
 public:
  const char* GetClassName() const override { return "GroupEditState"; }

  Ptr<VList<Ptr<MasterGroup>>> masterGroups;
  OrderedMediaTrackSet displaySet;
  std::vector<TrackSelectState> selectStates;
  int32_t currentTrack = -1;
  int32_t topDisplayedTrack = 0;
};

Ptr<GroupClip> AsGroupClip(const Ptr<VObject>& object) {
  if (!object || std::strcmp(object->GetClassName(), "GroupClip") != 0) return Ptr<GroupClip>();
  return Ptr<GroupClip>(dynamic_cast<GroupClip*>(object.get()));
}

/// Where the group clip's inner time 0 lies on the timeline.
SAMPLE64 GroupOffset(const Ptr<GroupClip>& group) { return group->GetStart() - group->GetSourceOffset(); }

/// The master group's group clip at `index`; null without a master group, past its
/// last member or for a member that has gone.
Ptr<GroupClip> NextGroupClip(const Ptr<MasterGroup>& master, int32_t index) {
  return master ? AsGroupClip(Ptr<VObject>(master->GetClip(index))) : Ptr<GroupClip>();
}

/// The playlist of the group clip no longer matches its inner edit list.
void MarkPlaylistInvalid(const Ptr<GroupClip>& group) { group->SetEditList(group->GetEditList()); }

}  // namespace

bool EditEngine::IsInGroupEditMode() {
  AutoLockCS lock(m_lock);
  return static_cast<bool>(Current().savedDisplayedTracks);
}

bool EditEngine::EditGroup(int32_t row, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  EditProject& project = Current();
  if (project.savedDisplayedTracks) {
    UserMessage(u"Already in group edit mode");
    return false;
  }
  Ptr<GroupClip> group;
  const Ptr<TrackList> displayed = project.displayedTracks;
  if (row == -1) {
    TrackList::Position position;
    for (Ptr<VTrack> track = displayed->GetFirst(position); position; track = displayed->GetNext(position)) {
      if (!track->IsSelected() || track->IsSafe()) continue;
      const Ptr<VClip> clip = track->GetTopLayeredClip(time);
      if (!clip) continue;
      group = AsGroupClip(Ptr<VObject>(clip));
      if (group) break;
    }
  } else {
    if (row < 0 || row >= displayed->GetCount()) ORVIX_THROW_NONFATAL(u"Track index is out of range");
    group = AsGroupClip(Ptr<VObject>((*displayed)[row]->GetTopLayeredClip(time)));
  }
  if (!group || !group->GetEditList()) return false;

  const Ptr<MasterGroup> master = group->GetMasterGroup();
  Ptr<GroupEditState> state(new GroupEditState());
  state->masterGroups = m_masterGroups;
  state->displaySet = project.displaySet;
  state->currentTrack = project.currentTrack;
  state->topDisplayedTrack = project.topDisplayedTrack;
  project.savedDisplayedTracks = project.displayedTracks;
  project.savedTracks = project.tracks;
  project.displayedTracks = Ptr<TrackList>(new TrackList());
  project.tracks = Ptr<TrackList>(new TrackList());
  project.savedUndoCount = project.undoCount;
  project.savedUndoTop = project.undoTop;
  project.undoCount = 0;
  project.undoTop = 0;
  project.groupEditState = Ptr<VObject>(state);
  project.topDisplayedTrack = 0;
  {
    AutoLockCS selection(m_trackSelectStatesLock);
    state->selectStates.swap(m_trackSelectStates);
  }
  if (m_mixer) m_mixer->RemoveAllTracks();

  if (const Ptr<GroupClip> first = NextGroupClip(master, 0)) group = first;
  project.groupEditClip = Ptr<VObject>(group);
  for (int32_t u = 0; group;) {
    Ptr<AudioTrack> track(new AudioTrack());
    track->SetTrackNumber(u, u);
    if (const Ptr<AudioCache> cache = GetAudioCache(u)) {
      cache->Clear();
      track->SetCache(cache);
    }
    if (const Ptr<EditList> inner = group->GetEditList()) {
      track->GetEditList()->InsertEditList(inner, nullptr, kTemporaryTrackLayer, nullptr, nullptr, nullptr, false,
                                           nullptr, u, true, GroupOffset(group));
    }
    track->SetName(u"Editing Group clip");
    EditRegion region(group->GetStart(), group->GetEnd());
    region.colour = group->GetColour();
    track->SetEditRegion(region);
    track->CalculatePlaylist();
    project.displayedTracks->AddTail(Ptr<VTrack>(track));
    project.tracks->AddTail(Ptr<VTrack>(track));
    if (m_mixer) m_mixer->AddTrack(Ptr<VTrack>(track));
    MarkPlaylistInvalid(group);
    if (!master) break;
    ++u;
    group = NextGroupClip(master, u);
    if (group) project.groupEditClip = Ptr<VObject>(group);
  }
  RenumberTracksAndClips();
  SetCurrentTrack(-1);
  project.displaySet.Clear();
  for (int32_t u = 0; u < project.tracks->GetCount(); ++u) project.displaySet.Add(kAudio, u);
  GrowClipboard();
  PublishTrackSelectionStates();
  PublishTrackSafeStates();
  ResetAllTrackCaches();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}

bool EditEngine::ReturnFromEditGroup() {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  const Ptr<TrackList> temporary = project.displayedTracks;
  if (!project.savedDisplayedTracks) return false;
  if (m_mixer) m_mixer->RemoveAllTracks();

  Ptr<GroupClip> group = AsGroupClip(project.groupEditClip);
  const Ptr<MasterGroup> master = group ? group->GetMasterGroup() : Ptr<MasterGroup>();
  if (const Ptr<GroupClip> first = NextGroupClip(master, 0)) group = first;

  // The project's own tracks, undo position and groups come back first.
  const Ptr<GroupEditState> state(dynamic_cast<GroupEditState*>(project.groupEditState.get()));
  project.displayedTracks = project.savedDisplayedTracks;
  project.tracks = project.savedTracks ? project.savedTracks : Ptr<TrackList>(new TrackList());
  project.savedDisplayedTracks.Release();
  project.savedTracks.Release();
  project.undoCount = project.savedUndoCount;
  project.undoTop = project.savedUndoTop;
  project.groupEditState.Release();
  if (state) {
    // An undo inside the mode reads the group list anew from a group undo file; the
    // project's own groups stay, with any grouped while the mode was on.
    if (state->masterGroups && m_masterGroups && state->masterGroups.get() != m_masterGroups.get()) {
      VList<Ptr<MasterGroup>>::Position position;
      for (Ptr<MasterGroup> g = m_masterGroups->GetFirst(position); position; g = m_masterGroups->GetNext(position)) {
        if (g->GetClipCount() > 0) state->masterGroups->AddTail(g);
      }
    }
    if (state->masterGroups) m_masterGroups = state->masterGroups;
    project.displaySet = state->displaySet;
    project.topDisplayedTrack = state->topDisplayedTrack;
    AutoLockCS selection(m_trackSelectStatesLock);
    m_trackSelectStates.swap(state->selectStates);
  }
  RenumberTracks();
  SetCurrentTrack(state ? state->currentTrack : -1);
  // The project as it stands before its group clips take the edited contents.
  CreateUndo(kReturnFromEditGroupAction);

  TrackList::Position position;
  Ptr<VTrack> track = temporary ? temporary->GetFirst(position) : Ptr<VTrack>();
  for (int32_t u = 0; track && group;) {
    const Ptr<EditList> inner = group->GetEditList();
    const Ptr<EditList> edited = track->GetEditList();
    if (inner) {
      inner->RemoveAll();
      if (edited) {
        inner->InsertEditList(edited, nullptr, kInnerListLayer, nullptr, nullptr, nullptr, false, nullptr, -1, true,
                              SAMPLE64(int64_t(0)) - GroupOffset(group));
      }
    }
    MarkPlaylistInvalid(group);
    track = temporary->GetNext(position);
    if (!master) break;
    ++u;
    group = NextGroupClip(master, u);
  }

  if (m_mixer) {
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      m_mixer->AddTrack(t);
    }
  }
  project.groupEditClip.Release();
  GrowClipboard();
  PublishTrackSelectionStates();
  PublishTrackSafeStates();
  // The temporary tracks played through the project tracks' caches.
  ResetAllTrackCaches();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}

bool EditEngine::UnGroupClips(const SAMPLE64& time) {
  // The whole walk and its edits under the engine lock, so that an action of another
  // thread cannot come between the walk and the clips it found.
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracksEditable()) return true;
  ClipWalkOptions options;
  options.inside = false;
  options.time = time;
  std::vector<WalkedClip> clips = GatherClipWalk(*this, options);
  if (clips.empty()) return false;
  CreateUndo(kUnGroupClipsAction);
  for (const WalkedClip& walked : clips) {
    const Ptr<GroupClip> group = AsGroupClip(Ptr<VObject>(walked.clip));
    if (!group || !walked.track) continue;
    const Ptr<EditList> list = walked.track->GetEditList();
    const Ptr<EditList> inner = group->GetEditList();
    if (!list || !inner) continue;
    list->InsertEditList(inner, nullptr, group->GetLayer() + 1, nullptr, nullptr, nullptr, false, nullptr,
                         walked.track->GetTrackNumber(), true, GroupOffset(group));
    walked.track->CalculatePlaylist();
    walked.track->RemoveClip(walked.clip, true);
  }
  clips.clear();
  // A multi-track group whose group clips are all gone goes with them.
  TidyMasterGroups();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}
