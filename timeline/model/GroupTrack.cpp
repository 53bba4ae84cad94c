/*
 * Treats the tracks in m_members as one unit: selection, safe state and range operations run over
 * the whole list, while number, channel, media type and display value come from the head.
 * AddMember and Ungroup keep the list and the members' own links in step, and list order decides
 * who is head and which explicit-selection flag belongs to whom. Safe and selected changes are
 * made on the member first and then reported to the studio model, which may be absent or refuse
 * them. A member's SetSelected arrives at SelectedTrack, which spreads the new state over the
 * other members.
 */
#include "timeline/model/GroupTrack.h"

#include <algorithm>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VList.h"
#include "runtime/VUI.h"
#include "timeline/model/VClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackStudioModel.h"

namespace {

const DynamicNames g_groupTrackName("GroupTrack", [] { return Ptr<VObject>(new GroupTrack()); });

// Media type 1 reports to the video component and any other type to the track component; SetSafe
// and SelectedTrack combine this with the member's channel to address its entry in the model.
int32_t ComponentOfMember(VTrack& member) {
  return member.IsOfMediaType(1) ? TrackStudioModel::kVideoComponent : TrackStudioModel::kTrackComponent;
}

}  // namespace

GroupTrack::GroupTrack() = default;
GroupTrack::~GroupTrack() = default;

Ptr<VTrack> GroupTrack::CreateEmpty() { return Ptr<VTrack>(new GroupTrack()); }

Ptr<VTrack> GroupTrack::GetHead() const {
  TrackList::Position position;
  return m_members.GetFirst(position);
}

// Stops at the first member that fails: members before it keep their new selection and those after
// it are not visited.
bool GroupTrack::SelectTracksRegion(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, int32_t belowLayer,
                                    int32_t aboveLayer, bool inside, bool byEditList, bool notify) {
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    if (!member->SelectTracksRegion(rangeStart, rangeEnd, belowLayer, aboveLayer, inside, byEditList, notify)) {
      LogMessage("GroupTrack::SelectTracksRegion - Failed in call to SelectTracksRegion for track %d",
                 member->GetTrackNumber());
      return false;
    }
  }
  return true;
}

void GroupTrack::DeselectClipsOutsideRange(const TrackRange& range, bool inside, bool* changed) {
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    member->DeselectClipsOutsideRange(range, inside, changed);
  }
}

// Appends the members without clearing the list first, and does not add the group itself.
void GroupTrack::CollectTracks(TrackList& tracks) {
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    tracks.AddTail(member);
  }
}

// Returning the given time itself stands for "no next event"; an empty group does so too and
// leaves `clip` untouched. Otherwise the nearest event wins: at time 100, with the head finding
// 400 and another member 250, the distances are 300 and 150 units, so 250 is returned.
SAMPLE64 GroupTrack::GetNextEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) {
  const Ptr<VTrack> head = GetHead();
  if (!head) return time;
  SAMPLE64 candidate = head->GetNextEventTime(time, audibleOnly, clip);
  // A member's next event may lie round the day (its edit list wraps when nothing
  // follows the time), so the nearest event is the one the fewest units ahead of the
  // time, not the smaller of two times.
  const auto ahead = [&time](const SAMPLE64& t) { return (t - time).GetPtu(); };
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    // Each member reports its clip into a local, so one that loses the comparison cannot replace
    // the winner's clip. On a tie the earlier find stays, which makes asking the head a second
    // time harmless.
    Ptr<VClip> found;
    const SAMPLE64 next = member->GetNextEventTime(time, audibleOnly, clip != nullptr ? &found : nullptr);
    if (next == time) continue;
    if (candidate == time || ahead(next) < ahead(candidate)) {
      candidate = next;
      if (clip != nullptr) *clip = found;
    }
  }
  return candidate;
}

Ptr<SimplePlaylist> GroupTrack::CalculatePlaylist() { return Ptr<SimplePlaylist>(); }

int32_t GroupTrack::GetMediaType() {
  const Ptr<VTrack> head = GetHead();
  if (!head) {
    LogMessage("GroupTrack::GetMediaType - Could not get head track");
    return 0;
  }
  return head->GetMediaType();
}

void GroupTrack::ClearSelectedClips() {
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    member->ClearSelectedClips();
  }
}

