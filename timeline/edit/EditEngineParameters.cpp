// The engine as handler of its studio parameters and listener of the channel links;
// groups of tracks and the stem layout in the studio model; undo type names; the
// engine's housekeeping services.
#include <atomic>
#include <cstring>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditEngineStudioModelSubscriber.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr uint32_t kSelectionDisplay = 10;
// Bounds the walk along a chain of channel links in IntSubscriber, which ends during its eleventh
// step if the chain has not closed by then.
constexpr int32_t kMaxStemSteps = 10;

// One flag for the whole process, not per engine or project. Being atomic, it can be read by
// IsTapeModeOn without the engine lock.
std::atomic<bool> g_tapeMode{false};

// Compares the exact class name, so a class reporting another name does not count. A null track
// gives false.
bool IsGroupTrack(const VTrack* track) {
  return track != nullptr && std::strcmp(track->GetClassName(), "GroupTrack") == 0;
}

// Returns a snapshot that holds its own references, so callers can group, ungroup or renumber
// tracks while looping over it. A null list gives an empty result.
std::vector<Ptr<VTrack>> TracksOf(const Ptr<TrackList>& list) {
  std::vector<Ptr<VTrack>> out;
  if (!list) return out;
  TrackList::Position position;
  for (Ptr<VTrack> track = list->GetFirst(position); position; track = list->GetNext(position)) out.push_back(track);
  return out;
}

// The position in this table is the undo type minus 10000, so the order is fixed and a new name
// belongs at the end.
const char16_t* const kUndoTypeNames[] = {
    u"RecordClips",
    u"RemoveLocator",
    u"ConsolidateMedia",
    u"AddClip",
    u"MakeClipsTransparent",
    u"CopyClips",
    u"CutClips",
    u"Paste",
    u"Paste2",
    u"PasteSpecial",
    u"InitialUndo",
    u"LoadUndo",
    u"PickupClip(s)ByMouse",
    u"PickupAndCopyClip(s)ByMouse",
    u"NameSelectedClips",
    u"RateChangeClips",
    u"ApplyEq",
    u"RemoveFades",
    u"SplitRange",
    u"MakeCrossFade",
    u"ZabStuffSelectedClips",
    u"ZabStuffAllClips",
    u"Unknown",
    u"OfflineProcessSelectedClips",
    u"DragFile(s)OntoTimeline",
    u"Delete Orvix track",
    u"Localise Audio - SelectedClips",
    u"Localise Audio - All Clips",
    u"Change Project Frame Rate",
    u"Capture Edl",
    u"Conform Edl",
    u"Reconform Edl",
    u"Generate Marks From Edl",
    u"Colour clips",
    u"Colour tracks",
};
// Catches an entry added or dropped by mistake, but not two that were swapped.
static_assert(std::size(kUndoTypeNames) == 35);

}  // namespace

// Type 10018, used by SplitRange, gives entry 18, "SplitRange". The last valid type is 10034;
// 10035 and anything below 10000, such as the 77 of InsertSpace, give "Unknown".
const char16_t* EditEngine::GetUndoTypeName(int32_t undoType) {
  if (undoType < 10000 || undoType >= 10000 + static_cast<int32_t>(std::size(kUndoTypeNames))) return u"Unknown";
  return kUndoTypeNames[undoType - 10000];
}

// Validation and actuation -----------------------------------------------------------------

bool EditEngine::ValidateChange(int32_t, int32_t, int32_t parameter, int32_t value) {
  switch (parameter) {
    case EditEngineStudio::kModuleIsSelected:
    case EditEngineStudio::kRangeAllowed:
      return true;
    case EditEngineStudio::kTrackSafe:
      // A track can be made safe at any time, but released only while the project is writable.
      return value != 0 || !IsProjectReadOnly();
    case EditEngineStudio::kRangeOn:
    case EditEngineStudio::kRangeEntire:
    case EditEngineStudio::kNumberAudioTracks:
    case EditEngineStudio::kNumberVideoTracks:
    case EditEngineStudio::kCurrentTrack:
    case EditEngineStudio::kEditWorkspace:
    case EditEngineStudio::kInAuditionMode:
    case EditEngineStudio::kTrackView:
      // Requests to change these are refused whatever the value.
      return false;
    case EditEngineStudio::kEditDepth:
      // Accepts only the depth already in force, so a request cannot alter it.
      return value == GetEditDepth();
    case EditEngineStudio::kClipboardGhost:
      // Turning the ghost off is always accepted; turning it on needs at least one clip on the
      // clipboard.
      return value == 0 || ClipboardHasClips();
    case EditEngineStudio::kTapeMode:
      return value == 0 || IsTapeModeAllowed();
    default:
      LogMessage("EditEngine::ValidateChange - Unknown paramtere");
      return false;
  }
}

