// Project-level services of the engine: the questions other parts of the program ask
// about the current project (clip count, audio cache reach, the ADR cue at the play
// position), clearing every ADR cue, recalculating every playlist, and the listing and
// clearing of the project slots.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/AutoLockCS.h"
#include "base/SortedTree.h"
#include "media/audio/AudioCache.h"
#include "platform/WinText.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kRemoveAllADRNodesUndo = 178;

// True when `time` lies inside the cue's reach: strictly between its start less the
// pre-roll and its end, or, for a cue without an end, from its start less the pre-roll on.
bool CueReaches(const ADRNode& cue, const SAMPLE64& time, const SAMPLE64& preRoll) {
  const SAMPLE64 from = cue.GetStart() - preRoll;
  if (cue.GetEnd().IsUndefined()) return time >= from;
  return time.IsInside(from, cue.GetEnd());
}

}  // namespace

int32_t EditEngine::GetTotalClipCount() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return 0;
  int32_t count = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    count += track->GetClipCount();
  }
  return count;
}

bool EditEngine::RecalculateAllPlaylists() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return true;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    track->CalculatePlaylist();
  }
  return true;
}

void EditEngine::GetAudioCacheSpan(SAMPLE64& start, SAMPLE64& end) {
  AutoLockCS lock(m_lock);
  start.SetUndefined();
  end.SetUndefined();
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (std::string_view(track->GetClassName()) != "SimpleTrack") continue;
    const AudioTrack* audio = dynamic_cast<const AudioTrack*>(track.get());
    if (audio == nullptr) continue;
    const Ptr<AudioCache> cache = audio->GetCache();
    if (!cache) continue;
    SAMPLE64 first;
    SAMPLE64 last;
    cache->GetRange(first, last);
    // A cache that holds nothing keeps an empty range (start equal to end): it reaches nowhere.
    if (first.IsUndefined() || last.IsUndefined() || first.GetPtu() == last.GetPtu()) continue;
    if (start.IsUndefined() || first < start) start = first;
    if (end.IsUndefined() || end < last) end = last;
  }
}

Ptr<ADRNode> EditEngine::FindAdrNodeAtTime(const SAMPLE64& time, const SAMPLE64& preRoll) {
  const Ptr<SortedTree<Ptr<ADRNode>>> tree = GetADRTree();
  if (!tree || tree->IsEmpty()) return Ptr<ADRNode>();
  // A probe starting at the time orders after every cue that starts there: it takes
  // the next id.
  const Ptr<ADRNode> probe(new ADRNode());
  probe->SetStart(time);
  probe->SetEnd(SAMPLE64(int64_t(0)));
  SortedTree<Ptr<ADRNode>>::Position position;
  Ptr<ADRNode> candidate = tree->GetFirst(position);
  if (!(*probe < *candidate)) {
    tree->Find(probe, position);
    candidate = SortedTree<Ptr<ADRNode>>::GetAt(position);
  }
  if (!candidate) return Ptr<ADRNode>();
  if (CueReaches(*candidate, time, preRoll)) return candidate;
  const Ptr<ADRNode> next = tree->GetNext(position);
  if (next && CueReaches(*next, time, preRoll)) return next;
  return Ptr<ADRNode>();
}

void EditEngine::RemoveAllADRNodes() {
  AutoLockCS lock(m_lock);
  CreateUndo(kRemoveAllADRNodesUndo);
  Current().adrTree = Ptr<SortedTree<Ptr<ADRNode>>>(new SortedTree<Ptr<ADRNode>>());
}

void EditEngine::ClearOtherProjectSlots() {
  AutoLockCS lock(m_lock);
  for (int32_t i = 0; i < kProjectSlots; ++i) {
    if (i != m_currentProject) m_projects[i].Reset();
  }
}

int32_t EditEngine::GetNextUsedProjectSlot() {
  AutoLockCS lock(m_lock);
  for (int32_t step = 1; step <= kProjectSlots; ++step) {
    const int32_t index = (m_currentProject + step) % kProjectSlots;
    if (m_projects[index].projectInfo) return index;
  }
  return 0;
}

std::u16string EditEngine::DescribeProjectSlot(int32_t index) {
  AutoLockCS lock(m_lock);
  if (index < 0 || index >= kProjectSlots || !m_projects[index].projectInfo) return u"Empty";
  const EditProject& project = m_projects[index];
  const bool current = index == m_currentProject;
  char text[160];
  std::snprintf(text, sizeof text, "%d: %s%s %s%s", index, current ? ">" : " ", project.readOnly ? "LIB:" : "PROJ:",
                plat::Utf16ToUtf8(project.projectInfo->name).c_str(), current ? "<" : " ");
  return plat::Utf8ToUtf16(text);
}