void GroupTrack::SetSafe(bool safe) {
  static constexpr char16_t kNoHandler[] =
      u"GroupTrack::SetSafe - editEngine is NULL meaning either the studio model parameter for TRACK_SAFE is NULL or "
      u"set to a different class";
  bool handler = TrackStudioModel::Get() != nullptr;
  if (!handler) LogMessageW(kNoHandler);
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    // Members already in the wanted state are passed over, so the model hears only of real
    // changes.
    if (member->GetSafeFlag() == safe) continue;
    member->SetSafeFlag(safe);
    // A model whose TRACK_SAFE belongs to another handler refuses the write: the
    // members still change, only the feedback is skipped.
    if (handler && !TrackStudioModel::Update(ComponentOfMember(*member), member->GetChannel(),
                                             TrackStudioModel::kTrackSafe, safe ? 1 : 0)) {
      // After one refused write no more are tried in this call, so the message is logged at most
      // once.
      handler = false;
      LogMessageW(kNoHandler);
    }
  }
  // The group's own flag follows the request even when no member had to change.
  m_safe = safe ? 1 : 0;
}

int32_t GroupTrack::GetTrackNumber() {
  const Ptr<VTrack> head = GetHead();
  return head ? head->GetTrackNumber() : 0;
}

int32_t GroupTrack::GetChannel() {
  const Ptr<VTrack> head = GetHead();
  return head ? head->GetChannel() : 0;
}

int32_t GroupTrack::GetDisplayValue() {
  const Ptr<VTrack> head = GetHead();
  return head ? head->GetDisplayValue() : 0;
}

// Only the head stores the value, which is also where GetDisplayValue reads it; the other members
// keep their own.
void GroupTrack::SetDisplayValue(int32_t value) {
  const Ptr<VTrack> head = GetHead();
  if (head) head->SetDisplayValue(value);
}

// A track that already has a group, this one included, is ignored, so it cannot be listed twice
// this way. Adding A and then B: A first gets both the head and the tail flag, then B takes over
// the tail flag and A stays head only.
void GroupTrack::AddMember(const Ptr<VTrack>& track) {
  if (!track || track->GetGroupTrack()) return;
  TrackList::Position position;
  // Must be read before AddTail, or the new track itself would come back as the last member.
  Ptr<VTrack> previous = m_members.GetLast(position);
  const bool wasEmpty = m_members.GetCount() == 0;
  m_members.AddTail(track);
  track->SetGroupTrack(Ptr<GroupTrack>(this));
  if (wasEmpty) track->SetGroupHeadFlag(true);
  track->SetGroupTailFlag(true);
  if (previous && previous.get() != track.get()) previous->SetGroupTailFlag(false);
}

// Each member gives up its link to the group here, so the caller needs a reference of its own: the
// members' links may be the last ones keeping the group alive.
void GroupTrack::Ungroup(const Ptr<VObject>& originator) {
  TrackList::Position position;
  for (Ptr<VTrack> member = m_members.GetFirst(position); position; member = m_members.GetNext(position)) {
    member->SetGroupTrack(Ptr<GroupTrack>());
    TrackStudioModel::Write(TrackStudioModel::kTrackComponent, member->GetChannel(), TrackStudioModel::kChannelLink,
                            0, originator);
  }
  // Emptied only after the loop, because the walk depends on the list's positions. The explicit
  // flags go by place in this list and mean nothing once it is empty.
  m_members.RemoveAll();
  std::fill(m_explicitlySelected, m_explicitlySelected + kExplicitFlags, uint8_t(0));
}

// Compares object identity. A ninth member, at index 8, gets -1 just like a track outside the
// group.
int32_t GroupTrack::FlagIndexOf(const Ptr<VTrack>& member) const {
  TrackList::Position position;
  int32_t index = 0;
  for (Ptr<VTrack> t = m_members.GetFirst(position); position && index < kExplicitFlags;
       t = m_members.GetNext(position), ++index) {
    if (t.get() == member.get()) return index;
  }
  return -1;
}