// Carries a studio parameter over to the tracks and the engine. A false result means the value was
// not taken as asked, even where part of the work was done.
bool EditEngine::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  // Called on whichever thread set the value, with no lock of the studio model held.
  AutoLockCS lock(m_lock);
  bool result = true;
  switch (parameter) {
    case EditEngineStudio::kModuleIsSelected: {
      if (module != EditEngineStudio::kAudioComponent && module != EditEngineStudio::kVideoComponent) return true;
      const int32_t type = module == EditEngineStudio::kVideoComponent ? kVideo : kAudio;
      // There is no track behind this channel, so only "not selected" can be true of it.
      if (channel >= GetTrackCountByType(type)) return value == 0;
      // With no video track displayed, a request to select one is turned into a deselection and
      // reported as refused.
      if (type == kVideo && m_videoTrackDisplayed == 0 && value != 0) {
        value = 0;
        result = false;
      }
      // While the clipboard ghost is on, choosing a track moves the whole selection instead of
      // changing one track's state.
      if (IsClipboardGhostOn()) {
        const Ptr<VTrack> first = GetFirstSelectedTrack(false);
        const Ptr<VTrack> track = GetNthTrackOfType(type, channel);
        if (!first || !track) {
          LogMessage("EditEngine::ActuateChange - Invalid parameter. First selected track = %x, track = %x",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(first.get())),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(track.get())));
          return false;
        }
        // Switching a track off is refused in this mode, though the selection still moves to that
        // track.
        if (value == 0) result = false;
        // If the first selected track is number 3 and the chosen one number 5, `d` is 2: the
        // selection shifts by two and a destination of 4 becomes 6.
        const int32_t d = track->GetTrackNumber() - first->GetTrackNumber();
        if (d != 0) {
          ShiftTrackSelection(d, true);
          SetDestinationTrackIndex(m_destinationTrack + d);
          SyncTrackSelection(true);
          RequestDisplayUpdate(kSelectionDisplay, false);
        }
        return result;
      }
      if (!SelectTrack(type, channel, value, true)) result = false;
      RequestDisplayUpdate(kSelectionDisplay, false);
      return result;
    }
    case EditEngineStudio::kTrackSafe: {
      if (module != EditEngineStudio::kAudioComponent && module != EditEngineStudio::kVideoComponent) return true;
      const Ptr<VTrack> track =
          GetNthTrackOfType(module == EditEngineStudio::kVideoComponent ? kVideo : kAudio, channel);
      if (track) {
        track->SetSafe(value != 0);
        if (value != 0) {
          // A safe track cannot stay armed for recording.
          if (EditEngineStudio* studio = EditEngineStudio::Get()) {
            studio->SetInt(module, channel, EditEngineStudio::kArm, EditEngineStudio::kSetOff, true);
          }
        }
      }
      return true;
    }
    case EditEngineStudio::kRangeAllowed:
      // Forbidding ranges also switches off the current one; allowing them again does not bring it
      // back.
      if (value == 0) SetRangeOn(0, true);
      return true;
    case EditEngineStudio::kClipboardGhost:
      SetClipboardGhost(value != 0);
      return true;
    case EditEngineStudio::kTapeMode:
      // Whether tape mode is permitted is decided in ValidateChange; here the flag is only stored
      // and the display refreshed.
      g_tapeMode.store(value != 0);
      RequestDisplayUpdate(1, false);
      return true;
    default:
      return true;
  }
}

// Both halves of the 64-bit parameter path refuse everything, as the engine takes its changes
// through the integer pair above.
bool EditEngine::ValidatePtuChange(int32_t, int32_t, int32_t, int64_t) { return false; }
bool EditEngine::ActuatePtuChange(int32_t, int32_t, int32_t, int64_t) { return false; }

