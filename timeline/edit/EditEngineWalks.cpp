// The walks every edit uses: over every clip, over the clips an edit applies to, over
// the tracks; the multichannel groups of linked clips built on them.
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/TBitSet.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {


// The visitor of the walk running on this thread (walks may nest).
thread_local const EditEngine::ClipVisitor* t_visitor = nullptr;
// Lets a visitor object be passed where a track's ForEachClip wants a plain function with two
// integers. It may run only while the engine's ForEachClip has t_visitor set.
bool VisitThroughFunction(const Ptr<VClip>& clip, int32_t, int32_t) { return (*t_visitor)(clip); }

// Copies the list, so a visitor that adds or removes tracks does not disturb the loop over them.
// The end is told by the position, not by a null track.
std::vector<Ptr<VTrack>> TracksOf(const Ptr<TrackList>& list) {
  std::vector<Ptr<VTrack>> out;
  TrackList::Position position;
  for (Ptr<VTrack> track = list->GetFirst(position); position; track = list->GetNext(position)) out.push_back(track);
  return out;
}

}  // namespace

// Visits the clips of every track in the current slot. Only tracks whose own ForEachClip returns
// true are rebuilt or have their cache reset, and one display request at the end serves them all.
bool EditEngine::ForEachClip(const ClipVisitor& visit, bool rebuild, bool displayUpdate, bool send,
                             int32_t cacheReset) {
  if (!visit) return false;
  AutoLockCS lock(m_lock);
  // A visitor may start another walk. Without putting the outer pointer back, the outer walk would
  // send its remaining clips to the inner visitor.
  const EditEngine::ClipVisitor* outer = t_visitor;
  t_visitor = &visit;
  bool any = false;
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) {
    if (!track->ForEachClip(&VisitThroughFunction, 0, 0)) continue;
    any = true;
    if (rebuild) track->CalculatePlaylist();
    if (cacheReset != 0) track->ResetCache(cacheReset, 0, 0, 0);
  }
  t_visitor = outer;
  if (any && displayUpdate) RequestDisplayUpdate(kAllDisplay, send);
  return any;
}

// Visits the clips that ClipWalk yields at the current time, filtered by media type: 1 passes for
// video, 0 for audio. What the visitor returns is not used; each track with a visited clip counts
// as touched.
void EditEngine::ForEachSelectedClip(bool video, bool audio, const ClipVisitor& visit, bool inside, bool rebuild,
                                     bool displayUpdate, int32_t cacheReset) {
  AutoLockCS lock(m_lock);
  TBitSet<kTrackBitLimit> touched;
  ClipWalkOptions options;
  options.inside = inside;
  options.time = GetCurrentTime();
  ClipWalk walk(*this, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    const int32_t type = clip->GetMediaType();
    if (!((video && type == 1) || (audio && type == 0))) continue;
    visit(clip);
    if (walk.GetTrack()) touched.Set(walk.GetTrack()->GetTrackNumber(), true);
  }
  if (rebuild || cacheReset != 0) {
    // Done after the walk and once per track: three visited clips on track 2 and one on track 5
    // give two rebuilds, not four.
    for (int32_t n = touched.FindNextSet(0); n >= 0; n = touched.FindNextSetAfter(n)) {
      const Ptr<VTrack> track = GetTrack(n);
      if (!track) {
        LogMessage("ERROR - a track doesnt exist");
        continue;
      }
      if (rebuild) track->CalculatePlaylist();
      if (cacheReset != 0) track->ResetCache(cacheReset, 0, 0, 0);
    }
  }
  if (displayUpdate) RequestDisplayUpdate(kAllDisplay, false);
}

// The last two parameters stand in the opposite order to those of ForEachSelectedClip. The lock is
// taken again in there, so it must allow nested entry by the same thread.
void EditEngine::ForEachSelectedAudioClip(const ClipVisitor& visit, bool inside, bool rebuild, int32_t cacheReset,
                                          bool displayUpdate) {
  AutoLockCS lock(m_lock);
  ForEachSelectedClip(false, true, visit, inside, rebuild, displayUpdate, cacheReset);
}

// Never rebuilds playlists; a visitor that needs that must see to it itself.
void EditEngine::ForEachSelectedVideoClip(const ClipVisitor& visit, int32_t cacheReset) {
  AutoLockCS lock(m_lock);
  ForEachSelectedClip(true, false, visit, false, false, true, cacheReset);
}