// Selecting marks only the calling member as explicitly selected and adds to earlier marks, while
// deselecting wipes them all: after calls for members 0 and 2 both flags stay set until the next
// deselection. The result is the requested state as 1 or 0, whatever happened to the members.
int32_t GroupTrack::SelectedTrack(bool selected, const Ptr<VTrack>& member, const TrackRange* range) {
  if (selected) {
    const int32_t index = FlagIndexOf(member);
    if (index >= 0) m_explicitlySelected[index] = 1;
  } else {
    std::fill(m_explicitlySelected, m_explicitlySelected + kExplicitFlags, uint8_t(0));
  }
  static constexpr char16_t kNoHandler[] =
      u"GroupTrack::SelectedTrack - editEngine is NULL meaning either the studio model parameter for "
      u"MODULE_IS_SELECTED is NULL or set to a different class";
  bool handler = TrackStudioModel::Get() != nullptr;
  if (!handler) LogMessageW(kNoHandler);
  bool cleared = false;
  bool changed = false;
  TrackList::Position position;
  for (Ptr<VTrack> t = m_members.GetFirst(position); position; t = m_members.GetNext(position)) {
    SimpleTrack* simple = dynamic_cast<SimpleTrack*>(t.get());
    if (simple == nullptr || simple->GetSelectedFlag() == selected) continue;
    // Sets the bare flag: going through the member's SetSelected would call back into this method.
    simple->SetSelectedFlag(selected);
    changed = true;
    if (!selected && t->HasSelectedClips()) {
      t->ClearSelectedClips();
      // Remembered so that a single display update after the loop serves all members.
      cleared = true;
    }
    if (handler && !TrackStudioModel::Update(ComponentOfMember(*t), t->GetChannel(),
                                             TrackStudioModel::kModuleIsSelected, selected ? 1 : 0)) {
      handler = false;
      LogMessageW(kNoHandler);
    }
  }
  m_groupSelected = selected ? 1 : 0;
  // The range is selected on the members' behalf once any of them became selected:
  // selecting a group that was selected already leaves its clip selection alone.
  if (selected && changed && range != nullptr && range->mode == 2) {
    // An edit depth of 0 in the model chooses selection by edit list.
    const bool byEditList =
        TrackStudioModel::Read(TrackStudioModel::kGlobalComponent, 0, TrackStudioModel::kEditDepth) == 0;
    SelectTracksRegion(range->start, range->end, -1, -1, false, byEditList, true);
  }
  if (cleared) RequestDisplayUpdate(0, false);
  return selected ? 1 : 0;
}

bool GroupTrack::WasTrackExplicitlySelected(const Ptr<VTrack>& member) {
  const int32_t index = FlagIndexOf(member);
  if (index < 0) {
    LogMessage("GroupTrack::WasTrackExplicitlySelected - This track is not part of the group");
    return false;
  }
  return m_explicitlySelected[index] != 0;
}

// The order of the fields is the file format. Loading puts members straight into the list without
// AddMember, so their group link and their head and tail flags are not set here.
void GroupTrack::Serialize(VArchive& archive) {
  SimpleTrack::Serialize(archive);
  archive.Archive(m_unfolded);
  archive.Archive(m_groupSelected);
  if (archive.IsStoring()) {
    m_members.Serialize(archive);
  } else {
    // Only tracks other than the group itself can be members: a damaged file naming
    // another class (or the group) among them leaves that entry out.
    VList<Ptr<VObject>> loaded;
    // Read as plain objects first, so that the class of an entry can be tested before it is used
    // as a track.
    loaded.Serialize(archive);
    m_members.RemoveAll();
    VList<Ptr<VObject>>::Position position;
    for (Ptr<VObject> item = loaded.GetFirst(position); position; item = loaded.GetNext(position)) {
      VTrack* track = dynamic_cast<VTrack*>(item.get());
      if (track == nullptr || track == static_cast<VTrack*>(this)) {
        LogMessage("GroupTrack::Serialize - a member of the group is not another track; left out");
        continue;
      }
      m_members.AddTail(Ptr<VTrack>(track));
    }
  }
  // Archives before version 73 hold no flags, and reading one leaves the array as it is.
  if (archive.GetVersion() >= 73) {
    int32_t count = kExplicitFlags;
    archive.Archive(count);
    if (archive.IsStoring()) {
      archive.ArchiveBytes(m_explicitlySelected, kExplicitFlags);
    } else {
      // A stored count above eight reads only the eight flags the group has and
      // passes over the rest, so the archive stays in step; a count longer than the
      // file makes the archive report the file as cut short.
      const int32_t kept = std::clamp(count, 0, int32_t(kExplicitFlags));
      // All eight are cleared first, so a stored count of 3 leaves flags 3 to 7 at zero.
      std::fill(m_explicitlySelected, m_explicitlySelected + kExplicitFlags, uint8_t(0));
      archive.ArchiveBytes(m_explicitlySelected, kept);
      uint8_t skipped[256];
      // For a stored count of 300, 8 flags are kept and 292 bytes are passed over, as 256 and then
      // 36. A negative count keeps nothing and skips nothing.
      for (int64_t left = int64_t(count) - kept; left > 0; left -= int64_t(sizeof(skipped))) {
        const int32_t chunk = int32_t(std::min<int64_t>(left, int64_t(sizeof(skipped))));
        if (!archive.ArchiveBytes(skipped, chunk)) break;
      }
    }
  }
}