char16_t* EditEngine::ParameterToText(int32_t, int32_t, char16_t* text) {
  static const char16_t kUndefined[] = u"Undefined";
  // The count includes the terminating zero, so `text` needs room for ten characters.
  for (std::size_t i = 0; i < std::size(kUndefined); ++i) text[i] = kUndefined[i];
  return text;
}

bool EditEngine::IsTapeModeOn() { return g_tapeMode.load(); }

void EditEngine::SetAuditionMode(bool on) {
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kInAuditionMode, on ? 1 : 0);
}

// Stops at the first list holding something. The clipboard can contain lists that are all empty,
// so the number of lists says nothing about its content.
bool EditEngine::ClipboardHasClips() {
  AutoLockCS lock(m_lock);
  VList<Ptr<EditList>>::Position position;
  for (Ptr<EditList> list = m_clipboard.GetFirst(position); position; list = m_clipboard.GetNext(position)) {
    if (list && !list->IsEmpty()) return true;
  }
  return false;
}

// The clipboard ------------------------------------------------------------------------

bool EditEngine::SetClipboardGhost(bool on) {
  if (!on) FreeClipboardGhostBuffers();
  // Asking for the ghost with an empty clipboard stores 0 and still returns true, so callers must
  // read the state back to know it.
  const int32_t value = on && !IsClipboardEmpty() ? 1 : 0;
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kClipboardGhost, value);
  if (value != 0) BuildClipboardGhost();
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

// The change count lets a caller that keeps a drawn ghost notice that the clipboard has changed
// since. It is filled in whether or not the ghost is on.
bool EditEngine::IsClipboardGhostOn(int32_t* changeCount) {
  if (changeCount != nullptr) *changeCount = m_clipboardChangeCount;
  return EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kClipboardGhost) != 0;
}

bool EditEngine::IsClipboardEmpty() { return !ClipboardHasClips(); }


// Empties the lists but leaves them in the clipboard. The ghost goes off afterwards, when there is
// nothing left for it to show.
bool EditEngine::ClearClipboard() {
  AutoLockCS lock(m_lock);
  VList<Ptr<EditList>>::Position position;
  for (Ptr<EditList> list = m_clipboard.GetFirst(position); position; list = m_clipboard.GetNext(position)) {
    if (list) list->RemoveAll();
  }
  SetClipboardGhost(false);
  FreeClipboardGhostBuffers();
  ResetClipboardRange();  // the paste state, and one more change of the clipboard
  return true;
}

// Channel links ------------------------------------------------------------------------

