// The project's marks: ADR cues and locators added and removed with undo points, and
// the locator searches the play head's jumps use.
#include <string_view>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/SortedTree.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "media/audio/SampleProcessing.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kInsertADRUndo = 137;
constexpr int32_t kDeleteADRUndo = 138;
constexpr int32_t kAddLocatorUndo = 111;
constexpr int32_t kRemoveLocatorUndo = 10001;
constexpr int32_t kRemoveAllLocatorsUndo = 147;

bool IsVideoLocator(const Ptr<Locator>& locator) {
  return locator && std::string_view(locator->GetClassName()) == "VideoLocator";
}

}  // namespace

void EditEngine::InsertADR(const Ptr<ADRNode>& node, bool makeUndo) {
  AutoLockCS lock(m_lock);
  const Ptr<SortedTree<Ptr<ADRNode>>> tree = GetADRTree();
  if (!tree) {
    LogMessage("EditEngine::InsertADR: No ADR Tree");
    return;
  }
  SortedTree<Ptr<ADRNode>>::Position at;
  if (tree->Find(node, at)) {
    UserWarning(u"ADR Text already exists at this time");
    return;
  }
  if (makeUndo) CreateUndo(kInsertADRUndo);
  tree->Insert(node);
}

void EditEngine::RemoveADR(const Ptr<ADRNode>& node) {
  AutoLockCS lock(m_lock);
  const Ptr<SortedTree<Ptr<ADRNode>>> tree = GetADRTree();
  if (!tree) {
    LogMessage("EditEngine::RemoveADR: No ADR Tree");
    return;
  }
  SortedTree<Ptr<ADRNode>>::Position at;
  if (!tree->Find(node, at)) return;
  CreateUndo(kDeleteADRUndo);
  // The undo point reads the tree; the entry is looked up again afterwards.
  if (tree->Find(node, at)) tree->Remove(at);
}

void EditEngine::AddLocator(const Ptr<Locator>& locator, bool makeUndo) {
  AutoLockCS lock(m_lock);
  const Ptr<SortedTree<Ptr<Locator>>> tree = GetLocators();
  if (!tree) return;
  SortedTree<Ptr<Locator>>::Position at;
  if (tree->Find(locator, at)) return;
  if (makeUndo) CreateUndo(kAddLocatorUndo);
  tree->Insert(locator);
}

void EditEngine::RemoveLocator(const Ptr<Locator>& locator) {
  AutoLockCS lock(m_lock);
  const Ptr<SortedTree<Ptr<Locator>>> tree = GetLocators();
  if (!tree) return;
  if (!locator) {
    SortedTree<Ptr<Locator>>::Position at;
    tree->Find(locator, at);  // refuses the null locator with the tree's own error
  }
  CreateUndo(kRemoveLocatorUndo);
  SortedTree<Ptr<Locator>>::Position at;
  if (tree->Find(locator, at)) tree->Remove(at);
}

void EditEngine::RemoveAllLocators() {
  AutoLockCS lock(m_lock);
  const Ptr<SortedTree<Ptr<Locator>>> tree = GetLocators();
  if (!tree) return;
  CreateUndo(kRemoveAllLocatorsUndo);
  tree->RemoveAll();
}

SAMPLE64 EditEngine::FindLocatorTime(const SAMPLE64& time, bool forward, bool videoOnly) {
  AutoLockCS lock(m_lock);
  const Ptr<SortedTree<Ptr<Locator>>> tree = GetLocators();
  if (!tree) return SAMPLE64(int64_t(0));
  if (tree->GetCount() == 0) return time;
  Ptr<Locator> probe(new Locator());
  probe->SetTime(time);
  SortedTree<Ptr<Locator>>::Position at;
  const bool exact = tree->Find(probe, at);
  if (!forward) {
    // On an exact match the one before it (round from the first to the last);
    // otherwise the last one before the time (or the last of all).
    const Ptr<Locator> found = exact ? tree->GetPrevCircular(at) : SortedTree<Ptr<Locator>>::GetAt(at);
    return found ? found->GetTime() : time;
  }
  const SortedTree<Ptr<Locator>>::Position start = at;
  Ptr<Locator> reached = tree->GetNextCircular(at);
  while (reached && (reached->GetTime() == time || (videoOnly && !IsVideoLocator(reached))) && at != start) {
    reached = tree->GetNextCircular(at);
  }
  return reached ? reached->GetTime() : time;
}