void EditEngine::ForEachTrack(const TrackVisitor& visit) {
  if (!visit) return;
  AutoLockCS lock(m_lock);
  for (const Ptr<VTrack>& track : TracksOf(Current().tracks)) visit(track);
}

// Collects the audio clips of one link group, and returns an empty group, not null, when none
// match. A visitor result of true marks the track, so the tracks of the members also get their
// cache reset.
Ptr<MultiChannelClipGroup> EditEngine::BuildMultiChannelClipGroup(int32_t linkGroup) {
  AutoLockCS lock(m_lock);
  Ptr<MultiChannelClipGroup> group(new MultiChannelClipGroup());
  ForEachClip(
      [&group, linkGroup](const Ptr<VClip>& clip) {
        if (clip->GetMediaType() != 0 || clip->GetLinkGroup() != linkGroup) return false;
        group->push_back(clip);
        return true;
      },
      false, false, false, 1);
  return group;
}

namespace {
// Files a clip under its link group, creating the group at its first clip. Link 0 means unlinked
// and is left out. A second clip for the same channel is logged but still added.
bool AddAllLinkedClipsIntoMap(const Ptr<VClip>& clip, GroupedClipMap& map) {
  const int32_t link = clip->GetLinkGroup();
  if (link == 0) return false;
  const int32_t channel = clip->GetChannelIndex();
  auto it = map.find(link);
  if (it == map.end()) {
    Ptr<MultiChannelClipGroup> group(new MultiChannelClipGroup());
    group->push_back(clip);
    map.emplace(link, group);
    return true;
  }
  if (it->second->GetClipForChannel(channel)) {
    LogMessage("AddAllLinkedClipsIntoMap: Error channel clash link id %d channel %d", link, channel);
  }
  it->second->push_back(clip);
  return true;
}
}  // namespace

// One pass over all clips builds every group, which spares a separate walk for each link group.
// Earlier contents of the map are dropped.
bool EditEngine::ConstructMapOfGroupedClips(GroupedClipMap& map) {
  FunctionTimer timer("EditEngine::ConstructMapOfGroupedClips");
  AutoLockCS lock(m_lock);
  map.clear();
  ForEachClip([&map](const Ptr<VClip>& clip) { return AddAllLinkedClipsIntoMap(clip, map); }, false, false, false,
              1);
  return true;
}

// Turns the selected audio clips into channel groups, appended to whatever the caller's list
// already holds; the result tells whether that list is non-empty. The map covers all clips, so a
// group found through its selected channel-0 clip also brings linked clips that are not selected.
bool EditEngine::GetSelectedClipGroups(MultiChannelClipGroups& groups, bool inside) {
  AutoLockCS lock(m_lock);
  GroupedClipMap map;
  ConstructMapOfGroupedClips(map);
  ClipWalkOptions options;
  options.inside = inside;
  options.time = GetCurrentTime();
  ClipWalk walk(*this, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    if (clip->GetMediaType() != 0) continue;
    if (clip->GetDuration().GetPtu() == 0) {
      LogMessage("%s: ERROR - clip is 0 length", "EditEngine::GetSelectedClipGroups");
      continue;
    }
    const int32_t channels = clip->GetChannelCount();
    // Skipping the other channels adds a six-channel set once instead of six times.
    if (channels > 1 && clip->GetChannelIndex() != 0) continue;  // a set comes with its channel-0 clip
    Ptr<MultiChannelClipGroup> group;
    // A single-channel clip needs no link and forms a group of its own.
    if (channels < 2) {
      group = Ptr<MultiChannelClipGroup>(new MultiChannelClipGroup());
      group->push_back(clip);
    } else if (auto it = map.find(clip->GetLinkGroup()); it != map.end()) {
      group = it->second;
    }
    // Reached by a multichannel clip whose link group is not in the map, as with link 0.
    if (!group) {
      LogMessageW(u"Could not construct multi channel group track %d @ %s not multi channel",
                  walk.GetTrack() ? walk.GetTrack()->GetTrackNumber() : -1, clip->GetStart().ToString());
      continue;
    }
    // Offline media is only logged and the group is still used, whereas a group with a missing
    // channel is left out.
    if (!group->AllMediaOnline()) LogMessageW(u"multi channel clip: not all media online");
    if (group->AllChannelsPresent()) {
      groups.push_back(group);
    } else {
      LogMessageW(u"multi channel clip: not all channels present");
    }
  }
  return !groups.empty();
}