bool EditEngine::IntSubscriber(bool video, int32_t channel, int32_t value) {
  if (value > 0) return true;  // a member before the last: its stem is built when the last arrives
  const int32_t type = video ? kVideo : kAudio;
  AutoLockCS lock(m_lock);
  // A link of zero means the channel stands alone, so the whole group its track belongs to is
  // dissolved.
  if (value == 0) {
    const Ptr<VTrack> track = GetNthTrackOfType(type, channel);
    if (!track) return true;
    const Ptr<GroupTrack> group = track->GetGroupTrack();
    if (!group || !IsGroupTrack(group.get())) return true;
    // A folded group takes up one row. Opening it first and widening the page by the other members
    // keeps the rows in view: a page of 8 with a group of 3 becomes 10.
    if (group->IsFolded()) {
      group->ToggleFolded();
      ShowTrackPage(GetFirstDisplayedTrackIndex(), GetDisplayedTrackCount() + group->GetMembers().GetCount() - 1,
                    false);
    }
    group->Ungroup(Ptr<VObject>());
    RequestDisplayUpdate(kAllDisplay, false);
    return true;
  }
  // A negative link marks the last member and leads back to the first. Channel 6 with a value of
  // -2 has its head at channel 4.
  const Ptr<VTrack> head = GetNthTrackOfType(type, channel + value);
  // A head already in a group means this stem has been built, so a repeated notification changes
  // nothing.
  if (!head || head->IsInGroup()) return true;
  Ptr<GroupTrack> group(new GroupTrack());
  group->SetName(u"GroupTrack");
  int32_t c = channel + value;
  int32_t steps = 0;
  // Follows the links from the head up to the last channel, which is added after the loop. With
  // links of 1 at channels 4 and 5, the walk takes 4, then 5, and stops at 6.
  while (c != channel) {
    const Ptr<VTrack> member = GetNthTrackOfType(type, c);
    // A broken chain can come back to a track already taken; it joins once.
    if (member && !member->IsInGroup()) group->AddMember(member);
    // A link of zero in the middle would keep the walk on the same channel; the step limit is what
    // ends it then.
    c += EditEngineStudio::ReadInt(EditEngineStudio::kAudioComponent, c, EditEngineStudio::kChannelLink);
    if (++steps > kMaxStemSteps) {
      LogMessageW(u"EditEngine::IntSubscriber - (CH_LINK): Found to many in loop ending in case in infinete loop");
      break;
    }
  }
  const Ptr<VTrack> last = GetNthTrackOfType(type, channel);
  if (last && !last->IsInGroup()) group->AddMember(last);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

// Groups of tracks ---------------------------------------------------------------------

bool EditEngine::WriteStemLayout(const Ptr<GroupTrack>& group) {
  // No group and no studio model both count as success, as there is nothing to write.
  if (!group) return true;
  EditEngineStudio* studio = EditEngineStudio::Get();
  if (studio == nullptr) return true;
  std::vector<Ptr<VTrack>> members;
  TrackList::Position position;
  for (Ptr<VTrack> t = group->GetMembers().GetFirst(position); position; t = group->GetMembers().GetNext(position)) {
    members.push_back(t);
  }
  const int32_t n = static_cast<int32_t>(members.size());
  for (int32_t k = 0; k < n; ++k) {
    const int32_t channel = members[k]->GetChannel();
    // Each link is the distance to the next member, and the last one points back to the first.
    // Channels 4, 5 and 6 get 1, 1 and -2, the form IntSubscriber reads. A single member gets 0.
    const int32_t next = k + 1 < n ? members[k + 1]->GetChannel() : members[0]->GetChannel();
    studio->SetInt(EditEngineStudio::kAudioComponent, channel, EditEngineStudio::kChannelLink, next - channel, false);
    // Every member carries the size of the stem and its own position counted from 1, so three
    // members get 3 with 1, 2 and 3.
    studio->SetInt(EditEngineStudio::kAudioComponent, channel, EditEngineStudio::kStemFormat, n, false);
    studio->SetInt(EditEngineStudio::kAudioComponent, channel, EditEngineStudio::kStemComp, k + 1, false);
  }
  return true;
}

// Groups the first run of selected tracks and writes its layout to the studio model. It returns
// true even when no track could be added.
bool EditEngine::GroupSelectedTracks() {
  AutoLockCS lock(m_lock);
  Ptr<GroupTrack> group(new GroupTrack());
  group->SetName(u"GroupTrack");
  int32_t added = 0;
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) {
    if (!track->IsSelected()) {
      // An unselected track after the first member ends the run, so with tracks 1, 2 and 4
      // selected only 1 and 2 are grouped.
      if (added > 0) break;
      continue;
    }
    if (track->IsInGroup()) {
      UserWarning(u"Nested Grouping of tracks not allowed");
      // A track that is already grouped is passed over without ending the run.
      continue;
    }
    group->AddMember(track);
    if (++added == GroupTrack::kExplicitFlags) break;
  }
  if (added > 0) WriteStemLayout(group);
  return true;
}

// Collects the groups first and dissolves them afterwards, because unfolding and ungrouping change
// the displayed rows being examined.
void EditEngine::UngroupSelectedTracks() {
  AutoLockCS lock(m_lock);
  std::vector<Ptr<GroupTrack>> groups;
  for (const Ptr<VTrack>& row : TracksOf(Current().displayedTracks)) {
    if (!row->IsSelected()) continue;
    // A displayed row can be the group itself or one of its members; both lead to the same group.
    Ptr<GroupTrack> group = IsGroupTrack(row.get()) ? PtrCast<GroupTrack>(row) : row->GetGroupTrack();
    if (!group || !IsGroupTrack(group.get())) continue;
    bool seen = false;
    // Several selected rows may belong to one group, which must be dissolved only once.
    for (const Ptr<GroupTrack>& g : groups) seen = seen || g.get() == group.get();
    if (!seen) groups.push_back(group);
  }
  for (const Ptr<GroupTrack>& group : groups) {
    if (group->IsFolded()) {
      group->ToggleFolded();
      ShowTrackPage(GetFirstDisplayedTrackIndex(), GetDisplayedTrackCount() + group->GetMembers().GetCount() - 1,
                    false);
    }
    group->Ungroup(Ptr<VObject>(m_studioSubscriber));
  }
}