SAMPLE64 EditEngine::FindNextLocatorTime(const SAMPLE64& time) { return FindLocatorTime(time, true, false); }
SAMPLE64 EditEngine::FindPrevLocatorTime(const SAMPLE64& time) { return FindLocatorTime(time, false, false); }
SAMPLE64 EditEngine::FindNextVideoLocatorTime(const SAMPLE64& time) { return FindLocatorTime(time, true, true); }

std::vector<Ptr<VClip>> EditEngine::ClipsUnderTimeOnSelectedTracks(const SAMPLE64& time) {
  std::vector<Ptr<VClip>> clips;
  const int32_t count = GetTrackCount();
  const bool everyLayer = GetShowLayerInformation();
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = GetTrack(i);
    const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
    if (!list || !track->IsSelected()) continue;
    if (!everyLayer) {
      if (const Ptr<VClip> top = list->GetTopLayeredClip(time)) clips.push_back(top);
      continue;
    }
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      if (const Ptr<VClip> clip = list->GetClipAtTime(layer, time)) clips.push_back(clip);
    }
  }
  return clips;
}

SAMPLE64 EditEngine::FindNextSyncPoint(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  SAMPLE64 after = SAMPLE64::Undefined();
  for (const Ptr<VClip>& clip : ClipsUnderTimeOnSelectedTracks(time)) {
    const SAMPLE64 sync = clip->GetSyncPointTime();
    if (sync == clip->GetStart() || sync <= time) continue;
    if (after.IsUndefined() || sync < after) after = sync;
  }
  return after.IsDefined() ? after : time;
}

SAMPLE64 EditEngine::FindPrevSyncPoint(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  SAMPLE64 before = SAMPLE64::Undefined();
  for (const Ptr<VClip>& clip : ClipsUnderTimeOnSelectedTracks(time - int32_t(1))) {
    const SAMPLE64 sync = clip->GetSyncPointTime();
    if (sync == clip->GetStart() || sync >= time) continue;
    if (before.IsUndefined() || sync > before) before = sync;
  }
  return before.IsDefined() ? before : time;
}

SAMPLE64 EditEngine::FindFadeBoundary(const SAMPLE64& time, bool forward) {
  AutoLockCS lock(m_lock);
  const SAMPLE64 probe = forward ? time + int32_t(1) : time - int32_t(1);
  SAMPLE64 best = SAMPLE64::Undefined();
  auto consider = [&](const SAMPLE64& candidate) {
    if (forward ? candidate <= probe : candidate >= probe) return;
    if (best.IsUndefined() || (forward ? candidate < best : candidate > best)) best = candidate;
  };
  for (const Ptr<VClip>& clip : ClipsUnderTimeOnSelectedTracks(probe)) {
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    // Only a fade of the clip's own counts (a clip's short soft edit is no landmark).
    if (clip->GetFadeIn()->length.GetPtu() != 0) {
      const SAMPLE64 fadeEnd = start + clip->GetFadeInLength();
      if (fadeEnd != start) consider(fadeEnd);
    }
    if (clip->GetFadeOut()->length.GetPtu() != 0) {
      const SAMPLE64 fadeStart = end - clip->GetFadeOutLength();
      if (fadeStart != end) consider(fadeStart);
    }
  }
  return best.IsDefined() ? best : time;
}

SAMPLE64 EditEngine::FindNextFadeBoundary(const SAMPLE64& time) { return FindFadeBoundary(time, true); }
SAMPLE64 EditEngine::FindPrevFadeBoundary(const SAMPLE64& time) { return FindFadeBoundary(time, false); }