// Brings the track groups and the channel links into agreement. With true the groups are rebuilt
// from the studio's links; with false the links are corrected from the groups.
bool EditEngine::SyncChannelLink(bool tracksFollowStudioModel) {
  AutoLockCS lock(m_lock);
  const std::vector<Ptr<VTrack>> tracks = TracksOf(Current().tracks);
  if (tracks.empty()) {
    LogMessage(tracksFollowStudioModel ? "Sync tracks to CH_LINK - no tracks, no change"
                                       : "Sync CH_LINK to tracks - no tracks, no change");
    return true;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(tracks.size()); ++i) {
    const Ptr<VTrack>& track = tracks[i];
    if (tracksFollowStudioModel) {
      int32_t type = kAudio;
      const int32_t index = TrackIndexToTypeIndex(i, type);
      if (index < 0) continue;
      const int32_t module = type == kVideo ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
      const int32_t value = EditEngineStudio::ReadInt(module, index, EditEngineStudio::kChannelLink);
      // Replays the stored link as if it had just arrived. A stem is built when its last member is
      // reached, and tracks with a link of 0 leave their group.
      IntSubscriber(type == kVideo, track->GetChannel(), value);
      continue;
    }
    const int32_t value =
        EditEngineStudio::ReadInt(EditEngineStudio::kAudioComponent, track->GetChannel(), EditEngineStudio::kChannelLink);
    const Ptr<GroupTrack> group = track->GetGroupTrack();
    // A zero link on a grouped track shows that the layout is missing, so it is rewritten for the
    // whole group. Later members then read a non-zero link and are skipped.
    if (track->IsInGroup() && group && value == 0) {
      WriteStemLayout(group);
    } else if (!track->IsInGroup() && value != 0) {
      if (EditEngineStudio* studio = EditEngineStudio::Get()) {
        // A link left on a track outside any group is cleared.
        studio->SetInt(EditEngineStudio::kAudioComponent, track->GetChannel(), EditEngineStudio::kChannelLink, 0,
                       false);
      }
    }
  }
  return true;
}

// Copies names from the tracks to the studio model, never back, and treats a missing name as
// empty.
bool EditEngine::SyncTrackNames() {
  AutoLockCS lock(m_lock);
  EditEngineStudio* studio = EditEngineStudio::Get();
  if (studio == nullptr) return true;
  const std::vector<Ptr<VTrack>> tracks = TracksOf(Current().tracks);
  for (int32_t i = 0; i < static_cast<int32_t>(tracks.size()); ++i) {
    int32_t type = kAudio;
    const int32_t index = TrackIndexToTypeIndex(i, type);
    if (index < 0) continue;
    const int32_t module = type == kVideo ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
    const char16_t* name = tracks[i]->GetName();
    const std::u16string own = name == nullptr ? std::u16string() : std::u16string(name);
    // Writes only on a difference, so channels whose name already matches are not set again.
    if (studio->GetText(module, index, EditEngineStudio::kUserName) != own) {
      studio->SetText(module, index, EditEngineStudio::kUserName, own.c_str(), false);
    }
  }
  return true;
}

// Sets the current track to the value it already has, so that everything SetCurrentTrack does is
// carried out once more.
bool EditEngine::RefreshCurrentTrack() {
  AutoLockCS lock(m_lock);
  SetCurrentTrack(Current().currentTrack);
  return true;
}

// Housekeeping -------------------------------------------------------------------------------

void EditEngine::ResetAllTrackCaches() {
  AutoLockCS lock(m_lock);
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) track->ResetCache(1, 0, 0, 0);
}

// Goes through the studio parameter rather than the tracks, since ActuateChange is where the flag
// reaches a track and recording is disarmed.
void EditEngine::SetAllTracksSafe(bool safe) {
  AutoLockCS lock(m_lock);
  EditEngineStudio* studio = EditEngineStudio::Get();
  if (studio == nullptr) return;
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) {
    const int32_t module =
        track->GetMediaType() == kVideo ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
    studio->SetInt(module, track->GetChannel(), EditEngineStudio::kTrackSafe, safe ? 1 : 0, true);
  }
}

// Can be nested on one thread, and each call needs its own UnlockDisplayedTracks. After two calls
// the depth is 2; the first release leaves the owner in place and the second clears it.
void EditEngine::LockDisplayedTracks() {
  m_loadLock.Lock();
  // Runs with the lock already held, so owner and depth are set by one thread at a time.
  if (m_displayLockOwner.load() != std::this_thread::get_id()) {
    m_displayLockOwner.store(std::this_thread::get_id());
    m_displayLockDepth = 0;
  }
  ++m_displayLockDepth;
}

void EditEngine::UnlockDisplayedTracks() {
  // Only a lock this thread took through LockDisplayedTracks is left.
  if (m_displayLockOwner.load() != std::this_thread::get_id() || m_displayLockDepth == 0) return;
  // The owner is cleared before the lock is let go; afterwards another thread may already have
  // entered its own id.
  if (--m_displayLockDepth == 0) m_displayLockOwner.store(std::thread::id());
  m_loadLock.Unlock();
}

void EditEngine::RenumberTracksAndClips() {
  AutoLockCS lock(m_lock);
  // Must come before the stamping, which passes the tracks' numbers on to their clips.
  RenumberTracks();
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) StampClipsWithTrackIndex(track);
}

void EditEngine::QuantiseAllTracks(const SAMPLE64& quantum) {
  AutoLockCS lock(m_lock);
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) {
    const Ptr<EditList> list = track->GetEditList();
    if (!list) continue;
    {
      // Held for the quantising only and released before the playlist is rebuilt from the new
      // positions.
      AutoLockCS listLock(list->GetLock());
      list->Quantise(quantum, nullptr);
    }
    track->CalculatePlaylist();
  }
  // Waits until all tracks are done, so no cache is refilled from a list still to be quantised.
  ResetAllTrackCaches();
  RequestDisplayUpdate(kAllDisplay, false);
}

bool EditEngine::IsTapeModeAllowed() {
  AutoLockCS lock(m_lock);
  // A read-only project rules tape mode out before the context is asked; a project without a
  // context does not allow it either.
  if (Current().readOnly) return false;
  const Ptr<VContext> context = Current().context;
  // The context's answer for the studio's tape-mode parameter (535).
  return context && context->AllowsStudioParameter535();
}

Ptr<VTrack> EditEngine::GetVideoWindowTrack() {
  AutoLockCS lock(m_lock);
  // A negative m_videoWindowProject means that no project is set for the window, and the current
  // one is used.
  const int32_t slot = m_videoWindowProject >= 0 ? m_videoWindowProject : m_currentProject;
  const Ptr<TrackList> tracks = GetTrackListOfProject(slot);
  if (!tracks || tracks->GetCount() == 0) return Ptr<VTrack>();
  const Ptr<VTrack> first = (*tracks)[0];
  // Only the first track is considered. If it is not video the result is null, even when a video
  // track follows.
  return first && first->GetMediaType() == kVideo ? first : Ptr<VTrack>();
}

namespace {
// Asks the store for the clip's media and drops the answer: the request itself is the purpose. The
// two numbers are not used here, and without a store nothing happens.
bool TouchMedia(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) store->GetMediaFromGuid(clip->GetMediaGuid(), nullptr, true);
  return false;
}
}  // namespace

// Requests the media of every clip on the clipboard, passing over null lists.
void EditEngine::LoadClipboardMedia() {
  AutoLockCS lock(m_lock);
  VList<Ptr<EditList>>::Position position;
  for (Ptr<EditList> list = m_clipboard.GetFirst(position); position; list = m_clipboard.GetNext(position)) {
    if (list) list->ForEachClip(&TouchMedia, 0, 0);
  }
}
